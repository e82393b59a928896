// The account window's links to the records of the current account (the "View" menu) and its
// note pad page.
#include <QApplication>

#include "client/accounts/accounts/frm_accounts.h"
#include "client/core/base/cde_captions.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/shell/frm_start_screen.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kNoteDeleteQuestion[] =
    "All the Notes corresponding to this title will be deleted\rAre you sure you want to delete "
    "this Note Pad record ?";

// A closed dataset, an empty one and a missing column all give an empty string, so callers need a
// single empty() test and never touch a field without a row behind it.
std::string Text(TDataSet& dataset, const char* field) {
  if (!dataset.Active() || dataset.IsEmpty()) return {};
  TField* f = dataset.FindField(field);
  return f != nullptr ? f->AsString() : std::string();
}

}  // namespace

void TfrmAccounts::HideDisabledModuleLinks() {
  using S = TfrmStartScreen;
  // The last value of each row ties a link to the module that decides about it. The history row
  // carries kModuleCount in that place because none of the module constants applies to it.
  HideDisabledLinks({{&Quotations1, "", "", S::modQuotations},
                     {&DiaryEvents1, "", "", S::modDiary},
                     {&ToDo1, "", "", S::modToDo},
                     {&Projects1, "", "", S::modProjects},
                     {&SmallProjects1, "", "", S::modSmallProjects},
                     {&VisitReports1, "", "", S::modVisitReport},
                     {&Opportunities1, "", "", S::modOpportunities},
                     {&SalesMeetings1, "", "", S::modSalesMeeting},
                     {&AccountHistory1, "", "", S::kModuleCount}});
}

void TfrmAccounts::ViewAccountQuotations() {
  const std::string account_no = CurrentAccountNo();
  if (account_no.empty()) return;
  // The navigation opens the quotations for this account before the window is asked for, which is
  // why ViewQuotations gets an empty last argument where the diary link passes a condition.
  dm_.Navigation().OpenQuotationsOfAccount(account_no);
  ViewQuotations(this, dm_, "Quotes for this Account", "");
}

void TfrmAccounts::ViewAccountDiaryEvents() {
  // For account A12 the condition reads AccountNo = 'A12'. The quotes make the number a text value
  // in the statement.
  ViewDiaryEvents(this, dm_, "Diary Events for this Account",
                  "AccountNo = " + QuotedStr(CurrentAccountNo()));
}

void TfrmAccounts::ViewAccountToDoItems() {
  ViewToDoItems(this, "Accounts", "AccountNo", CurrentAccountNo());
}

void TfrmAccounts::Projects1Click() {
  // Without a start screen the pointer is null and the click does nothing; the other links that go
  // through the start screen keep the same rule.
  if (TfrmStartScreen* main = frmStartScreen()) main->OpenProjects(true, false);
}

void TfrmAccounts::SmallProjects1Click() {
  if (TfrmStartScreen* main = frmStartScreen()) main->OpenSmallProjects();
}

void TfrmAccounts::VisitReports1Click() {
  // Stored before the action executes, so code that reads the setting while the screen opens finds
  // false and not a value left from an earlier start.
  TRegIniFile().WriteBool("VisitReportOptions", "StartedFromContacts", false);
  if (TfrmStartScreen* main = frmStartScreen()) main->actShowVisitReportScreen->Execute();
}

void TfrmAccounts::Opportunities1Click() {
  if (TfrmStartScreen* main = frmStartScreen()) main->actOpportunities->Execute();
}

void TfrmAccounts::SalesMeetings1Click() {
  if (TfrmStartScreen* main = frmStartScreen()) main->actSalesMeeting->Execute();
}

// The account reaches the history window through the settings and not through arguments, so both
// values have to be written before that window is shown.
void TfrmAccounts::WriteHistoryScope() {
  TRegIniFile settings;
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountNo", CurrentAccountNo());
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountName",
                       Text(dm_.cdsAccounts, "AccountName"));
}

void TfrmAccounts::ShowAccountHistory() {
  // Leaving here without an account also keeps the scope stored last time from being overwritten
  // with an empty number.
  if (CurrentAccountNo().empty()) return;
  WriteHistoryScope();
  ShowSingleInstance("TfrmAccountHistory", nullptr);
}

// ---- Note pad -----------------------------------------------------------------------------------

void TfrmAccounts::tsNotePadShow() { notes_list_.Reload(CurrentAccountNo()); }

void TfrmAccounts::OpenAccountNotes() { notes_list_.Open(CurrentAccountNo()); }

void TfrmAccounts::ClearAccountNotes() { notes_list_.Clear(); }

void TfrmAccounts::OpenSingleNote(const std::string& note_id) { notes_list_.OpenSingle(note_id); }

// The reload comes after the editor because the dataset may hold only a single note by then, as
// after a double click; it brings back the account's whole list. With no current account there is
// nothing to list and the rows stay as the editor left them.
void TfrmAccounts::EditNotePad() {
  notes_list_.Edit(this, dsNotePad);
  const std::string account_no = CurrentAccountNo();
  if (!account_no.empty()) notes_list_.Reload(account_no);
}

void TfrmAccounts::grdAccountsNotePadDblClick() {
  // The number is copied first, because opening the single note and reloading the list both
  // replace the rows it is read from.
  const std::string note_id = Text(dm_.cdsAccountsNotePad, "NotePadID");
  if (note_id.empty()) return;
  try {
    OpenSingleNote(note_id);
  } catch (const std::exception&) {
    // The list's own statement goes back at its next opening; the editor shows what is there.
  }
  EditNotePad();
  if (dm_.cdsAccountsNotePad.Active()) {
    // The reload inside EditNotePad loses the position, so the cursor is put back on the note that
    // was double-clicked.
    dm_.cdsAccountsNotePad.Locate("NotePadID", Variant(note_id), 0);
  }
}

void TfrmAccounts::dsNotePadStateChange() { dm_.ShowDataSetState(dm_.cdsAccountsNotePad); }

// Begins a note for the current account and hands it to the editor. The result is false on both
// paths, so it does not tell a caller whether a note was started.
bool TfrmAccounts::NewNote() {
  if (CurrentAccountNo().empty()) return false;
  TRelayClientDataSet& notes = dm_.cdsAccountsNotePad;
  // Insert needs an open dataset, so a closed one goes through ClearAccountNotes first. FetchMemos
  // is set before the insert as well.
  if (!notes.Active()) ClearAccountNotes();
  notes.FetchMemos = true;
  notes.Insert();
  EditNotePad();
  return false;
}

bool TfrmAccounts::DeleteNote() {
  TRelayClientDataSet& notes = dm_.cdsAccountsNotePad;
  if (notes.Active() && !notes.IsEmpty()) {
    // Only Yes deletes. No and Cancel both fall through to the reload, which runs even when there
    // was no note to ask about.
    if (MessageBox(kNoteDeleteQuestion, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) ==
        mrYes) {
      dm_.Deletions().DeleteCurrentAccountNote();
    }
  }
  notes_list_.Reload(CurrentAccountNo());
  return false;
}

}  // namespace dorvik
