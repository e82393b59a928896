// The diary's printout: one call sheet per event of the day, week or month shown, each with the
// event's account and contact; a template DiaryTemplate.rtm replaces the built-in layout, and
// the designer edits it.
#include <cmath>
#include <filesystem>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/dlg_template_error_dialog.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "platform/office/reports/report.h"
#include "platform/office/reports/report_designer.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// The key of the dataset's current row; empty for a closed or empty dataset.
std::string CurrentKey(TDataSet& dataset, const char* field) {
  if (!dataset.Active() || dataset.IsEmpty()) return {};
  return dataset.FieldByName(field).AsString();
}

constexpr const char* kDiaryTemplate = "DiaryTemplate.rtm";

// The tick boxes of the call sheet filled in by hand, in rows of their own.
constexpr const char* kCallKinds[] = {"Cold Call", "Appointment", "Revisit", "Enquiry",
                                      "Advertising"};
constexpr const char* kOutcomes[] = {"GMS", "Information Pack Required", "Presentation Done",
                                     "Sale Made", "Demonstartion Done"};
constexpr const char* kMemberships[] = {"CVTS Member", "IGA/RMI Member"};

struct LayoutWriter {
  TReportBand& band;
  int labels = 0, texts = 0, boxes = 0, shapes = 0;

  TReportLabel& Label(const std::string& caption, TRectMm at, bool bold = false) {
    auto& label = band.Add<TReportLabel>("ppLabel" + std::to_string(++labels), at);
    label.Caption = caption;
    label.Font.bold = bold;
    return label;
  }
  void Field(const char* pipeline, const char* field, TRectMm at) {
    auto& text = band.Add<TReportDataText>("ppDBText" + std::to_string(++texts), at);
    text.Pipeline = pipeline;
    text.Field = field;
  }
  // A label with an empty box to tick after it.
  void Tick(const std::string& caption, double left, double top) {
    band.Add<TReportCheckBox>("ppCheckBox" + std::to_string(++boxes), {left, top, 4, 4});
    Label(caption, {left + 6, top, 44, 5});
  }
  // A captioned box to write in by hand.
  void Box(const std::string& caption, TRectMm at) {
    Label(caption, {at.left, at.top, at.width, 5});
    band.Add<TReportShape>("ppShape" + std::to_string(++shapes),
                           {at.left, at.top + 5, at.width, at.height - 5});
  }
};

void BuildDiaryLayout(TReport& report) {
  report.Page().SetPaper(TPaperKind::kLetter);
  report.Body().Pipeline = "Diary";
  const double width = report.Page().PrintableWidth();
  TReportBand& header = report.AddBand(TBandKind::kPageHeader, "ppHeaderBand1", 12);
  auto& title = header.Add<TReportLabel>("ppTitle", {0, 0, 90, 9});
  title.Caption = "Diary Schedule";
  title.Font.size = 16;
  title.Font.bold = true;

  // One sheet per event: the detail band fills the page below the header.
  TReportBand& detail = report.AddBand(TBandKind::kDetail, "ppDetailBand1", 240);
  LayoutWriter w{detail};
  constexpr double kRow = 6, kValue = 40;
  w.Field("Diary", "StartDate", {0, 0, 30, 5});
  w.Field("Diary", "StartTime", {32, 0, 20, 5});
  w.Label("User", {60, 0, 15, 5}, true);
  w.Field("Diary", "UserName", {76, 0, 50, 5});
  double top = 2 * kRow;
  w.Label("Contact Name", {0, top, kValue - 2, 5}, true);
  w.Field("Contacts", "FullName", {kValue, top, width - kValue, 5});
  top += kRow;
  w.Label("Account", {0, top, kValue - 2, 5}, true);
  for (const char* field :
       {"AccountName", "Address1", "Address2", "Address3", "City", "County", "Postcode"}) {
    w.Field("Accounts", field, {kValue, top, width - kValue, 5});
    top += kRow;
  }
  w.Label("Telephone", {0, top, kValue - 2, 5}, true);
  w.Field("Contacts", "SwitchBoard", {kValue, top, width - kValue, 5});
  top += 2 * kRow;

  double left = 0;
  for (const char* kind : kCallKinds) {
    w.Tick(kind, left, top);
    left += 40;
  }
  top += kRow + 2;
  w.Label("Computer", {0, top, 30, 5}, true);
  w.Tick("Yes", 32, top);
  w.Tick("No", 62, top);
  top += kRow + 2;
  for (const char* outcome : kOutcomes) {
    w.Tick(outcome, 0, top);
    top += kRow;
  }
  for (const char* membership : kMemberships) {
    w.Tick(membership, 0, top);
    w.Box("Renewal Date", {60, top - 1, 50, 12});
    top += 14;
  }
  w.Box("Quotation Date", {0, top, 60, 12});
  w.Box("Follow UP Date", {70, top, 60, 12});
  top += 16;
  w.Box("Notes", {0, top, width, 240 - top - 2});
}

}  // namespace

std::string TfrmMainDiary::PeriodCondition(const std::string& period, TDateTime date,
                                           TDateTime month_date) {
  auto quoted = [](TDateTime day) { return QuotedStr(DateToStr(day)); };
  date = std::floor(date);
  if (period == "WeeksEvents") {
    const TDateTime sunday_before = date - DayOfTheWeek(date);  // Monday is 1
    return " AND StartDate > " + quoted(sunday_before) +
           " AND StartDate <= " + quoted(sunday_before + 7);
  }
  if (period == "MonthsEvents") {
    int year = 0, month = 0, day = 0;
    DecodeDate(month_date, year, month, day);
    const TDateTime first = EncodeDate(year, month, 1);
    return " AND StartDate >= " + quoted(first) + " AND StartDate < " + quoted(IncMonth(first, 1));
  }
  return " AND StartDate = " + quoted(date);
}

TReport& TfrmMainDiary::DiaryReport() {
  if (ppReport1 == nullptr) {
    RegisterTemplateErrorDialog();
    ppReport1 = std::make_unique<TReport>("ppReport1");
    dsDiary.SetDataSet(&dm_.cdsDiary);
    TReportPipeline& diary = ppReport1->AddPipeline("Diary", &dsDiary);
    diary.OnRecordPositionChange = [this] { ppDiaryRecordPositionChange(); };
    ppReport1->AddPipeline("Accounts", &dm_.dsAccounts).CurrentRecordOnly = true;
    ppReport1->AddPipeline("Contacts", &dm_.dsContacts).CurrentRecordOnly = true;
    BuildDiaryLayout(*ppReport1);
  }
  return *ppReport1;
}

void TfrmMainDiary::LoadDiaryTemplate() {
  TReport& report = DiaryReport();
  const std::string path = GetReportTemplatesFolder() + kDiaryTemplate;
  if (!std::filesystem::exists(path)) return;
  report.TemplateFileName = path;
  report.LoadTemplate();
}

void TfrmMainDiary::ppDiaryRecordPositionChange() {
  TDataSet& diary = dm_.cdsDiary;
  const std::string account_no = diary.FieldByName("AccountNo").AsString();
  if (!account_no.empty()) {
    dm_.Navigation().GotoAccount(account_no);
    dm_.Navigation().OpenContactsOfAccount(account_no);
  } else {
    // Both sources empty, so that the sheet shows no account or contact of another event.
    dm_.Navigation().GotoAccount("SpuriousAccount");
    dm_.Navigation().OpenContactsOfAccount("");
  }
  dm_.cdsContacts.Locate("ContactNo", Variant(diary.FieldByName("ContactNo").AsString()), 0);
}

void TfrmMainDiary::PrintDiaryPeriod(const std::string& period) {
  if (!dm_.cdsAccounts.Active()) dm_.Navigation().GotoAccount("Noooon");
  if (!dm_.cdsContacts.Active()) dm_.Navigation().OpenContactsOfAccount("Noooon");
  // Each sheet moves the data module to its event's account and contact; the windows that follow
  // the current account go back to the one the user had chosen.
  struct AccountBack {
    TdmDbiSoloDorvik& dm;
    std::string account_no = CurrentKey(dm.cdsAccounts, "AccountNo");
    std::string contact_no = CurrentKey(dm.cdsContacts, "ContactNo");
    ~AccountBack() {
      try {
        if (CurrentKey(dm.cdsAccounts, "AccountNo") == account_no &&
            CurrentKey(dm.cdsContacts, "ContactNo") == contact_no) {
          return;
        }
        dm.Navigation().GotoAccount(account_no.empty() ? std::string("Noooon") : account_no);
        dm.Navigation().OpenContactsOfAccount(account_no.empty() ? std::string("Noooon")
                                                                 : account_no);
        if (!contact_no.empty()) dm.cdsContacts.Locate("ContactNo", Variant(contact_no), 0);
      } catch (const std::exception&) {
        // The printout is done; a server that cannot be reached leaves the account it shows.
      }
    }
  } account_back{dm_};
  TRelayClientDataSet& diary = dm_.cdsDiary;
  struct FilterOff {
    TDataSet& diary;
    ~FilterOff() {
      diary.SetFiltered(false);
      diary.SetFilter("");
    }
  } filter_off{diary};
  diary.SetFiltered(false);
  // A row deleted since the diary was opened is marked in the dataset until it is read again:
  // it is not printed either.
  diary.SetFilter("Title <> " + QuotedStr("Deleted Item") + " AND RecordState <> " +
                  QuotedStr("Deleted Record") +
                  PeriodCondition(period, CalendarDate(), MainWeekView->Date()));
  diary.SetFiltered(true);
  diary.First();
  LoadDiaryTemplate();
  TReport& report = DiaryReport();
  report.DeviceType = TReportDevice::kScreen;
  report.Print();
}

void TfrmMainDiary::PrintShownPeriod(bool sorted) {
  try {
    if (sorted) dm_.cdsDiary.SortOnFields("StartDate;StartTime");
    QWidget* tab = PageControl1->currentWidget();
    PrintDiaryPeriod(tab == tsWeeklyView    ? "WeeksEvents"
                     : tab == tsMonthlyView ? "MonthsEvents"
                                            : "DaysEvents");
  } catch (const std::exception& error) {
    MessageBox(std::string("The diary could not be printed\r") + error.what(), kDorvikDiary,
               TMsgIcon::Information);
  }
}

void TfrmMainDiary::DesignPrintoutExecute() {
  LoadDiaryTemplate();
  TReport& report = DiaryReport();
  // Save writes the template the next printout loads, also when none existed yet.
  report.TemplateFileName = GetReportTemplatesFolder() + kDiaryTemplate;
  TReportDesignerOptions options;
  options.caption = "Diary Report Designer";
  options.allow_sql_editing = false;
  options.settings_file = GetRBuilderIniPath();
  TReportDesigner designer(report, options, this);
  designer.ShowModal();
}

}  // namespace dorvik
