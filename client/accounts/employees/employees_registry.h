// The internal employees in the window registry: the window TfrmEmployees, the employee search
// TfrmEmpSearch and the employee's details TfrmEmpDetails.
#pragma once

namespace dorvik {

void RegisterEmployeeWindows();

}  // namespace dorvik
