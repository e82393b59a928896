/*
 * Builds two reports over the data module's datasets: one for the current account, one listing
 * accounts with their contacts. A constructor first adds the pipelines under fixed names, then
 * lays out bands that refer to pipelines and fields by name, so a renamed pipeline has to be
 * renamed in the layout too. The account report then loads its template over the built-in layout,
 * and Print and ShowDesigner work on whichever layout results.
 */
#include "client/accounts/reports/frm_rep_cur_account.h"

#include "client/core/base/cde_definitions.h"
#include "client/core/base/dlg_template_error_dialog.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/office/reports/report_designer.h"
#include "platform/office/reports/report_preview.h"

namespace dorvik {

namespace {

struct LabelledField {
  const char* caption;  // empty: the field has no label
  const char* field;
};

// The built-in layout's detail rows, top to bottom.
constexpr LabelledField kAccountFields[] = {
    {"Account Name", "AccountName"},
    {"Address 1", "Address1"},
    {"Address 2", "Address2"},
    {"Address 3", "Address3"},
    {"City", "City"},
    {"Country", "Country"},
    {"Postcode", "Postcode"},
    {"County", "County"},
    {"Region", "Region"},
    {"Switchboard", "SwitchBoard"},
    {"Fax", "Fax"},
    {"", "WebAddress"},
    {"Dorvik Name", "DorvikName"},
    {"Internal Sales Contact Name", "IntSalesContactName"},
    {"Global Dorvik Name", "GlobalDorvikName"},
    {"Global Dorvik Email", "GlobalDorvikEMail"},
    {"Technical Support Name", "TechSupportContactName"},
    {"Technical Support Email :", "TechSupportContactEMail"},
    {"Market", "Market"},
};

constexpr LabelledField kAccountChecks[] = {
    {"Global Account Yes/No", "GlobalAccountYN"},
    {"Strategic Account Yes/No", "StrategicAccountYN"},
    {"Global Dorvik Yes/No", "GlobalDorvikYN"},
};

constexpr double kRow = 6;         // mm between detail rows
constexpr double kFieldLeft = 60;  // mm: where values start

// Both items are 50 mm wide. The second starts at width - 50 and is right-aligned, so its text
// ends where the line ends: with a width of 190 it runs from 140 to 190.
void AddPageFooter(TReport& report, double width) {
  TReportBand& footer = report.AddBand(TBandKind::kPageFooter, "ppFooterBand1", 10);
  footer.Add<TReportLine>("ppLine1", {0, 0, width, 1});
  footer.Add<TReportSystemVariableItem>("ppSystemVariable1", {0, 2, 50, 5});
  auto& pages = footer.Add<TReportSystemVariableItem>("ppSystemVariable2", {width - 50, 2, 50, 5});
  pages.Variable = TSystemVariable::kPageOfPages;
  pages.Alignment = TReportAlignment::kRight;
}

void BuildAccountLayout(TReport& report) {
  report.Page().SetPaper(TPaperKind::kA4);
  report.Body().Pipeline = "Accounts";
  const double width = report.Page().PrintableWidth();
  TReportBand& header = report.AddBand(TBandKind::kPageHeader, "ppHeaderBand1", 12);
  auto& title = header.Add<TReportLabel>("ppLabel1", {0, 0, 80, 9});
  title.Caption = "Accounts";
  title.Font.size = 16;
  title.Font.bold = true;
  // 19 fields, 3 checks and 1 for the notes give 23 rows, so the band is 23 * 6 + 25 = 163 mm
  // high. The code below uses 19 * 6 + 22 + 3 * 6 = 154 mm of it.
  const double rows = std::size(kAccountFields) + std::size(kAccountChecks) + 1;
  TReportBand& detail = report.AddBand(TBandKind::kDetail, "ppDetailBand1", rows * kRow + 25);
  double top = 0;
  int n = 0;
  for (const LabelledField& f : kAccountFields) {
    ++n;
    // A field without a caption gets no label, but n still counts it, so label and value numbers
    // stay in step: AccountName has ppLabel2 and ppDBText1, as ppLabel1 is the title, and
    // WebAddress, the 12th field, leaves ppLabel13 unused.
    if (*f.caption != '\0') {
      detail.Add<TReportLabel>("ppLabel" + std::to_string(n + 1), {0, top, kFieldLeft - 2, 5})
          .Caption = f.caption;
    }
    auto& value = detail.Add<TReportDataText>("ppDBText" + std::to_string(n),
                                              {kFieldLeft, top, width - kFieldLeft, 5});
    value.Pipeline = "Accounts";
    value.Field = f.field;
    top += kRow;
  }
  detail.Add<TReportLabel>("ppLabelNotes", {0, top, kFieldLeft - 2, 5}).Caption = "Notes";
  auto& notes = detail.Add<TReportDataMemo>("ppDBMemo1", {kFieldLeft, top, width - kFieldLeft, 20});
  notes.Pipeline = "Accounts";
  notes.Field = "Notes";
  notes.Stretch = true;
  // The memo's 20 mm and a gap of 2.
  top += 22;
  // Counting can start again because the check rows have name prefixes of their own.
  n = 0;
  for (const LabelledField& f : kAccountChecks) {
    ++n;
    detail.Add<TReportLabel>("ppLabelCheck" + std::to_string(n), {0, top, kFieldLeft - 2, 5})
        .Caption = f.caption;
    auto& check =
        detail.Add<TReportCheckBox>("ppDBCheckBox" + std::to_string(n), {kFieldLeft, top, 4, 4});
    check.Pipeline = "Accounts";
    check.Field = f.field;
    top += kRow;
  }
  AddPageFooter(report, width);
}

// The sub-report's body takes over the band, so the result is valid as long as the body keeps it.
// A second call for the same kind replaces the band, and the earlier reference must not be used
// after that.
TReportBand& SubReportBand(TReportSubReport& sub, TBandKind kind, const char* name, double height) {
  auto band = std::make_unique<TReportBand>(kind);
  band->Name = name;
  band->Height = height;
  sub.Body.Slot(kind) = std::move(band);
  return *sub.Body.Slot(kind);
}

void BuildAccountContactsLayout(TReport& report) {
  report.Page().SetPaper(TPaperKind::kLetter);
  report.Body().Pipeline = "ppAccounts";
  const double width = report.Page().PrintableWidth();
  TReportBand& detail = report.AddBand(TBandKind::kDetail, "ppDetailBand1", 24);
  detail.Add<TReportLabel>("ppLabel1", {0, 1, 35, 5}).Caption = "Account Name";
  auto& name = detail.Add<TReportDataText>("ppDBText1", {40, 1, width - 40, 5});
  name.Field = "AccountName";
  name.Font.bold = true;
  // Runs from 9 to 23 mm, within the band's 24. It lies in the account's detail band, so its title
  // and contact rows are printed again for the next account.
  auto& sub = detail.Add<TReportSubReport>("ppSubReport1", {0, 9, width, 14});
  sub.Body.Pipeline = "ppContacts";
  TReportBand& heading = SubReportBand(sub, TBandKind::kTitle, "ppTitleBand1", 6);
  // The left positions match the fields below: Name at 5 stands over FirstName, Surname and
  // Salutation (5 to 93), Department at 95 and Direct Line at 150 over one field each. Move a
  // heading and its fields together.
  const struct {
    const char* caption;
    double left;
  } columns[] = {{"Name", 5}, {"Department", 95}, {"Direct Line", 150}};
  int n = 1;
  for (const auto& c : columns) {
    auto& label = heading.Add<TReportLabel>("ppLabel" + std::to_string(++n), {c.left, 0, 50, 5});
    label.Caption = c.caption;
    label.Font.bold = true;
  }
  TReportBand& rows = SubReportBand(sub, TBandKind::kDetail, "ppDetailBand2", 6);
  const struct {
    const char* field;
    double left, width;
  } fields[] = {{"FirstName", 5, 28},
                {"Surname", 34, 30},
                {"Salutation", 65, 28},
                {"Department", 95, 53},
                {"DirectDial", 150, 45}};
  n = 1;
  for (const auto& f : fields) {
    auto& value =
        rows.Add<TReportDataText>("ppDBText" + std::to_string(++n), {f.left, 0, f.width, 5});
    value.Field = f.field;
  }
  AddPageFooter(report, width);
}

TReportDesignerOptions DesignerOptions(const char* caption) {
  TReportDesignerOptions options;
  options.caption = caption;
  options.allow_sql_editing = false;
  options.settings_file = GetRBuilderIniPath();
  return options;
}

// The comparison is exact: "printer" in small letters gives the screen, as does an empty text.
TReportDevice DeviceOf(const std::string& device_type) {
  return device_type == "Printer" ? TReportDevice::kPrinter : TReportDevice::kScreen;
}

}  // namespace

// ---- TfrmRepCurAccount ----------------------------------------------------------------------

TfrmRepCurAccount::TfrmRepCurAccount(QWidget* owner) : TRepCurAccountWindow(owner) {
  SetName("frmRepCurAccount");
  SetCaption("Account Report");
  TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
  RepCurAccount.AddPipeline("Accounts", &dm.dsAccounts).CurrentRecordOnly = true;
  RepCurAccount.AddPipeline("Contacts", &dm.dsContacts);
  RepCurAccount.AddPipeline("InstallBase", &dm.dsInstallBase);
  BuildAccountLayout(RepCurAccount);
  RepCurAccount.SetBeforePrint("ppDetailBand1", [](TReportBand&) {});
  RepCurAccount.OnPreviewFormCreate = [this](TReportPreview& preview) {
    RepCurAccountPreviewFormCreate(preview);
  };
  // Comes after the built-in layout, which stays in use when the template does not load. Built
  // later, it would add its bands to the loaded template.
  FormCreate();
}

void TfrmRepCurAccount::FormCreate() {
  RegisterTemplateErrorDialog();
  // Folder and file name are joined as they are, so the folder text has to end with its separator.
  RepCurAccount.TemplateFileName = GetReportTemplatesFolder() + "Accounts.rtm";
  RepCurAccount.LoadTemplate();
}

void TfrmRepCurAccount::RepCurAccountPreviewFormCreate(TReportPreview& preview) {
  preview.SetWindowState(wsMaximized);
  preview.SetZoomPercent(100);
}

void TfrmRepCurAccount::Print() {
  RepCurAccount.DeviceType = DeviceOf(DeviceType);
  RepCurAccount.Print();
}

void TfrmRepCurAccount::ShowDesigner() {
  TReportDesigner designer(RepCurAccount, DesignerOptions("Dorvik"), this);
  designer.ShowModal();
}

// ---- TfrmRepCurAccountContacts ---------------------------------------------------------------

TfrmRepCurAccountContacts::TfrmRepCurAccountContacts(QWidget* owner) : TForm(owner) {
  SetName("frmRepCurAccountContacts");
  SetCaption("Accounts And Contacts");
  TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
  TReportPipeline& accounts = Report.AddPipeline("ppAccounts", &dm.dsAccounts);
  TReportPipeline& contacts = Report.AddPipeline("ppContacts", &dm.dsContacts);
  // Ties the contacts to the account being printed by equal AccountNo; without the link the
  // sub-report would not follow its account.
  contacts.Master = &accounts;
  contacts.MasterFieldLinks = {{"AccountNo", "AccountNo"}};
  BuildAccountContactsLayout(Report);
}

void TfrmRepCurAccountContacts::ShowDesigner() {
  TReportDesigner designer(Report, DesignerOptions("ReportBuilder"), this);
  designer.ShowModal();
}

}  // namespace dorvik
