// The merge letters printed through the report layer.
//   TdlgReportUnits      "Page Setup": where the address block starts (cm), its font, an optional
//                        date and reference, and which parts of the salutation line print.
//   TfrmMailMergeLetter  "Mail Merge Letter": never shown. Holds the contacts letter
//                        ppConMailMergeReport (the contact selection's selected contacts, from
//                        FilteredMailMerge1.rtm) and the search letter ppTestReport1 (every row
//                        of a filtered search, from FilteredMailMerge2.rtm). Each letter asks
//                        for the page setup when its preview is made, then prints one letter
//                        per recipient: the address block above the letter text, whose
//                        <FieldName>s take the recipient's values.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/office/reports/report.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// What the page setup decides for a letter.
struct TLetterSetup {
  double top_mm = 20;
  double left_mm = 20;
  TReportFont font{"Times New Roman", 10};
  std::string date_text;
  std::string reference_text;
  bool dear = true;
  bool salutation = true;
  bool first_name = true;
  bool surname = true;
};

// The address block's lines: the account name (also when empty), the address lines that are not
// empty, an empty line, the date and an empty line when there is one, the salutation line when
// not empty, an empty line, "Reference - " and the reference and an empty line when there is one.
// `account` is read for AccountName, Address1..3, City, County, Postcode; `person` for
// Salutation, FirstName, Surname.
std::vector<std::string> LetterAddressBlock(const TDataSet& account, const TDataSet& person,
                                            const TLetterSetup& setup);

class TdlgReportUnits : public TForm {
  Q_OBJECT

 public:
  explicit TdlgReportUnits(QWidget* owner = nullptr);

  QLabel* lblCoordinates = nullptr;
  QLineEdit* txtTop = nullptr;   // "Top (cm)", "2"
  QLineEdit* txtLeft = nullptr;  // "Left (cm)", "2"
  TButton* cmdFont = nullptr;
  QCheckBox* chkDate = nullptr;
  QLineEdit* txtDate = nullptr;
  QCheckBox* chkReference = nullptr;
  QLineEdit* txtReference = nullptr;
  QCheckBox* chkDear = nullptr;
  QCheckBox* chkSalutation = nullptr;
  QCheckBox* chkFirstname = nullptr;
  QCheckBox* chkSurname = nullptr;
  TButton* cmdOk = nullptr;

  // Top and left in millimetres once OK was taken; the rest once the dialog closed.
  TLetterSetup Setup;

  // A top or left that is no decimal number (the user's locale) keeps the dialog open with the
  // focus on it; otherwise both become millimetres and the dialog closes with OK.
  void cmdOkClick();
  // The font dialog's choice; cancelled: Times New Roman, 10.
  void cmdFontClick();
  void chkDateClick();
  void chkReferenceClick();
  // Takes the ticks, the font, and the date and reference where they are ticked.
  void FormClose();

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  bool font_chosen_ = false;
};

class TfrmMailMergeLetter : public TForm {
  Q_OBJECT

 public:
  explicit TfrmMailMergeLetter(QWidget* owner = nullptr);

  TReport ppConMailMergeReport{"ppConMailMergeReport"};
  TReport ppTestReport1{"ppTestReport1"};

  // The contacts that get a letter (empty: every contact of the pipeline, memo unchanged).
  std::vector<std::string> ContactNumbers;
  // The page setup taken at the last preview.
  TLetterSetup Setup;

  // Loads `template_path` into the contacts letter and `letter_file` into its rich text, and
  // prints it to the preview for `contact_numbers` (of the data module's contacts). A missing
  // letter file raises EReportError; template errors go to the template error sink.
  void PrintContactsLetter(const std::string& template_path, const std::string& letter_file,
                           std::vector<std::string> contact_numbers);
  // The same for the search letter over every row of `rows` (the filtered search's result).
  void PrintSearchLetter(const std::string& template_path, const std::string& letter_file,
                         TDataSet& rows);

  void ppConDetailBandBeforePrint(TReportBand& band);
  void ppConMailMergeReportAfterPrint(TReportDevice device);
  void ppConMailMergeReportCancel();
  void ppConMailMergeReportPreviewFormCreate(TReportPreview& preview);
  void ppDetailBand2BeforePrint(TReportBand& band);
  void ppTestReport1PreviewFormCreate(TReportPreview& preview);

 private:
  // Asks the page setup and places the letter's address memo and rich text by it.
  void TakePageSetup(TReport& report, const char* memo, const char* rich_text,
                     double default_top_mm, TReportPreview& preview);
  void LoadLetter(TReport& report, const std::string& template_path, const char* rich_text,
                  const std::string& letter_file);

  TdmDbiSoloDorvik& dm_;
  TDataSet* search_rows_ = nullptr;
};

}  // namespace dorvik
