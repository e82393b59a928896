/*
 * Makes three employee windows available by class name. Their constructors use dmDbiSoloDorvik(),
 * so the data module must exist before a factory runs, though registering needs no data module.
 */
#include "client/accounts/employees/employees_registry.h"

#include "client/accounts/employees/frm_emp_details.h"
#include "client/accounts/employees/frm_emp_search.h"
#include "client/accounts/employees/frm_employees.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterEmployeeWindows() {
  RegisterFormClass("TfrmEmployees", [](QWidget* owner) { return new TfrmEmployees(owner); });
  RegisterFormClass("TfrmEmpSearch", [](QWidget* owner) { return new TfrmEmpSearch(owner); });
  RegisterFormClass("TfrmEmpDetails", [](QWidget* owner) { return new TfrmEmpDetails(owner); });
}

}  // namespace dorvik
