// TfrmQuoteConfigScreen ("Quote Configuration"): the modal dialog in which the user chooses the
// three Word templates of the quotation document (main quotation, product table, ending notes),
// kept as full paths in QuotationsScreen\MainQuoteDoc, QuoteDetailDoc and EndingNotesDoc, and
// opens each on the desktop's word processor to design it. A choice takes effect at once.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <array>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmQuoteConfigScreen : public TForm {
  Q_OBJECT

 public:
  // Builds the dialog and runs FormCreate.
  explicit TfrmQuoteConfigScreen(QWidget *owner = nullptr);

  TButton *cmdDefaultMainQuote = nullptr, *cmdSetDefaultQuoteDetailDoc = nullptr,
          *cmdSetDefaultEndingNotesTemplate = nullptr;
  QLineEdit *txtMainQuoteDefaultFileName = nullptr, *txtQuoteDetailsDefaultFileName = nullptr,
            *txtDefaultEndingNotesFileName = nullptr;
  TButton *cmdDesignMainQuote = nullptr, *cmdDesignQuoteDetail = nullptr,
          *cmdDesignEndingNotesTemplate = nullptr;
  TButton *cmdOK = nullptr, *cmdClose = nullptr;
  TOpenDialog OpenQuotes, OpenProducts, OpenEndingNotes;

  // The template folders as the file dialogs' folders, then LoadTemplateSettings.
  void FormCreate();
  // For each value: the file it names, else the folder's example, else the "You need to set up
  // ..." text; the file name shown in its box and the result written back.
  void LoadTemplateSettings();
  void cmdDefaultMainQuoteClick();
  void cmdSetDefaultQuoteDetailDocClick();
  void cmdSetDefaultEndingNotesTemplateClick();
  void cmdDesignMainQuoteClick();
  void cmdDesignQuoteDetailClick();
  void cmdDesignEndingNotesTemplateClick();

 private:
  // 0 main, 1 product table, 2 ending notes.
  void ChooseTemplate(int which);
  void DesignTemplate(int which);
  QLineEdit *Box(int which) const;
  TOpenDialog &Dialog(int which);
};

}  // namespace dorvik
