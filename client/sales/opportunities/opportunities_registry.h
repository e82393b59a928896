// Registers the opportunities and sales meeting windows with the window registry by class name.
#pragma once

namespace dorvik {

void RegisterOpportunityWindows();

}  // namespace dorvik
