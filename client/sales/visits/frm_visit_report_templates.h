// TfrmVisitReportTemplates ("Visit Report Templates"): the modal dialog of the visit report
// window in which the user chooses, designs and unlinks the two templates new visit report
// documents are made from: the Word template (VisitReportOptions\MSWordTemplate, a .doc or
// .docx) and the built-in word processor's template (VisitReportOptions\BuiltInTemplate, a .zbd),
// each kept as a full path. Templates live in VisitTemplates/. A template designed here from
// nothing is not linked until the user selects it.
#pragma once

#include <QLineEdit>
#include <string>

#include "platform/settings/reg_ini_file.h"
#include "platform/ui/button.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmVisitReportTemplates : public TForm {
  Q_OBJECT

 public:
  // Builds the dialog and runs FormCreate. Requires: dmDbiSoloDorvik() exists.
  explicit TfrmVisitReportTemplates(QWidget* owner = nullptr);

  TButton *cmdDesignMainQuote = nullptr, *cmdDefaultWordTemplate = nullptr,
          *cmdCancelWordTemplat = nullptr;
  TButton *cmdDesignQuoteDetail = nullptr, *cmdSetDefaultQuoteDetailDoc = nullptr,
          *cmdCancelBuiltInTemplate = nullptr;
  QLineEdit *txtVisitReportWordTemplate = nullptr, *txtVisitReportBuiltInTemplate = nullptr;
  TButton* cmdClose = nullptr;
  TOpenDialog OpenWordDocs, OpenBuiltInDocs;

  // The file dialogs start in VisitTemplates/; both names shown.
  void FormCreate();
  void ShowWordTemplateName();
  void ShowBuiltInTemplateName();
  // A chosen file of the right kind (letter case ignored) becomes the template; another kind
  // gets its message and changes nothing.
  void cmdDefaultWordTemplateClick();
  void cmdSetDefaultQuoteDetailDocClick();
  // Asks, and on Yes empties the value.
  void cmdCancelWordTemplatClick();
  void cmdCancelBuiltInTemplateClick();
  // The linked Word template opened on the desktop; without one, a blank
  // VisitTemplates/Visit Report Template.docx made (an existing one only replaced when the user
  // says so) and opened, not linked.
  void cmdDesignMainQuoteClick();
  // The linked built-in template edited in place in the word processor; without one, the word
  // processor on a new document proposed as VisitTemplates/Visit Report Template.zbd, saved
  // where the user chooses.
  void cmdDesignQuoteDetailClick();
  void EditWordTemplate();
  void CreateWordTemplate();
  void EditBuiltInTemplate();
  void CreateBuiltInTemplate();

 private:
  // Shows the open dialog and, for a file of `extension`, writes `value`; else `refusal`.
  void SelectTemplate(TOpenDialog& dialog, const char* value,
                      std::initializer_list<const char*> extensions, const char* refusal);
  void UnlinkTemplate(const char* value, const char* question);

  TRegIniFile settings_;
};

}  // namespace dorvik
