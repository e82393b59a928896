/*
 * Runs five SQL statements in turn when Button2 is clicked and shows each result before starting
 * the next. RecordInfoStatements builds the texts, CountOf runs the four counts and
 * FillUserRegions the region list. All of them share the data module's cdsLiveQuery, so each
 * result must be read before the next statement replaces it, and whatever the query held before
 * the click is lost.
 */
#include "client/accounts/fields/frm_record_info.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

constexpr char kProcessing[] = "Processing...";

// The hourglass while the region statements run, the default cursor again on every way out.
struct HourGlass {
  HourGlass() { Application().SetCursor(TCursor::crHourGlass); }
  // Sets the default cursor, not the one found at the start, so two instances must not overlap:
  // the inner one would end the hourglass for both.
  ~HourGlass() { Application().SetCursor(TCursor::crDefault); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;
};

}  // namespace

// The order of the array is a contract: callers pick the texts by index, 0 to 3 for the counts and
// 4 for the region list. QuotedStr doubles quotes inside the name, so x'y becomes 'x''y'. The
// inner joins leave out accounts whose region is not one of the user's, and contacts without a
// matching account.
std::array<std::string, 5> RecordInfoStatements(const std::string& user_name) {
  const std::string user = QuotedStr(user_name);
  // The counts are of the tables as they hold: soft-deleted rows are counted too.
  return {
      "Select Count(*) from Accounts",
      "Select Count(*) from Accounts Join Regions R On Accounts.Region = R.Region Where "
      "R.Username = " +
          user,
      "Select Count(*) from Contacts",
      "Select Count(*) from Contacts Join Accounts on Accounts.AccountNo = Contacts.AccountNo "
      "Join Regions R On Accounts.Region = R.Region Where R.Username = " +
          user,
      "Select Region from Regions Where UserName = " + user,
  };
}

TfrmRecordInfo::TfrmRecordInfo(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmRecordInfo");
  SetCaption("Record Information");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", kHelpContext);
  QWidget* area = ClientArea();

  auto value_label = [](QWidget* parent, const char* name) {
    auto* label = NewControl<QLabel>(parent, name, QString());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(90);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  // Builds one box with two captioned counts and stores the value labels in the members passed by
  // reference. The std::string in the name tests makes them compare text; two char pointers would
  // compare addresses.
  auto group = [&](const char* name, const char* caption, const char* all_caption,
                   const char* region_caption, QLabel*& all, QLabel*& regions) {
    auto* box = NewControl<QGroupBox>(area, name, QString::fromUtf8(caption));
    auto* grid = new QGridLayout(box);
    all =
        value_label(box, name == std::string("grpAccounts") ? "lblAllAccounts" : "lblAllContacts");
    regions = value_label(
        box, name == std::string("grpAccounts") ? "lblAccountsInRegions" : "lblContactsInRegions");
    grid->addWidget(new QLabel(QString::fromUtf8(all_caption), box), 0, 0);
    grid->addWidget(all, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8(region_caption), box), 1, 0);
    grid->addWidget(regions, 1, 1);
    return box;
  };
  QGroupBox* accounts = group("grpAccounts", "Accounts", "All Accounts ",
                              "Accounts In Your Regions", lblAllAccounts, lblAccountsInRegions);
  QGroupBox* contacts = group("grpContacts", "Contacts", "All Contacts", "Contacts In Your Regions",
                              lblAllContacts, lblContactsInRegions);
  auto* regions = NewControl<QGroupBox>(area, "grpRegions", QStringLiteral("Your Regions"));
  lstRegions = NewControl<QListWidget>(regions, "lstRegions");
  // The region statement has no Order By, so the order shown comes from this list, which sorts
  // items as they are added.
  lstRegions->setSortingEnabled(true);
  (new QVBoxLayout(regions))->addWidget(lstRegions);

  Button2 = NewControl<TButton>(area, "Button2", "&Get Data...");
  Button2->SetDefault(true);
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrOk);

  auto* counts = new QVBoxLayout;
  counts->addWidget(accounts);
  counts->addWidget(contacts);
  counts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addLayout(counts, 3);
  top->addWidget(regions, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button2);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  resize(480, 260);

  Button2->OnClick = [this] { Button2Click(); };
  FormCreate();
}

TfrmRecordInfo::~TfrmRecordInfo() = default;

void TfrmRecordInfo::FormCreate() {}

// The statements block the thread that draws the window, so a new label text would otherwise stay
// unseen until the click handler returns. repaint draws at once and ProcessMessages handles what
// is waiting, which can run other handlers too.
void TfrmRecordInfo::ShowNow() {
  repaint();
  TApplication::ProcessMessages();
}

// The query is closed before its text changes, since it may still be open from the previous
// statement. An empty result counts as 0.
int TfrmRecordInfo::CountOf(const std::string& sql) {
  TRelayClientDataSet& query = dm_.cdsLiveQuery;
  query.Close();
  query.SetSQL(sql);
  query.Open();
  return query.IsEmpty() ? 0 : query.Fields()[0].AsInteger();
}

// Here and in the next three methods the index must match the order in RecordInfoStatements. The
// texts are built anew on each call, from the user name current at that moment.
int TfrmRecordInfo::CountAllAccounts() {
  return CountOf(RecordInfoStatements(dm_.CurrentUserName)[0]);
}
int TfrmRecordInfo::CountAccountsInRegions() {
  return CountOf(RecordInfoStatements(dm_.CurrentUserName)[1]);
}
int TfrmRecordInfo::CountAllContacts() {
  return CountOf(RecordInfoStatements(dm_.CurrentUserName)[2]);
}
int TfrmRecordInfo::CountContactsInRegions() {
  return CountOf(RecordInfoStatements(dm_.CurrentUserName)[3]);
}

void TfrmRecordInfo::FillUserRegions() {
  TRelayClientDataSet& query = dm_.cdsLiveQuery;
  query.Close();
  query.SetSQL(RecordInfoStatements(dm_.CurrentUserName)[4]);
  query.Open();
  // Cleared only after Open has succeeded, so a failing statement leaves the earlier list
  // standing.
  lstRegions->clear();
  for (query.First(); !query.Eof(); query.Next()) {
    lstRegions->addItem(QString::fromStdString(query.FieldByName("Region").AsString()));
  }
}

void TfrmRecordInfo::Button2Click() {
  for (QLabel* label :
       {lblAllAccounts, lblAccountsInRegions, lblAllContacts, lblContactsInRegions}) {
    label->setText(QString::fromLatin1(kProcessing));
  }
  ShowNow();
  lblAllAccounts->setText(QString::number(CountAllAccounts()));
  ShowNow();
  {
    // The inner block ends this hourglass before the count of all contacts starts. Only the
    // statements that involve the user's regions run under one.
    HourGlass busy;
    lblAccountsInRegions->setText(QString::number(CountAccountsInRegions()));
    ShowNow();
  }
  lblAllContacts->setText(QString::number(CountAllContacts()));
  ShowNow();
  // Lives to the end of the method, so it covers the contact count by region and the region list
  // as well.
  HourGlass busy;
  lblContactsInRegions->setText(QString::number(CountContactsInRegions()));
  ShowNow();
  FillUserRegions();
}

}  // namespace dorvik
