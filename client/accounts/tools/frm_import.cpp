/*
 * Imports accounts, contacts or price list rows from a source file into the local tables,
 * completing each row just before it is stored. Button1Click opens the target table, prepares the
 * state that the row rules need and runs the wizard. While the wizard adds rows, the table events
 * wired in SetUpControls call those rules, which fill in keys, dates and links or refuse the row.
 * The rules read ContactsForAccount, the chosen account and the account name map, so these must be
 * set before RunWizard. Outside personal mode, choosing another table first asks for a password.
 */
#include "client/accounts/tools/frm_import.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>
#include <memory>

#include "client/accounts/shared/cde_test_switch.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/record_rules.h"
#include "platform/office/import/import_wizard.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kToolCaption[] = "Dorvik Import Tool";
constexpr char kImportant[] = "IMPORTANT !!!";
constexpr char kPasswordSection[] = "ImportOptions";
constexpr char kPasswordValue[] = "PasswordHash";
// The built-in password ("Allow Loading", compared in capitals), hashed as the setting holds it.
constexpr char kBuiltInPasswordHash[] =
    "pbkdf2-sha256$20000$b3030ff0a46f5e29797566dda661f1bb$"
    "e7cc97450ef9b104f3d7ddb7837a88114e07941c7a515dd03eb1fff175d1e3f4";
constexpr std::array<const char*, 6> kSalutations = {"Mr", "Mrs", "Miss", "Ms", "Sir", "Dr"};

// Dots go first, then blanks, each in a single pass: ". Lee" becomes "Lee", but " .Lee" keeps its
// dot.
std::string DropLeadingDotsAndBlanks(std::string text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == '.') ++at;
  while (at < text.size() && text[at] == ' ') ++at;
  return text.substr(at);
}

// Takes off one dot at most, so "J." becomes "J" and an empty text stays empty.
void DropTrailingDot(std::string& text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
}

// A field the table does not have counts as empty, just like a null or blank one.
bool Empty(TDataSet& row, const char* field) {
  TField* f = row.FindField(field);
  return f == nullptr || f->IsNull() || f->AsString().empty();
}

void SetIfPresent(TDataSet& row, const char* field, const std::string& value) {
  if (TField* f = row.FindField(field)) f->SetAsString(value);
}

// Imported rows count as live rows: readers leave out those whose RecordState is not set.
void MarkLive(TDataSet& row) {
  // Only a null state is filled: a value that came with the row is kept, and a table without the
  // field is left alone.
  if (TField* state = row.FindField("RecordState"); state != nullptr && state->IsNull()) {
    state->SetAsString("");
  }
}

}  // namespace

// Splits a name into salutation, first name and last name. "Mr. John van Dam" loses "Mr", then the
// dot and blank, and splits at the first remaining blank into "John" and "van Dam". A single word
// becomes the first name, and an empty text gives three empty parts.
TSplitName SplitFullName(const std::string& full_name) {
  TSplitName split;
  std::string text = DropLeadingDotsAndBlanks(full_name);
  if (text.empty()) return split;
  // The loop needs no early exit, as at most one entry can match: in "Mrs Lee" the letters "Mr"
  // are followed by "s", so only "Mrs" passes. The comparison is case sensitive, and a salutation
  // standing alone, such as "Dr", is taken as a first name.
  for (const char* salutation : kSalutations) {
    const std::string s = salutation;
    // Only the whole word: "Dream Team" holds no "Dr".
    if (text.compare(0, s.size(), s) == 0 && text.size() > s.size() &&
        (text[s.size()] == ' ' || text[s.size()] == '.')) {
      split.salutation = s;
    }
  }
  if (!split.salutation.empty()) text = text.substr(split.salutation.size());
  text = DropLeadingDotsAndBlanks(text);
  if (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::size_t dot = text.find('.');
    // The blank takes precedence over the dot, so "Ann St.John" gives "Ann" and "St.John"; the dot
    // divides only names without a blank, such as "J.Smith".
    if (blank != std::string::npos) {
      split.first_name = text.substr(0, blank);
      split.last_name = DropLeadingDotsAndBlanks(text.substr(blank + 1));
    } else if (dot != std::string::npos) {
      split.first_name = text.substr(0, dot);
      split.last_name = DropLeadingDotsAndBlanks(text.substr(dot + 1));
    } else {
      split.first_name = text;
    }
  }
  // Needed for initials: "J. Smith" is cut at the blank, which leaves "J." as the first name.
  DropTrailingDot(split.first_name);
  DropTrailingDot(split.last_name);
  return split;
}

// ---- The window ---------------------------------------------------------------------------------

TfrmImport::TfrmImport(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmImport");
  SetCaption("Import Tool");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // The controls must exist before FormCreate, which selects a table and fills the account list.
  SetUpControls();
  FormCreate();
}

TfrmImport::~TfrmImport() {
  // Each table is closed under its own try, so one failure does not keep the others open and no
  // exception leaves the destructor, which would end the program.
  for (marl::TMarlTable* table : {&tblAccounts, &tblContacts, &tblPriceList, &tblProductGroups}) {
    try {
      table->Close();
    } catch (const std::exception&) {
    }
  }
}

void TfrmImport::SetUpControls() {
  QWidget* area = ClientArea();
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(NewControl<QLabel>(area, "lblTables",
                                       QStringLiteral("Please Select which table you want to "
                                                      "import into.")));
  cboTables = NewControl<QComboBox>(area, "cboTables");
  cboTables->addItems({"Accounts", "Contacts", "Price List"});
  // Starts with no table selected, so that the user has to make a choice unless FormCreate makes
  // one.
  cboTables->setCurrentIndex(-1);
  layout->addWidget(cboTables);
  auto* source = NewControl<QGroupBox>(area, "grpImportSource");
  source->setTitle(QStringLiteral("Import Source"));
  auto* source_layout = new QHBoxLayout(source);
  rdoGoldmine = NewControl<QRadioButton>(source, "rdoGoldmine", QStringLiteral("Goldmine"));
  rdoAct = NewControl<QRadioButton>(source, "rdoAct", QStringLiteral("Act"));
  rdoGoldmine->setChecked(true);
  source_layout->addWidget(rdoGoldmine);
  source_layout->addWidget(rdoAct);
  layout->addWidget(source);
  chkContactsForAccount = NewControl<QCheckBox>(
      area, "chkContactsForAccount", QStringLiteral("Import Contacts For Selected Account"));
  dbLckAccounts = NewControl<QComboBox>(area, "dbLckAccounts");
  layout->addWidget(chkContactsForAccount);
  layout->addWidget(dbLckAccounts);
  chkIncludeRegion =
      NewControl<QCheckBox>(area, "chkIncludeRegion", QStringLiteral("Include Region Field"));
  txtRegion = NewControl<QLineEdit>(area, "txtRegion");
  txtRegion->setText(QStringLiteral("South"));
  auto* region = new QHBoxLayout;
  region->addWidget(chkIncludeRegion);
  auto* region_label = NewControl<QLabel>(area, "lblRegion", QStringLiteral("Region"));
  region_label->setBuddy(txtRegion);
  region->addWidget(region_label);
  region->addWidget(txtRegion);
  layout->addLayout(region);
  Button1 = NewControl<TButton>(area, "Button1", "Start Wizard ...");
  Button2 = NewControl<TButton>(area, "Button2", "Close");
  Button2->SetCancel(true);
  Button2->SetModalResult(mrCancel);
  layout->addLayout(ButtonRow({Button1, Button2}));
  ShowRegion(false);
  resize(380, 300);

  // Connected only after the list is filled and its index set; otherwise those steps would already
  // run cboTablesChange and could ask for the password.
  connect(cboTables, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded([this] { cboTablesChange(); }); });
  // clicked reports user clicks but not setChecked, which is why FormCreate calls the handler
  // itself.
  connect(chkContactsForAccount, &QCheckBox::clicked, this,
          [this] { RunGuarded([this] { chkContactsForAccountClick(); }); });
  Button1->OnClick = [this] { Button1Click(); };
  // The tables are members, so these handlers stay in place over repeated runs and closing or
  // reopening a table does not require wiring them again.
  tblAccounts.BeforePost = [this](TDataSet& row) { tblAccountsBeforePost(row); };
  tblContacts.OnNewRecord = [this](TDataSet& row) { tblContactsNewRecord(row); };
  tblContacts.BeforePost = [this](TDataSet& row) { tblContactsBeforePost(row); };
  tblPriceList.BeforePost = [this](TDataSet& row) { tblPriceListBeforePost(row); };
}

void TfrmImport::ShowRegion(bool shown) {
  chkIncludeRegion->setVisible(shown);
  txtRegion->setVisible(shown);
  // The label has no member of its own and is looked up by the name given in SetUpControls; the
  // two names must stay the same.
  if (auto* label = FindComponent<QLabel>("lblRegion")) label->setVisible(shown);
}

void TfrmImport::FormCreate() {
  PasswordGiven = false;
  AccountsImported = false;
  ContactsForAccount = false;
  // Outside personal mode the window starts on contacts for one account, the choice that needs no
  // password. In personal mode nothing is preselected.
  if (!dm_.PersonalMode) {
    chkContactsForAccount->setChecked(true);
    // Without the blocker, setting the index would run cboTablesChange and ask for the password
    // while the window is being built. Since that handler is skipped, table_choice_ is set by
    // hand.
    const QSignalBlocker quiet(cboTables);
    cboTables->setCurrentIndex(cboTables->findText("Contacts"));
    table_choice_ = "Contacts";
    chkContactsForAccountClick();
  }
}

void TfrmImport::OpenLocal(marl::TMarlTable& table, const std::string& name) {
  // Closing first means that each run works on a freshly opened table, even when the same one was
  // used before.
  if (table.Active()) table.Close();
  table.SetTableName(IncludeTrailingPathDelimiter(GetMarlFolder()) + name);
  table.Open();
}

void TfrmImport::cboTablesChange() {
  const std::string chosen = cboTables->currentText().toStdString();
  if (!dm_.PersonalMode && !PasswordGiven) {
    // Undoes a refused choice. The blocker keeps the index change from calling cboTablesChange
    // again, which would bring up the password question once more.
    auto back_to_contacts = [this] {
      const QSignalBlocker quiet(cboTables);
      cboTables->setCurrentIndex(cboTables->findText("Contacts"));
      table_choice_ = "Contacts";
      ShowRegion(false);
    };
    std::string answer;
    if (!InputPasswordQuery("Import Password", "Please enter password to continue", answer)) {
      back_to_contacts();
      return;
    }
    // The answer is put in capitals before the check, so the user may type it in any mix of upper
    // and lower case.
    if (!StoredPasswordMatches(kPasswordSection, kPasswordValue, kBuiltInPasswordHash,
                               UpperCase(answer))) {
      MessageBox("This is the incorrect password", kDorvik, TMsgIcon::Information);
      back_to_contacts();
      return;
    }
    // Remembered until FormCreate runs again, so the question is not repeated for later choices in
    // this window.
    PasswordGiven = true;
  }
  // Set only once the choice is allowed. Button1Click works from this member and not from the box,
  // so a refused table is not imported into.
  table_choice_ = chosen;
  ShowRegion(chosen == "Accounts");
}

// Rebuilds the account list whichever way the box was clicked. Items show the account name and
// carry the account number as data, which Button1Click reads back.
void TfrmImport::chkContactsForAccountClick() {
  dbLckAccounts->clear();
  try {
    // A separate table object, so reading the list does not disturb tblAccounts.
    marl::TMarlTable accounts;
    OpenLocal(accounts, "Accounts");
    for (accounts.First(); !accounts.Eof(); accounts.Next()) {
      if (accounts.FieldByName("RecordState").AsString() == "Deleted Record") continue;
      dbLckAccounts->addItem(QString::fromStdString(accounts.FieldByName("AccountName").AsString()),
                             QString::fromStdString(accounts.FieldByName("AccountNo").AsString()));
    }
    dbLckAccounts->model()->sort(0);
  } catch (const std::exception&) {
    // Without the local accounts the list stays empty.
  }
  // Adding the first item to an empty box selects it, so the selection is taken back here; the
  // user has to pick the account deliberately.
  dbLckAccounts->setCurrentIndex(-1);
}

std::string TfrmImport::ImportKey(const std::string& prefix) {
  // The data module's key rule: every key greater than the last, so no pause is needed.
  return dm_.Rules().NewRecordKey(prefix);
}

TDateTime TfrmImport::ServerAdjustedNow() {
  const TDateTime now = Now();
  return dm_.Rules().ServerAdjustedNow(now);
}

// Builds the lookup from account name to account number that tblContactsBeforePost relies on. It
// is read anew for each contacts run, so accounts imported a moment ago are found, and deleted
// accounts are left out so that no contact is tied to them.
void TfrmImport::LoadAccountNames() {
  account_by_name_.clear();
  marl::TMarlTable accounts;
  OpenLocal(accounts, "Accounts");
  for (accounts.First(); !accounts.Eof(); accounts.Next()) {
    if (accounts.FieldByName("RecordState").AsString() == "Deleted Record") continue;
    account_by_name_.emplace(accounts.FieldByName("AccountName").AsString(),
                             accounts.FieldByName("AccountNo").AsString());
  }
}

// Needs the wizard_ that Button1Click has just created and set up. Only the accounts import makes
// use of the result.
bool TfrmImport::RunWizard(marl::TMarlTable& table, const std::string& key_field) {
  wizard_->SetDataSet(&table, key_field);
  return wizard_->Execute();
}

// Runs one import. The tick box decides first: when it is ticked, contacts are imported for the
// chosen account, otherwise table_choice_ names the target.
void TfrmImport::Button1Click() {
  // Cleared on each click, so a plain contacts import does not give its rows the account of an
  // earlier run.
  ContactsForAccount = false;
  // Each click gets a new wizard, so field choices made in an earlier one do not carry over; only
  // the source file name is handed on through LastSourceFile.
  delete wizard_;
  wizard_ = new TImportWizard(this);
  wizard_->SourceFileName = LastSourceFile;
  // Fields recognised as change stamps are kept out of the mapping.
  wizard_->FieldOffered = [](const std::string& field) { return !IsChangeStampField(field); };
  wizard_->Options.delimiter = ',';
  const std::string table = table_choice_;
  // Its destructor stores the file name on every way out, including the early returns and a caught
  // exception. It stands outside the try block and reads wizard_, so wizard_ must not be deleted
  // before the method ends.
  struct Remember {
    TfrmImport& window;
    ~Remember() { window.LastSourceFile = window.wizard_->SourceFileName; }
  } remember{*this};
  try {
    if (!chkContactsForAccount->isChecked() && table.empty()) {
      MessageBox("You have not yet choosen a table to import into", kToolCaption,
                 TMsgIcon::Information);
      return;
    }
    // Asked only while no accounts import has succeeded in this window. Any answer but Yes ends
    // the run before a table is opened.
    if (table == "Contacts" && !AccountsImported && !chkContactsForAccount->isChecked()) {
      if (MessageBox("IMPORTANT !!! You must make sure you import to the Accounts table before "
                     "you import the Contacts for those Accounts\rIf you do not do this then the "
                     "Account to Contact relationship will fail !!!\rAre you sure you want to "
                     "continue importing ?",
                     kImportant, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
        return;
      }
    }
    wizard_->SetCaption(kToolCaption);
    if (!chkContactsForAccount->isChecked()) {
      if (table == "Accounts") {
        OpenLocal(tblAccounts, "Accounts");
        // Set only when the wizard reports success; from then on the warning before a contacts
        // import is not shown.
        if (RunWizard(tblAccounts, "AccountNo")) AccountsImported = true;
      } else if (table == "Contacts") {
        MessageBox(
            "!!! When choosing your field mappings on Step 6,you must make sure you assign "
            "the AccountName field to the Account Name or Company Name from your source "
            "file\rIf this is not done then the Account to Contact relationship will fail "
            "!!!",
            kImportant, TMsgIcon::Information);
        OpenLocal(tblContacts, "Contacts");
        // Must precede the wizard: with an empty map tblContactsBeforePost would refuse every
        // contact.
        LoadAccountNames();
        RunWizard(tblContacts, "ContactNo");
      } else if (table == "Price List") {
        OpenLocal(tblPriceList, "Products");
        // Makes the first row that names a group read the product groups again instead of relying
        // on those of an earlier run.
        product_groups_loaded_ = false;
        RunWizard(tblPriceList, "PartNo");
      }
    } else {
      const int chosen = dbLckAccounts->currentIndex();
      // An index of -1 means that no account was picked, and number and name are then both empty.
      ChosenAccountNo = chosen >= 0 ? dbLckAccounts->itemData(chosen).toString().toStdString() : "";
      ChosenAccountName = chosen >= 0 ? dbLckAccounts->itemText(chosen).toStdString() : "";
      // Contacts of an account always go to the contacts, whichever table is chosen.
      OpenLocal(tblContacts, "Contacts");
      LoadAccountNames();
      // Set before the wizard starts, because tblContactsNewRecord reads it for each new row.
      ContactsForAccount = true;
      RunWizard(tblContacts, "ContactNo");
    }
  } catch (const std::exception&) {
    MessageBox(
        "An error has occured during the import process\rPlease re-check your "
        "selections and try again",
        kToolCaption, TMsgIcon::Information);
  }
}

// ---- Row rules
// ------------------------------------------------------------------------------------

void TfrmImport::tblAccountsBeforePost(TDataSet& row) {
  // Rows of either source are completed alike: an account without a key and master fields
  // would be one no window could open.
  const std::string account_no = ImportKey("Import");
  // Replaces any number mapped from the source file. The key is made once and kept in a variable,
  // since a second call would return a different one and MasterAccountNo below has to equal
  // AccountNo.
  row.FieldByName("AccountNo").SetAsString(account_no);
  row.FieldByName("Insert_Date").SetAsDateTime(ServerAdjustedNow());
  if (chkIncludeRegion->isChecked())
    row.FieldByName("Region").SetAsString(txtRegion->text().toStdString());
  // Each imported account is its own master: name and number are copied into the master fields and
  // it is marked as no subsidiary.
  row.FieldByName("MasterAccountYN").SetAsBoolean(true);
  row.FieldByName("SubsidaryYN").SetAsBoolean(false);
  row.FieldByName("MasterAccountName").SetAsString(row.FieldByName("AccountName").AsString());
  row.FieldByName("MasterAccountNo").SetAsString(account_no);
  MarkLive(row);
}

// Runs when a row is created, ahead of tblContactsBeforePost, so the account name put in here is
// already there when that method looks up the account.
void TfrmImport::tblContactsNewRecord(TDataSet& row) {
  row.FieldByName("ContactNo").SetAsString(ImportKey("Import"));
  row.FieldByName("Insert_Date").SetAsDateTime(ServerAdjustedNow());
  if (ContactsForAccount) {
    row.FieldByName("AccountNo").SetAsString(ChosenAccountNo);
    row.FieldByName("AccountName").SetAsString(ChosenAccountName);
  }
}

// Links the contact to its account, refuses rows that cannot be used and fills gaps in the name
// fields. Throwing ERowLeftOut here keeps the row from being stored.
void TfrmImport::tblContactsBeforePost(TDataSet& row) {
  const std::string account_name = row.FieldByName("AccountName").AsString();
  const auto account = account_by_name_.find(account_name);
  if (account == account_by_name_.end()) {
    throw ERowLeftOut("no account is named '" + account_name + "'");
  }
  // The number found by name replaces whatever the row held, so AccountName decides which account
  // the contact belongs to.
  row.FieldByName("AccountNo").SetAsString(account->second);
  // One filled name field is enough; the row is refused only when all three are empty.
  if (Empty(row, "FullName") && Empty(row, "FirstName") && Empty(row, "Surname")) {
    throw ERowLeftOut("the contact has no name");
  }
  // First name and surname from the source take precedence over the split parts, but a salutation
  // found in the full name overwrites the field. With "Mrs Ann Lee" and a FirstName of "Anne", the
  // row gets "Mrs", keeps "Anne" and takes "Lee" as Surname.
  const TSplitName split = SplitFullName(row.FieldByName("FullName").AsString());
  if (!split.salutation.empty()) SetIfPresent(row, "Salutation", split.salutation);
  if (Empty(row, "FirstName") && !split.first_name.empty()) {
    row.FieldByName("FirstName").SetAsString(split.first_name);
  }
  if (Empty(row, "Surname") && !split.last_name.empty()) {
    row.FieldByName("Surname").SetAsString(split.last_name);
  }
  // Works the other way round, after the parts are settled: "Ann" and "Lee" give the full name
  // "Ann Lee".
  if (Empty(row, "FullName")) {
    row.FieldByName("FullName")
        .SetAsString(row.FieldByName("FirstName").AsString() + " " +
                     row.FieldByName("Surname").AsString());
  }
  MarkLive(row);
}

// Unlike the other row rules this one makes no key, so PartNo stays as the row brought it.
void TfrmImport::tblPriceListBeforePost(TDataSet& row) {
  const std::string group = row.FieldByName("GroupRef").AsString();
  // In a price list row GroupRef holds the name of the group, and it is matched against GroupName
  // in the product groups, whose own GroupRef is a generated key.
  if (!group.empty()) EnsureProductGroup(group);
  row.FieldByName("Insert_Date").SetAsDateTime(ServerAdjustedNow());
  MarkLive(row);
}

// Adds the product group if it is not there yet. The known names are read once per run and then
// kept in product_groups_, so later rows do not have to search the table. Failures are swallowed,
// so a group that cannot be added does not stop the price list row.
void TfrmImport::EnsureProductGroup(const std::string& group_name) {
  try {
    if (!product_groups_loaded_) {
      OpenLocal(tblProductGroups, "ProductGroups");
      product_groups_.clear();
      for (tblProductGroups.First(); !tblProductGroups.Eof(); tblProductGroups.Next()) {
        product_groups_.insert(tblProductGroups.FieldByName("GroupName").AsString());
      }
      // Set only after the whole table has been read; if reading fails halfway, the next row
      // starts over.
      product_groups_loaded_ = true;
    }
    if (product_groups_.count(group_name) != 0) return;
    tblProductGroups.Append();
    tblProductGroups.FieldByName("GroupRef").SetAsString(ImportKey("ADMIN"));
    tblProductGroups.FieldByName("GroupName").SetAsString(group_name);
    tblProductGroups.FieldByName("Insert_Date").SetAsDateTime(ServerAdjustedNow());
    MarkLive(tblProductGroups);
    tblProductGroups.Post();
    // Noted only after Post succeeded, so a group that failed is tried again when another row
    // names it.
    product_groups_.insert(group_name);
  } catch (const std::exception&) {
    // Drops a half-made row so that the table does not stay in insert state for the next group.
    if (tblProductGroups.Active() && tblProductGroups.State() == dsInsert)
      tblProductGroups.Cancel();
  }
}

}  // namespace dorvik
