/*
 * Shows one to-do item together with the details of its account and contact, as a dialog for
 * dealing with a pending item and as one for looking at a past item, plus a small prompt for a
 * note. Both dialogs share a view that lays out the fields and then binds them to the item and to
 * the data module's accounts and contacts, which it first moves to the item's account. Showing an
 * item therefore changes the current account and the open contacts for the rest of the program.
 * The pending dialog binds only when first shown, so its caller can hand it another dataset before
 * that, and it holds the pending timer stopped until it closes. On OK it writes the outcome to the
 * item, reloads the dataset and has the pending items refreshed.
 */
#include "client/diary/intray/frm_todo_pending_details.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/data/periodic_checks.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/rtl/clock.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kNoLocalContact[] =
    "There are no current details held locally for this Contact\rIt could be that this Contact "
    "is not in your allocated Regions\rYou may find that you have a few missing Contacts details "
    "on the screen";
constexpr char kNoActionTaken[] =
    "You have not selected to mark this as completed or declined\rYou must select an option from "
    "the Action Taken section";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// Takes two grid columns: the label goes into `column` and the text into the next one. With a null
// label the first cell stays empty, so the text still lines up with the labelled rows. The text
// can be selected with the mouse for copying.
TDBText* AddText(QWidget* parent, QGridLayout* grid, int row, int column, const char* label,
                 const char* name) {
  auto* text = NewControl<TDBText>(parent, name);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (label != nullptr) grid->addWidget(new QLabel(QString::fromUtf8(label), parent), row, column);
  grid->addWidget(text, row, column + 1);
  return text;
}

void Bind(TDBText* text, TDataSource* source, const char* field) {
  text->SetDataSource(source);
  text->SetDataField(field);
}

}  // namespace

// ---- The shared view ---------------------------------------------------------------------------

TToDoDetailsView::TToDoDetailsView(QWidget* owner, TRelayClientDataSet& item, bool with_short_note)
    : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsItem.SetDataSet(&item);
  QWidget* area = ClientArea();
  column_ = new QVBoxLayout(area);
  txtAccountName = NewControl<TDBText>(area, "txtAccountName");
  QFont bold = txtAccountName->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  txtAccountName->setFont(bold);
  txtAccountName->setAlignment(Qt::AlignCenter);
  column_->addWidget(txtAccountName);

  auto* item_grid = new QGridLayout;
  int row = 0;
  // Two pairs share a grid row, so only the second call of each advances it: date and entered-by
  // take row 0, contact and priority row 1, reference row 2 and the short note, where wanted, row
  // 3.
  txtRequiredDate = AddText(area, item_grid, row, 0, "Required By/On", "txtRequiredDate");
  txtEnteredBy = AddText(area, item_grid, row++, 2, "Entered By", "txtEnteredBy");
  txtContactName = AddText(area, item_grid, row, 0, "Contact", "txtContactName");
  txtPriority = AddText(area, item_grid, row++, 2, "Priority", "txtPriority");
  txtReference = AddText(area, item_grid, row++, 0, "Reference", "txtReference");
  // Without the note txtShortNote is not created, which is why BindDetailFields tests it for null.
  if (with_short_note)
    txtShortNote = AddText(area, item_grid, row++, 0, "Short Note", "txtShortNote");
  item_grid->setColumnStretch(1, 1);
  item_grid->setColumnStretch(3, 1);
  column_->addLayout(item_grid);
  column_->addWidget(new QLabel(QStringLiteral("Notes"), area));
  memNotes = NewBoundMemo(area, "memNotes", &dsItem, "Notes");
  memNotes->setMinimumHeight(70);
  column_->addWidget(memNotes);

  auto* people = new QGridLayout;
  row = 0;
  txtAddress1 = AddText(area, people, row++, 0, nullptr, "txtAddress1");
  txtAddress2 = AddText(area, people, row++, 0, nullptr, "txtAddress2");
  txtCity = AddText(area, people, row++, 0, nullptr, "txtCity");
  txtPostcode = AddText(area, people, row++, 0, nullptr, "txtPostcode");
  txtIntSalesMan = AddText(area, people, row++, 0, "Internal Sales Manager", "txtIntSalesMan");
  txtDorvik = AddText(area, people, row++, 0, "Dorvik", "txtDorvik");
  txtTechContact = AddText(area, people, row++, 0, "Technical Contact", "txtTechContact");
  txtGlobalDorvik = AddText(area, people, row++, 0, "Global Dorvik", "txtGlobalDorvik");
  // Back to the top for the right half: the six contact fields use columns 2 and 3 beside the
  // eight account fields in columns 0 and 1.
  row = 0;
  txtEmail = AddText(area, people, row++, 2, "E-mail", "txtEmail");
  txtConSwitchboard = AddText(area, people, row++, 2, "Switchboard", "txtConSwitchboard");
  txtConDirect = AddText(area, people, row++, 2, "Direct", "txtConDirect");
  txtConMobile = AddText(area, people, row++, 2, "Mobile", "txtConMobile");
  txtConHome = AddText(area, people, row++, 2, "Home", "txtConHome");
  txtConJobTitle = AddText(area, people, row++, 2, "Job Title", "txtConJobTitle");
  people->setColumnStretch(1, 1);
  people->setColumnStretch(3, 1);
  column_->addLayout(people);
}

// Needs the item's dataset open on the wanted row, because the account and contact numbers are
// read from it once. The account and contact texts follow the data module's current rows, not the
// item, so moving the item later would not bring them along.
void TToDoDetailsView::BindDetailFields() {
  Bind(txtAccountName, &dsItem, "AccountName");
  Bind(txtRequiredDate, &dsItem, "DateEntered");
  Bind(txtEnteredBy, &dsItem, "CreatedBy");
  Bind(txtContactName, &dsItem, "ContactName");
  Bind(txtPriority, &dsItem, "PriorityUnit");
  Bind(txtReference, &dsItem, "Reference");
  if (txtShortNote != nullptr) Bind(txtShortNote, &dsItem, "ShortNote");

  TDataSet& item = *dsItem.DataSet();
  const std::string account_no = item.FieldByName("AccountNo").AsString();
  // The address fields show the current row of dsAccounts, so that row has to be the item's
  // account. The contacts are opened for the same account below, before the search for the item's
  // contact.
  dm_.Navigation().GotoAccount(account_no);
  const struct {
    TDBText* text;
    const char* field;
  } account[] = {{txtAddress1, "Address1"},
                 {txtAddress2, "Address2"},
                 {txtCity, "City"},
                 {txtPostcode, "Postcode"},
                 {txtIntSalesMan, "IntSalesContactName"},
                 {txtDorvik, "DorvikName"},
                 {txtTechContact, "TechSupportContactName"},
                 {txtGlobalDorvik, "GlobalDorvikName"}};
  for (const auto& a : account) Bind(a.text, &dm_.dsAccounts, a.field);
  dm_.Navigation().OpenContactsOfAccount(account_no);

  const std::string contact_no = item.FieldByName("ContactNo").AsString();
  // Locate is tried only on an open dataset. When the contact is not found, the contact texts stay
  // unbound; bound anyway, they would show whichever contact happens to be current. The account
  // part is already bound and the dialog goes on.
  if (!dm_.cdsContacts.Active() || !dm_.cdsContacts.Locate("ContactNo", Variant(contact_no), 0)) {
    Inform(kNoLocalContact);
    return;
  }
  const struct {
    TDBText* text;
    const char* field;
  } contact[] = {{txtEmail, "EMail"},          {txtConSwitchboard, "SwitchBoard"},
                 {txtConDirect, "DirectDial"}, {txtConMobile, "Mobile"},
                 {txtConHome, "Home"},         {txtConJobTitle, "JobTitle"}};
  for (const auto& c : contact) Bind(c.text, &dm_.dsContacts, c.field);
}

// ---- TfrmToDoPendingDetails --------------------------------------------------------------------

TfrmToDoPendingDetails::TfrmToDoPendingDetails(QWidget* owner)
    : TToDoDetailsView(owner, dmDbiSoloDorvik()->cdsToDo, false),
      item_(&dmDbiSoloDorvik()->cdsToDo) {
  SetName("frmToDoPendingDetails");
  SetCaption("Pending Details");
  QWidget* area = ClientArea();
  auto* action = NewControl<QGroupBox>(area, "grpActionTaken", QStringLiteral("Action Taken"));
  auto* choices = new QHBoxLayout(action);
  rdoCompleted = NewControl<QRadioButton>(action, "rdoCompleted", QStringLiteral("Completed"));
  rdoDeclined = NewControl<QRadioButton>(action, "rdoDeclined", QStringLiteral("Declined"));
  rdoEditItem = NewControl<QRadioButton>(action, "rdoEditItem", QStringLiteral("Edit Item"));
  chkShortNote = NewControl<QCheckBox>(action, "chkShortNote", QStringLiteral("Add Note"));
  for (QWidget* w : {static_cast<QWidget*>(rdoCompleted), static_cast<QWidget*>(rdoDeclined),
                     static_cast<QWidget*>(rdoEditItem), static_cast<QWidget*>(chkShortNote)}) {
    choices->addWidget(w);
  }
  Column()->addWidget(action);
  Column()->addLayout(AddOkCancel(area, cmdOK, cmdCancel));
  cmdOK->OnClick = [this] { cmdOkClick(); };
  setProperty("HelpContext", 7050);
  resize(520, 520);
  TdmDbiSoloDorvik& dm = dm_;
  // The former state is kept rather than assumed. If a window such as the In Tray has already
  // stopped the timer, false is stored here and false is put back, so the timer stays stopped for
  // that window.
  pending_timer_was_enabled_ = dm.PendingTimer.Enabled();
  dm.PendingTimer.SetEnabled(false);
  // Binding waits for the first showing so that it reads the dataset the caller finally chose. The
  // flag prevents a second showing from moving the account again or repeating the message about a
  // missing contact.
  OnShow = [this] {
    if (bound_) return;
    bound_ = true;
    BindDetailFields();
  };
}

// Covers a dialog destroyed without having gone through DoClose; after a normal close this does
// nothing.
TfrmToDoPendingDetails::~TfrmToDoPendingDetails() { RestoreTimer(); }

// Call this before the first showing, since the account and contact are looked up from the item
// then. Only a pointer is kept, so the dataset must outlive the dialog. item_ and dsItem have to
// change together, or OK would write to another dataset than the one displayed.
void TfrmToDoPendingDetails::SetItemDataSet(TRelayClientDataSet& item) {
  item_ = &item;
  // Through no dataset, so that the bound controls let go of the fields they read.
  dsItem.SetDataSet(nullptr);
  dsItem.SetDataSet(&item);
}

// Acts once, so that the destructor does not overwrite a timer state set after the close. The
// address comparison skips the work when the data module is gone or is another one; it does not
// read through dm_.
void TfrmToDoPendingDetails::RestoreTimer() {
  if (timer_restored_ || dmDbiSoloDorvik() != &dm_) return;
  timer_restored_ = true;
  dm_.PendingTimer.SetEnabled(pending_timer_was_enabled_);
}

// The timer is restored on closing and does not wait for the destructor, because the object may
// live on after its window has closed.
void TfrmToDoPendingDetails::DoClose(TCloseAction& action) {
  RestoreTimer();
  TForm::DoClose(action);
}

// Requires one of the three choices. Completed and Declined go straight to the writing; Edit Item
// first runs the edit form and goes on only after its OK. Setting mrNone before a return keeps
// this dialog open.
void TfrmToDoPendingDetails::cmdOkClick() {
  if (rdoEditItem->isChecked()) {
    std::unique_ptr<TForm> edit(CreateFormOfClass("TfrmToDoItemEdit", this));
    // A form that implements TToDoItemDetails is given this dialog's dataset, so both work on the
    // same item even when it is not cdsToDo.
    if (auto* on_item = dynamic_cast<TToDoItemDetails*>(edit.get())) {
      on_item->SetItemDataSet(*item_);
    }
    if (edit->ShowModal() != mrOk) {
      SetModalResult(mrNone);
      return;
    }
  } else if (!rdoCompleted->isChecked() && !rdoDeclined->isChecked()) {
    Inform(kNoActionTaken);
    SetModalResult(mrNone);
    return;
  }
  std::string note;
  if (chkShortNote->isChecked()) {
    std::unique_ptr<TfrmToDoShortNote> ask(new TfrmToDoShortNote(this));
    // Leaving the prompt without OK does not stop the operation: the note stays empty and the
    // item's ShortNote is left as it was.
    if (ask->ShowModal() == mrOk) note = ask->txtShortNote->text().toStdString();
  }
  TRelayClientDataSet& todo = *item_;
  // The dataset may already be in edit or insert state, for example through a bound control, and
  // Edit is called only when it is not.
  if (todo.State() != dsEdit && todo.State() != dsInsert) todo.Edit();
  // The choices exclude each other, so at most one of the two fields becomes true; after Edit Item
  // both are written as false.
  todo.FieldByName("Completed").SetAsBoolean(rdoCompleted->isChecked());
  todo.FieldByName("Declined").SetAsBoolean(rdoDeclined->isChecked());
  if (!note.empty()) todo.FieldByName("ShortNote").SetAsString(note);
  // The whole part of a date-time is the day: 45000.75 becomes 45000, which stores midnight.
  todo.FieldByName("DorCDate").SetAsDateTime(std::floor(Today()));
  todo.Post();
  // Reopening loads the rows afresh after the post. The current row may then be a different one,
  // so nothing after this should rely on still being on the item.
  todo.Close();
  todo.Open();
  dm_.Checks().RefreshPendingToDos();
}

// ---- TfrmPendingHistoryDetail ------------------------------------------------------------------

TfrmPendingHistoryDetail::TfrmPendingHistoryDetail(QWidget* owner)
    : TToDoDetailsView(owner, dmDbiSoloDorvik()->cdsPendingHistory, true) {
  SetName("frmPendingHistoryDetail");
  SetCaption("History Details");
  cmdClose = NewControl<TButton>(ClientArea(), "cmdClose", "Close");
  // As both default and cancel button it answers Enter as well as Esc.
  cmdClose->SetDefault(true);
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrOk);
  cmdClose->SetIconName("window-close");
  Column()->addLayout(ButtonRow({cmdClose}));
  resize(520, 480);
  BindDetailFields();
}

// ---- TfrmToDoShortNote -------------------------------------------------------------------------

TfrmToDoShortNote::TfrmToDoShortNote(QWidget* owner) : TForm(owner) {
  SetName("frmToDoShortNote");
  SetCaption("");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  auto* column = new QVBoxLayout(ClientArea());
  auto* label = NewControl<QLabel>(ClientArea(), "lblShortNote",
                                   QStringLiteral("Short Note (Max 250 Characters)"));
  txtShortNote = NewControl<QLineEdit>(ClientArea(), "txtShortNote");
  // Keeps to the limit named in the label; Qt cuts off longer input, pasted text included.
  txtShortNote->setMaxLength(250);
  label->setBuddy(txtShortNote);
  column->addWidget(label);
  column->addWidget(txtShortNote);
  cmdOK = NewControl<TButton>(ClientArea(), "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdOK->SetIconName("dialog-ok");
  column->addLayout(ButtonRow({cmdOK}));
  resize(420, 110);
  if (owner != nullptr) {
    if (auto* form = qobject_cast<TForm*>(owner)) {
      // Centres the prompt on the owning form, which needs the size set just above. For an owner
      // at 100,100 measuring 520 by 520 the centre is 359,359; the prompt's own centre at 420 by
      // 110 is 209,54, so it moves to 150,305. An owner that is not a TForm leaves the position
      // alone.
      move(form->geometry().center() - rect().center());
    }
  }
}

}  // namespace dorvik
