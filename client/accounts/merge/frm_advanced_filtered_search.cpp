/*
 * Lets the user filter accounts, contacts and the install base, runs the filters as one query and
 * hands the rows found to a letter, an e-mail merge or a Word merge. Ticking a group loads its
 * field names from the server; CurrentSearch copies all inputs and these lists into a plain value,
 * and BuildFilteredSearchSql turns that into SQL without touching the window. The result stays
 * open in cdsSearchResults, which feeds the grid and also the merge outputs. A search therefore
 * has to succeed before an output has rows to work on.
 */
#include "client/accounts/merge/frm_advanced_filtered_search.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "client/accounts/merge/frm_mail_merge_letter.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

// Serves both as the contents of the option lists and as the check in Condition. Each entry except
// "All" goes into the SQL as the operator, exactly as written, so a new one has to be a valid SQL
// operator.
const char* const kFilterOptions[8] = {"All", "Like", "=", "<", "<=", ">", ">=", "<>"};

namespace {

constexpr char kInvalidFilter[] = "This is an invalid filter, please try again";
// The aliases A and C must exist in both forms of the From clause below. The merge outputs read
// these columns by name, so removing one breaks the CSV file, the campaign details or the e-mail
// list.
constexpr char kColumns[] =
    "C.Salutation,C.FirstName,C.Surname,C.JobTitle,C.EMail,C.FullName,A.AccountName,A.Address1,"
    "A.Address2,A.Address3,A.City,A.County,A.Postcode,A.Country,A.Switchboard,A.AccountNo,"
    "C.ContactNo,A.Region";

bool IsOffered(const std::vector<std::string>& names, const std::string& name) {
  // An exact, case-sensitive match. A column name cannot be quoted like a value, so only names
  // read from the table itself are let into the SQL.
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A filter's condition: none for "All" (every row), except that "All" contacts are the rows that
// have one. Raises for a field or option the window does not offer.
std::optional<std::string> Condition(const TFilteredSearch::Filter& filter, const char* qualifier,
                                     const std::vector<std::string>& fields,
                                     const char* all_condition) {
  // An option list without a choice gives an empty option, which is not in the table and so ends
  // here as an error.
  if (std::find(std::begin(kFilterOptions), std::end(kFilterOptions), filter.option) ==
      std::end(kFilterOptions)) {
    throw Exception("No filter option chosen");
  }
  if (filter.option == "All") {
    // For "All" the field and the text are ignored, so they may be empty.
    if (all_condition == nullptr) return std::nullopt;
    return std::string(all_condition);
  }
  if (!IsOffered(fields, filter.field)) throw Exception("No field chosen");
  // The text is sent as a quoted literal whatever the operator. Field Surname with "Like" and the
  // text mit gives C.Surname Like '%mit%'; with "=" it gives C.Surname = 'mit'. Numbers are quoted
  // too, so how '10' compares with a column is up to the server.
  const std::string value = filter.option == "Like" ? "%" + filter.text + "%" : filter.text;
  return qualifier + filter.field + " " + filter.option + " " + QuotedStr(value);
}

// An install-base filter the user left unfinished: the product group alone is searched then.
bool Unfinished(const TFilteredSearch::Filter& filter) {
  // "All" is complete by itself. Any other option needs a field and a text: a field with "=" and
  // an empty text counts as unfinished.
  return filter.option != "All" &&
         (filter.field.empty() || filter.option.empty() || filter.text.empty());
}

}  // namespace

// Builds the select list and joins, then the region limit, then the conditions. An empty result
// means that there is nothing to search for this choice of groups; a filter that cannot be used
// raises an exception instead.
std::string BuildFilteredSearchSql(const TFilteredSearch& s) {
  const bool accounts = s.accounts.included;
  const bool contacts = s.contacts.included;
  const bool install_base = s.install_base.included;
  if (!accounts && !install_base && !contacts) return {};
  // Contacts together with the install base are searched only when the accounts are included as
  // well; either of the two alone is accepted.
  if (!accounts && contacts && install_base) return {};
  const bool group_chosen = s.use_product_groups && !s.product_group.empty();

  std::string sql;
  if (!install_base) {
    sql = std::string("Select ") + kColumns + " From Contacts C " +
          (s.only_accounts_with_contacts ? " LEFT JOIN Accounts A On C.AccountNo = A.AccountNo"
                                         : " RIGHT JOIN Accounts A On C.AccountNo = A.AccountNo");
  } else {
    // Distinct works on the whole row, which includes the item's description. A contact whose
    // account has two items with the same description appears once, with different descriptions
    // twice. A Word merge then writes two letters, while the e-mail merge still sends to the
    // address once.
    sql = std::string("Select Distinct ") + kColumns +
          ",I.Description From Accounts A  Join InstallBase I on I.AccountNo = A.AccountNo Join "
          "Contacts C on C.AccountNo = A.AccountNo ";
    // Joined only when a group was picked, because the alias P is used by nothing but the group
    // condition.
    if (group_chosen) sql += " Join Products P On I.ProductNo = P.PartNo ";
  }
  if (!s.personal_mode) {
    // Outside personal mode, only accounts in a region listed for the current user are found. This
    // already opens the Where clause, which decides how the first condition below is attached.
    sql += " JOIN Regions R On R.Region = A.Region Where R.UserName = " + QuotedStr(s.user_name);
  }

  std::vector<std::string> conditions;
  auto add = [&conditions](std::optional<std::string> condition) {
    // A filter set to "All" may yield no condition and then adds nothing to the list.
    if (condition) conditions.push_back(std::move(*condition));
  };
  if (accounts) add(Condition(s.accounts, "A.", s.account_fields, nullptr));
  if (contacts) add(Condition(s.contacts, "C.", s.contact_fields, "C.ContactNo IS NOT NULL"));
  if (install_base) {
    const std::string group = "P.GroupRef = " + QuotedStr(s.product_group);
    // With product groups in use and a group picked, an unfinished install-base filter is dropped
    // and the group alone decides. A finished filter is combined with the group, so a row has to
    // meet both.
    if (s.use_product_groups && Unfinished(s.install_base)) {
      conditions.push_back(group);
    } else {
      add(Condition(s.install_base, "I.", s.install_base_fields, nullptr));
      if (group_chosen) conditions.push_back(group);
    }
  }
  // These two are added for every search, so the list of conditions is never empty.
  conditions.push_back("A.RecordState <> 'Deleted Record'");
  conditions.push_back("C.RecordState <> 'Deleted Record'");
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    // In personal mode the first condition starts the clause with WHERE; otherwise it follows the
    // R.UserName test and needs AND. All later ones get AND in both modes.
    sql += i == 0 ? (s.personal_mode ? " WHERE " : " AND ") : " AND ";
    sql += conditions[i];
  }
  return sql;
}

// ---- The window --------------------------------------------------------------------------------

TfrmAdvancedFilteredSearch::TfrmAdvancedFilteredSearch(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()), outputs_(dm_, cdsSearchResults, this) {
  // outputs_ refers to cdsSearchResults and to this window, so the merges work on the very rows
  // the grid shows and their dialogs belong to this window.
  SetName("frmAdvancedFilteredSearch");
  SetCaption("Filtered Search");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // Both datasets only show or list what the server returned, so neither is opened for editing.
  cdsSearchResults.EditMode = emReadOnly;
  cdsProductGroups.EditMode = emReadOnly;
  SetUpControls();
}

TfrmAdvancedFilteredSearch::~TfrmAdvancedFilteredSearch() {
  // The grid is a child widget and is destroyed by the base class, after this class's data source
  // and dataset members are gone. It has to let go of them first, also when the window is
  // destroyed without being closed.
  dbGrdAdvancedSearch->SetDataSource(nullptr);
}

void TfrmAdvancedFilteredSearch::SetUpControls() {
  QWidget* area = ClientArea();
  PageControl1 = NewControl<QTabWidget>(area, "PageControl1");
  tsBuildSearch = NewControl<QWidget>(PageControl1, "tsBuildSearch");
  tsSearchResults = NewControl<QWidget>(PageControl1, "tsSearchResults");
  PageControl1->addTab(tsBuildSearch, QStringLiteral("Build Search"));
  PageControl1->addTab(tsSearchResults, QStringLiteral("Search Results"));
  auto* outer = new QVBoxLayout(area);
  outer->addWidget(PageControl1);

  auto* build = new QVBoxLayout(tsBuildSearch);
  // Describes one filter group. The double pointers are the addresses of the window's own control
  // members, so the loop below can create each control and store it in its member.
  struct Group {
    const char* title;
    const char* prefix;  // of the labels' names
    QCheckBox** include;
    const char* include_name;
    const char* include_caption;
    QComboBox** fields;
    const char* fields_name;
    QComboBox** options;
    const char* options_name;
    QLineEdit** text;
    const char* text_name;
  };
  // The three groups share one layout: the include box on top, a row of labels and a row of
  // inputs. Their differences are handled in the loop by comparing g.include with a member's
  // address.
  const Group groups[] = {
      {"Search On Accounts", "Accounts", &chkAccounts, "chkAccounts", "Include Accounts In Search",
       &cboAccountFieldNames, "cboAccountFieldNames", &cboAccountSearchOptions,
       "cboAccountSearchOptions", &txtAccountsSearchText, "txtAccountsSearchText"},
      {"Search On Contacts", "Contacts", &chkContacts, "chkContacts", "Include Contacts In Search",
       &cboContactFieldNames, "cboContactFieldNames", &cboContactSearchOptions,
       "cboContactSearchOptions", &txtContactSearchText, "txtContactSearchText"},
      {"Search On Install Base", "InstallBase", &chkInstallBase, "chkInstallBase",
       "Include Install Base In Search", &cboInstallBaseFieldNames, "cboInstallBaseFieldNames",
       &cboInstallBaseSearchOption, "cboInstallBaseSearchOption", &txtInstallBaseSearchText,
       "txtInstallBaseSearchText"},
  };
  for (const Group& g : groups) {
    auto* box = NewControl<QGroupBox>(tsBuildSearch, (std::string("grp") + g.prefix).c_str());
    box->setTitle(QString::fromUtf8(g.title));
    auto* grid = new QGridLayout(box);
    *g.include = NewControl<QCheckBox>(box, g.include_name, QString::fromUtf8(g.include_caption));
    *g.fields = NewControl<QComboBox>(box, g.fields_name);
    *g.options = NewControl<QComboBox>(box, g.options_name);
    // QComboBox selects the first item added to an empty list, so the index is set back to -1
    // afterwards. Without that every filter would start on "All" with no choice made by the user.
    for (const char* option : kFilterOptions) (*g.options)->addItem(QString::fromUtf8(option));
    (*g.options)->setCurrentIndex(-1);
    *g.text = NewControl<QLineEdit>(box, g.text_name);
    const char* captions[] = {"Select From List Of Field Names", "List Of Filter Options",
                              "Filter Search Text"};
    QWidget* inputs[] = {*g.fields, *g.options, *g.text};
    grid->addWidget(*g.include, 0, 0, 1, 3);
    for (int i = 0; i < 3; ++i) {
      auto* label =
          NewControl<QLabel>(box, (std::string("lbl") + g.prefix + std::to_string(i + 1)).c_str(),
                             QString::fromUtf8(captions[i]));
      // Connects the label with its input for accessibility. The labels start disabled and are
      // switched together with the inputs by EnableGroup.
      label->setBuddy(inputs[i]);
      label->setEnabled(false);
      grid->addWidget(label, 1, i);
      grid->addWidget(inputs[i], 2, i);
    }
    build->addWidget(box);
    if (g.include == &chkAccounts) {
      chkOnlyAccountsWithContacts =
          NewControl<QCheckBox>(box, "chkOnlyAccountsWithContacts",
                                QStringLiteral("Only Include Accounts With Contacts"));
      grid->addWidget(chkOnlyAccountsWithContacts, 3, 0, 1, 3);
    } else {
      // These inputs stay off until the include box is ticked, because only its click handler
      // loads the field names.
      for (QWidget* input : inputs) input->setEnabled(false);
    }
    if (g.include == &chkInstallBase) {
      chkUseProductGroups = NewControl<QCheckBox>(box, "chkUseProductGroups",
                                                  QStringLiteral("Search Using Product Groups"));
      cboProductGroups = NewControl<QComboBox>(box, "cboProductGroups");
      cboProductGroups->setEnabled(false);
      grid->addWidget(chkUseProductGroups, 3, 0);
      grid->addWidget(cboProductGroups, 3, 1, 1, 2);
    }
    // Enter in any of the three text boxes runs the search.
    connect(*g.text, &QLineEdit::returnPressed, this, [this] { cmdRunQueryClick(); });
  }
  cmdRunQuery = NewControl<TButton>(tsBuildSearch, "cmdRunQuery", "Run Search...");
  Button1 = NewControl<TButton>(tsBuildSearch, "Button1", "Close");
  build->addLayout(ButtonRow({cmdRunQuery, Button1}));

  auto* results = new QVBoxLayout(tsSearchResults);
  dbGrdAdvancedSearch = NewControl<TDBGrid>(tsSearchResults, "dbGrdAdvancedSearch");
  results->addWidget(dbGrdAdvancedSearch);
  cmdMailMerge = NewControl<TButton>(tsSearchResults, "cmdMailMerge", "Mail Merge");
  cmdEMail = NewControl<TButton>(tsSearchResults, "cmdEMail", "EMail");
  cmdSendToWord = NewControl<TButton>(tsSearchResults, "cmdSendToWord", "Send To Word");
  cmdPrevious = NewControl<TButton>(tsSearchResults, "cmdPrevious", "Close");
  results->addLayout(ButtonRow({cmdMailMerge, cmdEMail, cmdSendToWord, cmdPrevious}));
  resize(620, 560);

  // Qt sends clicked for a user's click or a call of click(), not for setChecked. Code that ticks
  // a box with setChecked has to call the handler itself to load the field list.
  connect(chkAccounts, &QCheckBox::clicked, this, [this] { chkAccountsClick(); });
  connect(chkContacts, &QCheckBox::clicked, this, [this] { chkContactsClick(); });
  connect(chkInstallBase, &QCheckBox::clicked, this, [this] { chkInstallBaseClick(); });
  connect(chkUseProductGroups, &QCheckBox::clicked, this, [this] { chkUseProductGroupsClick(); });
  cmdRunQuery->OnClick = [this] { cmdRunQueryClick(); };
  Button1->OnClick = [this] { Close(); };
  cmdMailMerge->OnClick = [this] { cmdMailMergeClick(); };
  cmdEMail->OnClick = [this] { cmdEMailClick(); };
  cmdSendToWord->OnClick = [this] { cmdSendToWordClick(); };
  cmdPrevious->OnClick = [this] { Close(); };
}

void TfrmAdvancedFilteredSearch::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FormShow();
}

// EMailOrWordMerge must be set before the window is shown: true leaves the e-mail button usable,
// false the letter button, never both. Send To Word is on in either case.
void TfrmAdvancedFilteredSearch::FormShow() {
  CentreOnMainForm(*this);
  cmdEMail->setEnabled(EMailOrWordMerge);
  cmdMailMerge->setEnabled(!EMailOrWordMerge);
  cmdSendToWord->setEnabled(true);
}

void TfrmAdvancedFilteredSearch::DoClose(TCloseAction& action) {
  // The grid is detached before the dataset closes, so it does not react to rows disappearing
  // beneath it.
  dbGrdAdvancedSearch->SetDataSource(nullptr);
  cdsSearchResults.Close();
  cdsProductGroups.Close();
  // Set before the base class runs, so that it sees the choice: the window is freed on closing and
  // not merely hidden.
  action = TCloseAction::caFree;
  TForm::DoClose(action);
}

std::vector<std::string> TfrmAdvancedFilteredSearch::FieldNamesOf(const std::string& table) {
  // A dataset of its own on the live query's connection, so the rows held by cdsLiveQuery are left
  // alone.
  TRelayClientDataSet columns;
  columns.EditMode = emReadOnly;
  columns.SetSocket(dm_.cdsLiveQuery.Socket());
  // The query returns no rows, just the columns. The table name goes in as written; the callers
  // here pass fixed names.
  columns.SetSQL("Select * From " + table + " Where 1 = 2");
  columns.Open();
  std::vector<std::string> names;
  // The change stamps (…OU_D, …U_D) are no search fields.
  for (const TField* field : columns.Fields()) {
    // The test matches these letters anywhere in the name and is case-sensitive, so a new column
    // that contains them would be missing from the list and could not be searched.
    if (field->FieldName().find("U_D") == std::string::npos) names.push_back(field->FieldName());
  }
  // Sorted without regard to case, for the user's sake; the order has no effect on the search.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return names;
}

void TfrmAdvancedFilteredSearch::FillList(QComboBox* list, const std::vector<std::string>& names) {
  list->clear();
  for (const std::string& name : names) list->addItem(QString::fromStdString(name));
  // Leaves the list without a choice, which CurrentSearch reads as an empty field name.
  list->setCurrentIndex(-1);
}

namespace {

// The group box's labels, list, option list and text.
void EnableGroup(QCheckBox* include, bool enabled) {
  // The group box is the parent of the include box, and all widgets beneath it are switched
  // together.
  for (QWidget* child : include->parentWidget()->findChildren<QWidget*>()) {
    // The include box must stay clickable to turn the group on again, and the other three have
    // their own rules. They are recognised by object name, so renaming one in SetUpControls has to
    // be followed here.
    if (child == include || child->objectName() == "chkOnlyAccountsWithContacts" ||
        child->objectName() == "chkUseProductGroups" || child->objectName() == "cboProductGroups") {
      continue;
    }
    child->setEnabled(enabled);
  }
}

}  // namespace

void TfrmAdvancedFilteredSearch::chkAccountsClick() {
  if (chkAccounts->isChecked()) {
    // The list is kept as well as shown: CurrentSearch passes it on, and Condition accepts only
    // names found in it. Should the query fail, the exception leaves the method before the group
    // is enabled.
    account_fields_ = FieldNamesOf("Accounts");
    FillList(cboAccountFieldNames, account_fields_);
    EnableGroup(chkAccounts, true);
  } else {
    EnableGroup(chkAccounts, false);
    txtAccountsSearchText->clear();
    cboAccountSearchOptions->setCurrentIndex(-1);
    cboAccountFieldNames->setCurrentIndex(-1);
  }
}

// Unticking clears the text only. What stays in the other inputs does no harm to a search, because
// a group that is not included adds no condition. Ticking again reloads the fields and so drops
// the chosen field, while the option stays.
void TfrmAdvancedFilteredSearch::chkContactsClick() {
  if (chkContacts->isChecked()) {
    contact_fields_ = FieldNamesOf("Contacts");
    FillList(cboContactFieldNames, contact_fields_);
    EnableGroup(chkContacts, true);
  } else {
    EnableGroup(chkContacts, false);
    txtContactSearchText->clear();
  }
}

// Unticking keeps the option and the text for the next time; BuildFilteredSearchSql ignores them,
// and the product group with them, while the box is off.
void TfrmAdvancedFilteredSearch::chkInstallBaseClick() {
  if (chkInstallBase->isChecked()) {
    install_base_fields_ = FieldNamesOf("InstallBase");
    FillList(cboInstallBaseFieldNames, install_base_fields_);
    EnableGroup(chkInstallBase, true);
  } else {
    EnableGroup(chkInstallBase, false);
  }
}

void TfrmAdvancedFilteredSearch::chkUseProductGroupsClick() {
  if (chkUseProductGroups->isChecked()) {
    cboProductGroups->clear();
    // The groups are read again at each tick, so the earlier result is closed before the new query
    // is set.
    cdsProductGroups.Close();
    cdsProductGroups.SetSocket(dm_.cdsLiveQuery.Socket());
    cdsProductGroups.SetSQL("Select Distinct GroupName from ProductGroups");
    cdsProductGroups.Open();
    for (cdsProductGroups.First(); !cdsProductGroups.Eof(); cdsProductGroups.Next()) {
      cboProductGroups->addItem(QString::fromStdString(cdsProductGroups.Fields()[0].AsString()));
    }
    cboProductGroups->setCurrentIndex(-1);
    // Enabled only once the list has been filled; an error in the query leaves it off.
    cboProductGroups->setEnabled(true);
  } else {
    cboProductGroups->setCurrentIndex(-1);
    cboProductGroups->setEnabled(false);
  }
}

// Reads the controls whatever their enabled state; the included flag decides what counts. The
// result holds copies only, so building the SQL depends on nothing in the window.
TFilteredSearch TfrmAdvancedFilteredSearch::CurrentSearch() const {
  auto read = [](QCheckBox* include, QComboBox* fields, QComboBox* options, QLineEdit* text) {
    TFilteredSearch::Filter filter;
    filter.included = include->isChecked();
    // Without a choice the current index is -1 and the name is passed on as empty, which the SQL
    // builder can recognise.
    filter.field = fields->currentIndex() < 0 ? std::string() : fields->currentText().toStdString();
    filter.option =
        options->currentIndex() < 0 ? std::string() : options->currentText().toStdString();
    filter.text = text->text().toStdString();
    return filter;
  };
  TFilteredSearch search;
  search.accounts =
      read(chkAccounts, cboAccountFieldNames, cboAccountSearchOptions, txtAccountsSearchText);
  search.contacts =
      read(chkContacts, cboContactFieldNames, cboContactSearchOptions, txtContactSearchText);
  search.install_base = read(chkInstallBase, cboInstallBaseFieldNames, cboInstallBaseSearchOption,
                             txtInstallBaseSearchText);
  search.only_accounts_with_contacts = chkOnlyAccountsWithContacts->isChecked();
  search.use_product_groups = chkUseProductGroups->isChecked();
  search.product_group = cboProductGroups->currentIndex() < 0
                             ? std::string()
                             : cboProductGroups->currentText().toStdString();
  // These are the lists the user chose from, so a field picked in the window passes the check in
  // Condition.
  search.account_fields = account_fields_;
  search.contact_fields = contact_fields_;
  search.install_base_fields = install_base_fields_;
  search.personal_mode = dm_.PersonalMode;
  search.user_name = dm_.CurrentUserName;
  return search;
}

// Returns true only when a result is open and shown. With no searchable choice of groups it
// returns false without a message.
bool TfrmAdvancedFilteredSearch::cmdRunQueryClick() {
  try {
    // The SQL is built before anything is detached, so an unusable filter leaves the previous
    // result in the grid.
    const std::string sql = BuildFilteredSearchSql(CurrentSearch());
    if (sql.empty()) return false;
    // From here on the old result is gone. If the new query fails to open, the grid stays without
    // a data source and the page is not changed.
    dbGrdAdvancedSearch->SetDataSource(nullptr);
    cdsSearchResults.Close();
    cdsSearchResults.SetSocket(dm_.cdsLiveQuery.Socket());
    cdsSearchResults.SetSQL(sql);
    cdsSearchResults.Open();
    dsSearchResults.SetDataSet(&cdsSearchResults);
    dbGrdAdvancedSearch->SetDataSource(&dsSearchResults);
    PageControl1->setCurrentWidget(tsSearchResults);
    return true;
  } catch (const std::exception&) {
    // The same message covers a bad filter and an error reported while the query is opened.
    ShowMessage(kInvalidFilter);
    return false;
  }
}

void TfrmAdvancedFilteredSearch::cmdMailMergeClick() {
  if (!GridBound()) return;
  // Owned by this window until it goes: each click makes a letter of its own.
  TForm* form = CreateFormOfClass("TfrmMailMergeLetter", this);
  // The registry creates by name and returns the base class, so the type is checked here. The cast
  // gives null both for no form and for one of another class.
  auto* letter = dynamic_cast<TfrmMailMergeLetter*>(form);
  if (letter == nullptr) throw Exception("Class TfrmMailMergeLetter not found");
  // The letter gets the search result itself and not a copy, so this dataset must stay open while
  // the letter uses it.
  letter->PrintSearchLetter(GetReportTemplatesFolder() + "FilteredMailMerge2.rtm", LetterFile,
                            cdsSearchResults);
}

void TfrmAdvancedFilteredSearch::cmdEMailClick() {
  if (!cdsSearchResults.Active() || cdsSearchResults.IsEmpty()) return;
  // The rows are copied first, because the e-mail merge handles events and shows dialogs between
  // reading the addresses and sending. Duplicates are left in, as RunEMailMerge removes them.
  std::vector<TMergeRecipient> recipients;
  TDataSet& rows = cdsSearchResults;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    recipients.push_back({rows.FieldByName("ContactNo").AsString(),
                          rows.FieldByName("FullName").AsString(),
                          rows.FieldByName("EMail").AsString()});
  }
  // Set before each run; an empty LetterFile means a message without an attachment.
  outputs_.Attachment = LetterFile;
  outputs_.RunEMailMerge(recipients);
}

void TfrmAdvancedFilteredSearch::cmdSendToWordClick() {
  const std::string template_path = MailMergeTemplatePath();
  std::error_code error;
  // Comes before the test for rows, so a missing template is reported even when no search has been
  // run.
  if (!std::filesystem::is_regular_file(template_path, error)) {
    MessageBox(kMailMergeTemplateMissing, kDorvik, TMsgIcon::Information);
    return;
  }
  if (!cdsSearchResults.Active() || cdsSearchResults.IsEmpty()) return;
  TApplication::ProcessMessages();
  // The campaign is recorded before any letter is made. False means that the user cancelled the
  // name or chose to stop after a failure, and then no file is written.
  if (!outputs_.RecordWordCampaign()) return;
  outputs_.RunWordMerge(template_path, "Error Creating Word Export");
}

}  // namespace dorvik
