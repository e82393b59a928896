/*
 * Registers seven windows by class name, each with a factory that passes the owner on and returns
 * a new window. The names are plain strings that the compiler does not compare with the classes,
 * so renaming a class means changing its string here and wherever the window is opened by name.
 */
#include "client/accounts/fields/fields_registry.h"

#include "client/accounts/fields/frm_custom_account_fields.h"
#include "client/accounts/fields/frm_field_defs.h"
#include "client/accounts/fields/frm_picklist_details.h"
#include "client/accounts/fields/frm_record_info.h"
#include "client/accounts/fields/frm_scrolling_text.h"
#include "client/accounts/fields/frm_table_defs.h"
#include "client/core/base/frm_single_notes_field.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterFieldWindows() {
  RegisterFormClass("TfrmFieldDefs", [](QWidget* owner) { return new TfrmFieldDefs(owner); });
  RegisterFormClass("TfrmTableDefs", [](QWidget* owner) { return new TfrmTableDefs(owner); });
  RegisterFormClass("TfrmPicklistDetails",
                    [](QWidget* owner) { return new TfrmPicklistDetails(owner); });
  RegisterFormClass("TfrmCustomAccountFields",
                    [](QWidget* owner) { return new TfrmCustomAccountFields(owner); });
  RegisterFormClass("TfrmScrollingText",
                    [](QWidget* owner) { return new TfrmScrollingText(owner); });
  RegisterFormClass("TfrmRecordInfo", [](QWidget* owner) { return new TfrmRecordInfo(owner); });
  // This window comes from the core base folder, unlike the six before it, but is registered
  // together with them.
  RegisterFormClass("TfrmSingleNotesField",
                    [](QWidget* owner) { return new TfrmSingleNotesField(owner); });
}

}  // namespace dorvik
