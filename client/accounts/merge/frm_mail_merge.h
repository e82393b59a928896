// TfrmMailMerge: "Mail / EMail Merge", the entry of the correspondence road. The main window
// creates it, shows it modally and frees it. In it the user picks or composes a letter (basic
// mail merge) or an attachment (e-mail merge), ticks "Send As EMail Merge" or "Send To Word",
// chooses how the recipients are selected and the Word mail-merge template. OK opens a
// selection window (TfrmContactSelection or TfrmAdvancedFilteredSearch, through the window
// registry) as the launcher's own child, shown without waiting: it stays usable beside the
// modal launcher and is destroyed with it. The launcher stays open; every OK opens a new one.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <string>
#include <vector>

#include "client/accounts/documents/frm_contact_docs.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmMailMerge : public TForm {
  Q_OBJECT

 public:
  explicit TfrmMailMerge(QWidget* owner = nullptr);

  TButton* cmdGetLetter = nullptr;
  QLabel* lblGetLetter = nullptr;
  TButton* cmdComposeLetter = nullptr;
  QLabel* lblComposeLetter = nullptr;
  QLabel* lblFile = nullptr;
  QLineEdit* txtFileName = nullptr;               // read-only: what OK hands over
  TDBRadioGroup* rdoGroup = nullptr;              // "Options"
  QCheckBox* chkEMailMerge = nullptr;             // "Send As EMail Merge"
  QCheckBox* chkSendToWord = nullptr;             // "Send To Word"
  TTemplateComboBox* cboTemplateFiles = nullptr;  // "MS Word Template Files"
  TButton* cmdDesignTemplate = nullptr;           // "Select/Design Word Template"
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;  // "Close"
  TOpenDialog Open1;

  // The selection windows opened so far (owned by the launcher), in order.
  std::vector<TForm*> SelectionWindows() const;

  void cmdGetLetterClick();
  // The word processor; the file it last saved becomes the letter (empty when none).
  void cmdComposeLetterClick();
  // A Word document chosen in the list becomes MailMergeOptions\TemplateFile and the file.
  void cboTemplateFilesChange();
  // TfrmMailMergeOptions, then the stored template shown and chosen in the list.
  void cmdDesignTemplateClick();
  // Opens the chosen selection window; a basic mail merge needs an existing letter.
  void cmdOKClick();

 private:
  void OpenSelectionWindow(const std::string& class_name, const std::string& file,
                           bool email_or_word);
  std::vector<QPointer<TForm>> selection_windows_;
};

}  // namespace dorvik
