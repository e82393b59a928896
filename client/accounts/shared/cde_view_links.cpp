/*
 * Opens modal pickers over shared datasets, builds the right-click menus that lead to them, and
 * runs the note list behind the note editor. The quotation and diary views share one path: a guard
 * holds the filter, a local data source feeds the picker's grid and navigator, and after OK the
 * filter goes before the chosen row is located. The note list swaps its dataset between its own
 * parameterised statement and a single-note one, keeping the former in kept_sql_ until the next
 * opening.
 */
#include "client/accounts/shared/cde_view_links.h"

#include <memory>

#include "client/accounts/shared/frm_note_pad.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {
constexpr char kNoNotesKey[] = "SpuriousAccount";
}  // namespace

// The filter is off while its text changes, so the dataset applies the new text once, when it is
// switched back on.
void TFilterGuard::Set(const std::string& filter) {
  dataset_.SetFiltered(false);
  dataset_.SetFilter(filter);
  dataset_.SetFiltered(true);
}

// Runs from the destructor too, where an escaping exception would end the program; hence the
// catch. A second call does no harm, so callers may remove the filter early.
void TFilterGuard::Remove() {
  try {
    dataset_.SetFiltered(false);
    dataset_.SetFilter("");
  } catch (const std::exception&) {
  }
}

bool ModuleShown(TfrmStartScreen::TModule module) {
  // kModuleCount stands for "no module" and is no index into ModuleEnabled, so it has to be
  // answered before the lookup.
  if (module == TfrmStartScreen::kModuleCount) return true;
  TfrmStartScreen* main = frmStartScreen();
  return main == nullptr || main->ModuleEnabled[module];
}

void AddViewLinks(QMenu& menu, std::initializer_list<TViewLink> links) {
  for (const TViewLink& link : links) {
    *link.action = menu.addAction(QString::fromUtf8(link.caption));
    (*link.action)->setObjectName(link.name);
  }
}

void HideDisabledLinks(std::initializer_list<TViewLink> links) {
  // Reads the action pointers that AddViewLinks filled in, so it must run after it. It sets both
  // states, so a later call brings back entries whose module is on again.
  for (const TViewLink& link : links) (*link.action)->setVisible(ModuleShown(link.module));
}

void PopUpOnRightClick(QMenu& menu, const std::vector<QWidget*>& controls) {
  for (QWidget* control : controls) {
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the connection's context object, so the connection ends with the menu and the
    // captured reference cannot dangle. The point arrives relative to the control, while popup
    // needs screen coordinates.
    QObject::connect(control, &QWidget::customContextMenuRequested, &menu,
                     [&menu, control](const QPoint& at) { menu.popup(control->mapToGlobal(at)); });
  }
}

void ViewQuotations(QWidget* owner, TdmDbiSoloDorvik& dm, const std::string& caption,
                    const std::string& filter) {
  // Declared first and so destroyed last: the picker goes, then the data source, then the filter,
  // also when an exception or a cancelled picker leaves early.
  TFilterGuard filtered(dm.cdsQuotations);
  TDataSource quotations;
  quotations.SetDataSet(&dm.cdsQuotations);
  std::unique_ptr<TForm> picker(CreateFormOfClass("TfrmViewQuotes", owner));
  picker->SetCaption(caption);
  auto* grid = picker->FindComponent<TDBGrid>("dbGrdViewOptions");
  auto* navigator = picker->FindComponent<TDBNavigator>("dbNavViewOptions");
  if (grid != nullptr) grid->SetDataSource(&quotations);
  if (navigator != nullptr) navigator->SetDataSource(&quotations);
  if (!filter.empty()) filtered.Set(filter);
  const TModalResult result = picker->ShowModal();
  if (grid != nullptr) grid->SetDataSource(nullptr);
  if (navigator != nullptr) navigator->SetDataSource(nullptr);
  if (result != mrOk) return;
  // property() gives an invalid value for an unknown name, which becomes an empty string here
  // instead of an error.
  const std::string quote_no = picker->property("QuoteNo").toString().toStdString();
  // Locate has to search the whole dataset, and the quotations window should not open on a
  // narrowed one.
  filtered.Remove();
  TCursorGuard hourglass(TCursor::crHourGlass);
  dm.cdsQuotations.Locate("QuoteNo", Variant(quote_no), 0);
  // The call takes no argument: the row just located is what carries the choice over.
  if (TfrmStartScreen* main = frmStartScreen()) main->OpenQuotationForEdit();
}

void ViewDiaryEvents(QWidget* owner, TdmDbiSoloDorvik& dm, const std::string& caption,
                     const std::string& filter) {
  TFilterGuard filtered(dm.cdsDiary);
  TDataSource diary;
  diary.SetDataSet(&dm.cdsDiary);
  std::unique_ptr<TForm> list(CreateFormOfClass("TfrmViewDiaryEvents", owner));
  list->SetCaption(caption);
  auto* grid = list->findChild<TDBGrid*>();
  auto* navigator = list->findChild<TDBNavigator*>();
  if (grid != nullptr) grid->SetDataSource(&diary);
  if (navigator != nullptr) navigator->SetDataSource(&diary);
  if (!dm.cdsDiary.Active()) dm.cdsDiary.Open();
  filtered.Set(filter);
  const TModalResult result = list->ShowModal();
  if (grid != nullptr) grid->SetDataSource(nullptr);
  if (navigator != nullptr) navigator->SetDataSource(nullptr);
  if (result != mrOk) return;
  const std::string reminder_id = list->property("ReminderID").toString().toStdString();
  // As with quotations, the filter goes before Locate; the event form then opens with the chosen
  // row current.
  filtered.Remove();
  dm.cdsDiary.Locate("ReminderID", Variant(reminder_id), 0);
  std::unique_ptr<TForm> event(CreateFormOfClass("TfrmViewDiaryEventMainProg", owner));
  event->ShowModal();
}

void ViewToDoItems(QWidget* owner, const std::string& module, const char* key_name,
                   const std::string& key) {
  std::unique_ptr<TForm> items(CreateFormOfClass("TfrmSelectToDoEvents", owner));
  items->setProperty("ModuleName", QString::fromStdString(module));
  // key_name must match the name the picker reads. Qt accepts an undeclared name as a dynamic
  // property, so a misspelling raises no error.
  items->setProperty(key_name, QString::fromStdString(key));
  if (items->ShowModal() != mrOk) return;
  std::unique_ptr<TForm> details(CreateFormOfClass("TfrmToDoPendingDetails", owner));
  details->ShowModal();
}

// ---- Note pad ---------------------------------------------------------------------------------

TNotePadList::~TNotePadList() {
  // SetSQL may raise, and a destructor must not let that out. The dataset is held by reference and
  // must outlive this list.
  try {
    RestoreStatement();
  } catch (const std::exception&) {
  }
}

void TNotePadList::Open(const std::string& key) {
  TCursorGuard wait(TCursor::crSQLWait);
  notes_.Close();
  // The list's statement must be back before the next line, because the single-note statement has
  // no key parameter to set.
  RestoreStatement();
  notes_.Params().ParamByName(key_param_).SetAsString(key);
  notes_.Open();
}

void TNotePadList::Clear() {
  TCursorGuard wait(TCursor::crSQLWait);
  notes_.Close();
  RestoreStatement();
  notes_.FetchMemos = false;
  notes_.Params().ParamByName(key_param_).SetAsString(kNoNotesKey);
  notes_.Open();
}

void TNotePadList::OpenSingle(const std::string& note_id) {
  TCursorGuard wait(TCursor::crSQLWait);
  notes_.Close();
  // Restoring first makes two calls in a row work: kept_sql_ then receives the list's statement,
  // not the previous note's.
  RestoreStatement();
  kept_sql_ = notes_.SQL();
  notes_.FetchMemos = true;
  notes_.SetSQL("Select * from " + std::string(table_) +
                " Where NotePadID = " + QuotedStr(note_id));
  notes_.Open();
}

void TNotePadList::RestoreStatement() {
  // Setting a statement closes the dataset: the list's own goes back when it is next opened.
  if (kept_sql_.empty()) return;
  notes_.SetSQL(kept_sql_);
  kept_sql_.clear();
}

void TNotePadList::Edit(QWidget* owner, TDataSource& source) {
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmNotePad", owner));
  // A form of another class under this name is still shown, only without the data source.
  if (auto* pad = dynamic_cast<TfrmNotePad*>(form.get())) pad->SetDataSource(&source);
  form->ShowModal();
  // A note left in edit state (the window closed without OK) is not kept half made.
  if (notes_.State() == dsInsert || notes_.State() == dsEdit) notes_.Cancel();
}

void TNotePadList::Reload(const std::string& key) {
  try {
    if (key.empty()) {
      Clear();
    } else {
      Open(key);
    }
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
