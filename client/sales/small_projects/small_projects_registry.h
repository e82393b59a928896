// The small projects in the window registry: TfrmSmallProjects.
#pragma once

namespace dorvik {

void RegisterSmallProjectWindows();

}  // namespace dorvik
