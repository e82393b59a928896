// Registers the visit report window and its templates dialog with the window registry.
#pragma once

namespace dorvik {

void RegisterVisitReportWindows();

}  // namespace dorvik
