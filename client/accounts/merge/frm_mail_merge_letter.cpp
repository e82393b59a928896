/*
 * Prints mail-merge letters through two reports, one over the data module's contacts and one over
 * a caller's search rows. A print call loads a template, puts the letter file into its rich text
 * and starts the report on screen. Creating the preview opens the page-setup dialog, whose result
 * lands in Setup; the before-print handlers then build the address block from Setup for the
 * current record. Handlers look report items up by name, because loading a template can replace
 * the built-in layout. The data module must exist before the form is constructed, and printing
 * moves its account cursor.
 */
#include "client/accounts/merge/frm_mail_merge_letter.h"

#include <QFont>
#include <QGridLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// A field the dataset lacks reads as an empty string, so rows without, say, a County column still
// give an address block.
std::string Value(const TDataSet& dataset, const char* field) {
  const TField* f = dataset.FindField(field);
  return f == nullptr ? std::string() : f->AsString();
}

// Qt reports a point size of -1 for a font sized in pixels; such a font becomes 10 points here.
TReportFont FontOf(const QFont& font) {
  TReportFont result;
  result.family = font.family().toStdString();
  result.size = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
  result.bold = font.bold();
  result.italic = font.italic();
  result.underline = font.underline();
  return result;
}

// The form's own layout of a letter, used until a template replaces it: a page-high detail band
// (one letter a page) with the address memo above the letter's rich text, and a group that
// starts a page when the item `break_item` changes.
void BuildLetterLayout(TReport& report, const char* pipeline, const char* group, const char* detail,
                       const char* memo, const char* rich_text) {
  // Positions and sizes are in millimetres, the unit TakePageSetup later writes into the same
  // items. The address starts at left 20, top 80, and the letter text at left 19.25, which is what
  // a cancelled contacts page setup gives as well: 20 - 0.75.
  report.Page().SetPaper(TPaperKind::kLetter);
  report.Body().Pipeline = pipeline;
  // The group gets no break item here. The caller sets it after adding that item to the detail
  // band, so this has to run first.
  TReportGroup& breaks = report.AddGroup(group);
  breaks.NewPage = true;
  TReportBand& band = report.AddBand(TBandKind::kDetail, detail, 266);
  auto& address = band.Add<TReportMemo>(memo, {20, 80, 120, 40});
  address.Font.family = "Times New Roman";
  address.Stretch = true;
  auto& letter = band.Add<TReportRichText>(rich_text, {19.25, 125, 175, 20});
  letter.Font.family = "Times New Roman";
  letter.MailMerge = true;
  // The letter's fields are filled from the same pipeline that drives the body, so text and page
  // belong to one recipient.
  letter.MergePipeline = pipeline;
  letter.Stretch = true;
}

}  // namespace

// Builds the block top to bottom from the current record of both datasets, so the caller must
// position them first. With only City filled in, no date or reference and all four ticks set, the
// lines are the account name, the city, an empty line, the salutation line and an empty line.
std::vector<std::string> LetterAddressBlock(const TDataSet& account, const TDataSet& person,
                                            const TLetterSetup& setup) {
  std::vector<std::string> lines{Value(account, "AccountName")};
  for (const char* field : {"Address1", "Address2", "Address3", "City", "County", "Postcode"}) {
    std::string line = Value(account, field);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  lines.emplace_back();
  if (!setup.date_text.empty()) {
    lines.push_back(setup.date_text);
    lines.emplace_back();
  }
  // Each ticked part except the surname brings its own trailing blank: "Dear " + "Ms " + "Ann " +
  // the surname. The line is left out only when nothing was appended, which is the case when all
  // four ticks are off.
  std::string salutation;
  if (setup.dear) salutation += "Dear ";
  if (setup.salutation) salutation += Value(person, "Salutation") + " ";
  if (setup.first_name) salutation += Value(person, "FirstName") + " ";
  if (setup.surname) salutation += Value(person, "Surname");
  if (!salutation.empty()) lines.push_back(salutation);
  // Added even when there is no salutation line, so the block is always set apart from what
  // follows it.
  lines.emplace_back();
  if (!setup.reference_text.empty()) {
    lines.push_back("Reference - " + setup.reference_text);
    lines.emplace_back();
  }
  return lines;
}

// ---- Page setup ------------------------------------------------------------------------------

TdlgReportUnits::TdlgReportUnits(QWidget* owner) : TForm(owner) {
  SetName("dlgReportUnits");
  SetCaption("Page Setup");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblCoordinates = NewControl<QLabel>(
      area, "lblCoordinates",
      QStringLiteral("Please Enter The Coordinates For The Start Of The Letter."));
  // The starting "2" in both fields is 2 cm, the same as the 20 mm defaults of TLetterSetup.
  txtTop = NewControl<QLineEdit>(area, "txtTop", QStringLiteral("2"));
  txtLeft = NewControl<QLineEdit>(area, "txtLeft", QStringLiteral("2"));
  auto* lbl_top = NewControl<QLabel>(area, "lblTop", QStringLiteral("Top (cm)"));
  auto* lbl_left = NewControl<QLabel>(area, "lblLeft", QStringLiteral("Left (cm)"));
  lbl_top->setBuddy(txtTop);
  lbl_left->setBuddy(txtLeft);
  auto* lbl_font = NewControl<QLabel>(
      area, "lblFont",
      QStringLiteral("Select The Font Type And Size For The Company Name And Address"));
  cmdFont = NewControl<TButton>(area, "cmdFont", "Font...");
  chkDate = NewControl<QCheckBox>(area, "chkDate", QStringLiteral("Include Date"));
  txtDate = NewControl<QLineEdit>(area, "txtDate");
  chkReference = NewControl<QCheckBox>(area, "chkReference", QStringLiteral("Include Reference"));
  txtReference = NewControl<QLineEdit>(area, "txtReference");
  // Both texts start disabled because their ticks start off; the click handlers below keep each
  // pair in step.
  txtDate->setEnabled(false);
  txtReference->setEnabled(false);
  chkDear = NewControl<QCheckBox>(area, "chkDear", QStringLiteral("Include 'Dear'"));
  chkSalutation =
      NewControl<QCheckBox>(area, "chkSalutation", QStringLiteral("Include Salutation/Title"));
  chkFirstname = NewControl<QCheckBox>(area, "chkFirstname", QStringLiteral("Include First Name"));
  chkSurname = NewControl<QCheckBox>(area, "chkSurname", QStringLiteral("Include Surname"));
  for (QCheckBox* tick : {chkDear, chkSalutation, chkFirstname, chkSurname}) tick->setChecked(true);
  cmdOk = NewControl<TButton>(area, "cmdOk", "OK");
  cmdOk->SetDefault(true);
  cmdOk->SetModalResult(mrOk);

  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->addWidget(lblCoordinates, 0, 0, 1, 2);
  grid->addWidget(lbl_top, 1, 0);
  grid->addWidget(txtTop, 1, 1);
  grid->addWidget(lbl_left, 2, 0);
  grid->addWidget(txtLeft, 2, 1);
  grid->addWidget(lbl_font, 3, 0, 1, 2);
  grid->addWidget(cmdFont, 4, 0);
  grid->addWidget(chkDate, 5, 0);
  grid->addWidget(txtDate, 5, 1);
  grid->addWidget(chkReference, 6, 0);
  grid->addWidget(txtReference, 6, 1);
  grid->addWidget(chkDear, 7, 0);
  grid->addWidget(chkSalutation, 7, 1);
  grid->addWidget(chkFirstname, 8, 0);
  grid->addWidget(chkSurname, 8, 1);
  grid->addLayout(ButtonRow({cmdOk}), 9, 0, 1, 2);
  SetActiveControl(txtTop);

  cmdOk->OnClick = [this] { cmdOkClick(); };
  cmdFont->OnClick = [this] { cmdFontClick(); };
  // QCheckBox::clicked fires for the user's clicks, not for setChecked(), so code that sets a tick
  // must also call the handler to enable or clear the text.
  connect(chkDate, &QCheckBox::clicked, this, [this] { chkDateClick(); });
  connect(chkReference, &QCheckBox::clicked, this, [this] { chkReferenceClick(); });
}

// Both numbers are parsed into locals first, so a bad left value does not leave a new top in
// Setup. Top is checked before left, and the first failure gets the focus. mrNone cancels the mrOk
// the button carries. Example: "2.5" with a decimal point locale becomes 25 mm.
void TdlgReportUnits::cmdOkClick() {
  double top = 0;
  double left = 0;
  for (auto [edit, value] : {std::pair{txtTop, &top}, std::pair{txtLeft, &left}}) {
    if (!TryStrToFloat(edit->text().toStdString(), *value, DefaultFormatSettings())) {
      SetModalResult(mrNone);
      edit->setFocus();
      SetActiveControl(edit);
      return;
    }
  }
  Setup.top_mm = top * 10;
  Setup.left_mm = left * 10;
  SetModalResult(mrOk);
}

// The font dialog opens on the font currently in Setup, so a second visit starts from the previous
// choice.
void TdlgReportUnits::cmdFontClick() {
  QFont font(QString::fromStdString(Setup.font.family));
  font.setPointSizeF(Setup.font.size);
  font.setBold(Setup.font.bold);
  font.setItalic(Setup.font.italic);
  font.setUnderline(Setup.font.underline);
  if (FontDialog(font)) {
    Setup.font = FontOf(font);
  } else {
    Setup.font.family = "Times New Roman";
    Setup.font.size = 10;
  }
  // Set on both outcomes, since either way Setup.font now holds the result; FormClose would
  // otherwise overwrite it with the default.
  font_chosen_ = true;
}

void TdlgReportUnits::chkDateClick() {
  txtDate->setEnabled(chkDate->isChecked());
  // Clearing on untick means that ticking again starts with an empty text.
  if (!chkDate->isChecked()) txtDate->clear();
}

void TdlgReportUnits::chkReferenceClick() {
  txtReference->setEnabled(chkReference->isChecked());
  if (!chkReference->isChecked()) txtReference->clear();
}

// Runs however the dialog closes, so ticks and font are taken even without OK. Top and left are
// not read here; they change only in cmdOkClick, after both have parsed.
void TdlgReportUnits::FormClose() {
  Setup.dear = chkDear->isChecked();
  Setup.salutation = chkSalutation->isChecked();
  Setup.first_name = chkFirstname->isChecked();
  Setup.surname = chkSurname->isChecked();
  if (!font_chosen_) Setup.font = TReportFont{"Times New Roman", 10};
  // These two fallbacks guarantee a named font with a positive size, whatever the font dialog
  // returned.
  if (Setup.font.family.empty()) Setup.font.family = "Times New Roman";
  if (Setup.font.size <= 0) Setup.font.size = 10;
  Setup.date_text = chkDate->isChecked() ? txtDate->text().toStdString() : std::string();
  Setup.reference_text =
      chkReference->isChecked() ? txtReference->text().toStdString() : std::string();
}

void TdlgReportUnits::DoClose(TCloseAction& action) {
  // Fills Setup before the base class handles the close, so it is complete when TakePageSetup
  // copies it after ShowModal.
  FormClose();
  TForm::DoClose(action);
}

// ---- The letters -----------------------------------------------------------------------------

TfrmMailMergeLetter::TfrmMailMergeLetter(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmMailMergeLetter");
  SetCaption("Mail Merge Letter");

  // Two names lead to the contacts and one to the accounts. The built-in layout uses only
  // ConPipeline; the others are there for a template to refer to.
  ppConMailMergeReport.AddPipeline("ConPipeline", &dm_.dsContacts);
  ppConMailMergeReport.AddPipeline("ConFilteredPipeline", &dm_.dsContacts);
  ppConMailMergeReport.AddPipeline("AccConPipeline", &dm_.dsAccounts);
  BuildLetterLayout(ppConMailMergeReport, "ConPipeline", "ppGroup3", "ppConDetailBand",
                    "ConMailMergeMemo", "ppConRichText");
  // An invisible item that exists only to give the group a value to compare: a new AccountName
  // starts a new page.
  auto& account_name =
      ppConMailMergeReport.Body().Detail->Add<TReportDataText>("ppDBText8", {0, 0, 60, 5});
  account_name.Field = "AccountName";
  account_name.Visible = false;
  ppConMailMergeReport.Body().Groups.front()->BreakItem = "ppDBText8";
  ppConMailMergeReport.SetBeforePrint(
      "ppConDetailBand", [this](TReportBand& band) { ppConDetailBandBeforePrint(band); });
  ppConMailMergeReport.OnAfterPrint = [this](TReportDevice device) {
    ppConMailMergeReportAfterPrint(device);
  };
  ppConMailMergeReport.OnCancel = [this] { ppConMailMergeReportCancel(); };
  ppConMailMergeReport.OnPreviewFormCreate = [this](TReportPreview& preview) {
    ppConMailMergeReportPreviewFormCreate(preview);
  };

  ppTestReport1.AddPipeline("TestPipeline", &dm_.cdsLiveQuery);
  BuildLetterLayout(ppTestReport1, "TestPipeline", "ppGroup1", "ppDetailBand2", "ppTestMemo",
                    "ppTestRichText");
  // Plays the same part as ppDBText8 above, but holds no field: ppDetailBand2BeforePrint writes
  // each row's AccountNo into its caption, and a changed number starts a page.
  auto& group_label =
      ppTestReport1.Body().Detail->Add<TReportLabel>("ppInvisibleGroupLable", {0, 0, 30, 5});
  group_label.Visible = false;
  ppTestReport1.Body().Groups.front()->BreakItem = "ppInvisibleGroupLable";
  ppTestReport1.SetBeforePrint("ppDetailBand2",
                               [this](TReportBand& band) { ppDetailBand2BeforePrint(band); });
  ppTestReport1.OnPreviewFormCreate = [this](TReportPreview& preview) {
    ppTestReport1PreviewFormCreate(preview);
  };
}

// The template has to be loaded before the rich text is looked up, because loading may replace the
// report's items. A template without the named rich text raises EReportError, as there would be
// nowhere to put the letter.
void TfrmMailMergeLetter::LoadLetter(TReport& report, const std::string& template_path,
                                     const char* rich_text, const std::string& letter_file) {
  report.TemplateFileName = template_path;
  report.LoadTemplate();
  auto* letter = report.Find<TReportRichText>(rich_text);
  if (letter == nullptr) {
    throw EReportError("The report template '" + template_path + "' has no letter text " +
                       rich_text);
  }
  letter->LoadFromFile(letter_file);
}

void TfrmMailMergeLetter::PrintContactsLetter(const std::string& template_path,
                                              const std::string& letter_file,
                                              std::vector<std::string> contact_numbers) {
  // Loading comes first: if it throws, ContactNumbers keeps its former value and nothing is
  // printed.
  LoadLetter(ppConMailMergeReport, template_path, "ppConRichText", letter_file);
  ContactNumbers = std::move(contact_numbers);
  ppConMailMergeReport.DeviceType = TReportDevice::kScreen;
  ppConMailMergeReport.Print();
}

void TfrmMailMergeLetter::PrintSearchLetter(const std::string& template_path,
                                            const std::string& letter_file, TDataSet& rows) {
  LoadLetter(ppTestReport1, template_path, "ppTestRichText", letter_file);
  // Only the address is kept, so `rows` must outlive the printing. The pipeline below gets the
  // same dataset, which keeps the address block and the letter's merged fields on the same
  // recipient.
  search_rows_ = &rows;
  ppTestReport1.AddPipeline("TestPipeline", &rows);
  ppTestReport1.DeviceType = TReportDevice::kScreen;
  ppTestReport1.Print();
}

// Runs while the preview is being created. Each call makes a new dialog, so nothing carries over
// from the last letter's setup.
void TfrmMailMergeLetter::TakePageSetup(TReport& report, const char* memo, const char* rich_text,
                                        double default_top_mm, TReportPreview& preview) {
  TdlgReportUnits dialog(this);
  const bool confirmed = dialog.ShowModal() == mrOk;
  TLetterSetup setup = dialog.Setup;
  // Without OK the ticks and font still count, but the date and reference are dropped and the
  // block goes to left 20 mm and the report's own default top.
  if (!confirmed) {
    setup.date_text.clear();
    setup.reference_text.clear();
    setup.left_mm = 20;
    setup.top_mm = default_top_mm;
  }
  // The before-print handlers read this member for every recipient, so it must be set before the
  // first band prints.
  Setup = setup;
  if (auto* address = report.Find<TReportMemo>(memo)) {
    address->Bounds.top = setup.top_mm;
    address->Bounds.left = setup.left_mm;
    address->Font = setup.font;
  }
  if (auto* letter = report.Find<TReportRichText>(rich_text)) {
    // The letter text follows the address block sideways, 0.75 mm further left: a left of 2.5 cm
    // puts it at 24.25 mm. Its top stays as the layout has it.
    letter->Bounds.left = setup.left_mm - 0.75;
  }
  preview.SetWindowState(wsMaximized);
  preview.SetZoomPercent(100);
}

void TfrmMailMergeLetter::ppConMailMergeReportPreviewFormCreate(TReportPreview& preview) {
  TakePageSetup(ppConMailMergeReport, "ConMailMergeMemo", "ppConRichText", 80, preview);
}

void TfrmMailMergeLetter::ppTestReport1PreviewFormCreate(TReportPreview& preview) {
  TakePageSetup(ppTestReport1, "ppTestMemo", "ppTestRichText", 100, preview);
}

void TfrmMailMergeLetter::ppConDetailBandBeforePrint(TReportBand& band) {
  // The same band object serves all contacts, so a contact hidden earlier would otherwise keep the
  // following ones hidden too.
  band.Visible = true;
  if (ContactNumbers.empty()) return;
  const TDataSet& contact = dm_.cdsContacts;
  const std::string contact_no = Value(contact, "ContactNo");
  if (std::find(ContactNumbers.begin(), ContactNumbers.end(), contact_no) == ContactNumbers.end()) {
    band.Visible = false;
    return;
  }
  auto* memo = ppConMailMergeReport.Find<TReportMemo>("ConMailMergeMemo");
  if (memo == nullptr) return;
  // LetterAddressBlock reads the current account record, so the cursor must move to this contact's
  // account first.
  dm_.cdsAccounts.Locate("AccountNo", Variant(Value(contact, "AccountNo")), 0);
  memo->Lines = LetterAddressBlock(dm_.cdsAccounts, contact, Setup);
}

void TfrmMailMergeLetter::ppDetailBand2BeforePrint(TReportBand&) {
  // Falls back to the data module's live query when the report runs without PrintSearchLetter
  // having been called.
  TDataSet& row = search_rows_ != nullptr ? *search_rows_ : dm_.cdsLiveQuery;
  const std::string account_no = Value(row, "AccountNo");
  // Moves the data module to the row's account, because the address lines come from cdsAccounts
  // while the name parts come from the row itself.
  dm_.Navigation().GotoAccount(account_no);
  auto* memo = ppTestReport1.Find<TReportMemo>("ppTestMemo");
  if (memo != nullptr) memo->Lines.clear();
  if (auto* label = ppTestReport1.Find<TReportLabel>("ppInvisibleGroupLable")) {
    label->Caption = account_no;
  }
  if (memo != nullptr) memo->Lines = LetterAddressBlock(dm_.cdsAccounts, row, Setup);
}

void TfrmMailMergeLetter::ppConMailMergeReportAfterPrint(TReportDevice device) {
  // The handler runs for screen output too; only a real print run is announced.
  if (device == TReportDevice::kPrinter) {
    MessageBox("The Mail Merge has been sent to the Printer", kDorvik, TMsgIcon::Information);
  }
}

void TfrmMailMergeLetter::ppConMailMergeReportCancel() {
  MessageBox(
      "You have Cancelled the Mail Merge process.\rThis Mail Merge will not be added to "
      "the Actions table",
      kDorvik, TMsgIcon::Information);
}

}  // namespace dorvik
