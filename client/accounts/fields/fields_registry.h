#pragma once
// The field and table definition windows, the custom-field editor, the banner field dialog, the
// record information, the pick-list grid and the single text editor, registered in the window
// registry by class name.

namespace dorvik {

// Registers TfrmFieldDefs, TfrmTableDefs, TfrmPicklistDetails, TfrmCustomAccountFields,
// TfrmScrollingText, TfrmRecordInfo and TfrmSingleNotesField.
void RegisterFieldWindows();

}  // namespace dorvik
