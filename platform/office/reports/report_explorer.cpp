/*
 * Runs a window in which the user manages report templates held in two datasets. Buttons and list
 * signals only collect a name and call the rule methods, which check it, move a dataset to the
 * right row, change it and call Refresh to rebuild the tree and the list. Two pieces of state are
 * shared: folder_id_, which decides what is listed and where names are looked up, and the item
 * dataset's current row, which must be placed before its fields are read or written. Preview and
 * designer both go through LoadReport, which fills the one shared report_, and the designer saves
 * back through SaveTemplate.
 */
#include "platform/office/reports/report_explorer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMetaObject>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Differs from both fixed folders (0 and -1), so a lookup that finds nothing cannot be taken for
// one of them.
constexpr int kNoFolder = -2;
// Tree items carry their folder's id here, since folders under different parents may share a name.
constexpr int kIdRole = Qt::UserRole;

// Puts the item dataset back on its row after a search moved it (a list being read must not
// leave another row current under the caller).
class KeepRow {
 public:
  // A closed or empty dataset gives no bookmark, and the destructor then does nothing.
  explicit KeepRow(TDataSet& dataset) : dataset_(dataset) {
    if (dataset_.Active() && !dataset_.IsEmpty()) mark_ = dataset_.GetBookmark();
  }
  // Nothing may be thrown from here: a destructor is noexcept by default, so an escaping exception
  // would end the program.
  ~KeepRow() {
    try {
      if (!mark_.empty() && dataset_.Active() && dataset_.BookmarkValid(mark_)) {
        dataset_.GotoBookmark(mark_);
      }
    } catch (const std::exception&) {
      // The row went meanwhile: the dataset stays where it is.
    }
  }

 private:
  TDataSet& dataset_;
  TBookmark mark_;
};

// Folder and report lookups both compare through this, so duplicate checks and searches agree on
// what counts as the same name.
bool SameName(const std::string& a, const std::string& b) { return SameText(a, b); }

}  // namespace

// Neither dataset is read here; the lists stay empty until Execute or another method calls
// Refresh. The caption comes from options_, because `options` has already been moved from.
TReportExplorer::TReportExplorer(TReport& report, TDataSet& folders, TDataSet& items,
                                 TReportExplorerOptions options, QWidget* owner)
    : TForm(owner),
      report_(report),
      folders_(folders),
      items_(items),
      options_(std::move(options)) {
  SetName("ppExplorer");
  SetCaption(options_.caption);
  SetUpControls();
  resize(600, 400);
  move(100, 50);
}

TReportExplorer::~TReportExplorer() = default;

void TReportExplorer::SetUpControls() {
  QWidget* area = ClientArea();
  auto* split = new QSplitter(Qt::Horizontal, area);
  tv_folders_ = NewControl<QTreeWidget>(split, "tvFolders");
  tv_folders_->setHeaderHidden(true);
  lv_reports_ = NewControl<QTreeWidget>(split, "lvReports");
  lv_reports_->setHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")});
  lv_reports_->setRootIsDecorated(false);
  split->setStretchFactor(1, 2);

  auto* cmd_new_folder = NewControl<TButton>(area, "cmdNewFolder", "New Folder");
  auto* cmd_new_report = NewControl<TButton>(area, "cmdNewReport", "New Report");
  auto* cmd_rename = NewControl<TButton>(area, "cmdRename", "Rename");
  auto* cmd_delete = NewControl<TButton>(area, "cmdDelete", "Delete");
  auto* cmd_restore = NewControl<TButton>(area, "cmdRestore", "Restore");
  auto* cmd_empty = NewControl<TButton>(area, "cmdEmptyRecycleBin", "Empty Recycle Bin");
  auto* cmd_open = NewControl<TButton>(area, "cmdOpen", "Preview");
  auto* cmd_design = NewControl<TButton>(area, "cmdDesign", "Design");
  auto* cmd_close = NewControl<TButton>(area, "cmdClose", "Close");
  cmd_close->SetCancel(true);
  cmd_close->SetModalResult(mrOk);

  auto* buttons = new QHBoxLayout;
  for (TButton* button : {cmd_new_folder, cmd_new_report, cmd_rename, cmd_delete, cmd_restore,
                          cmd_empty, cmd_open, cmd_design}) {
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  buttons->addWidget(cmd_close);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);

  // False when the user cancels or leaves only blanks. `value` keeps the text as typed, so the
  // handlers trim it again. They copy this lambda because they run after this function has
  // returned.
  auto ask = [](const char* caption, const char* prompt, std::string& value) {
    return InputQuery(caption, prompt, value) && !Trim(value).empty();
  };
  cmd_new_folder->OnClick = [this, ask] {
    std::string name;
    if (ask("New Folder", "Folder name:", name)) NewFolder(Trim(name));
  };
  cmd_new_report->OnClick = [this, ask] {
    std::string name;
    if (ask("New Report", "Report name:", name)) NewReport(Trim(name));
  };
  cmd_rename->OnClick = [this, ask] {
    const std::string report = SelectedReport();
    // With no current report the command falls on the current folder, and its name is offered for
    // editing. Delete makes the same choice.
    std::string name = report.empty() ? CurrentFolderName() : report;
    if (!ask("Rename", "New name:", name)) return;
    if (report.empty()) {
      RenameFolder(Trim(name));
    } else {
      RenameReport(report, Trim(name));
    }
  };
  cmd_delete->OnClick = [this] {
    const std::string report = SelectedReport();
    if (report.empty()) {
      DeleteFolder();
    } else {
      DeleteReport(report);
    }
  };
  cmd_restore->OnClick = [this] {
    const std::string report = SelectedReport();
    if (!report.empty()) RestoreReport(report);
  };
  cmd_empty->OnClick = [this] { EmptyRecycleBin(); };
  cmd_open->OnClick = [this] {
    const std::string report = SelectedReport();
    if (!report.empty()) OpenReport(report);
  };
  cmd_design->OnClick = [this] {
    const std::string report = SelectedReport();
    if (!report.empty()) DesignReport(report);
  };
  connect(tv_folders_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
            // Refresh clears and refills the tree, which emits this signal too; filling_ keeps
            // that from starting another selection.
            if (filling_ || item == nullptr) return;
            // The tree is filled again on the way: not inside its own signal.
            const int id = item->data(0, kIdRole).toInt();
            QMetaObject::invokeMethod(
                this, [this, id] { SelectFolder(id); }, Qt::QueuedConnection);
          });
  connect(lv_reports_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    // In the recycle bin a double click does nothing, whereas calling OpenReport would bring up
    // LoadReport's refusal.
    if (item != nullptr && folder_id_ != kRecycleBin) {
      OpenReport(item->text(0).toStdString());
    }
  });
}

// Looking up the fields before the window is shown makes a missing one fail here rather than in
// the middle of an edit. Template is not among them, since a caller with locate_template may keep
// it out of the list dataset.
bool TReportExplorer::Execute() {
  error_text_.clear();
  try {
    if (!folders_.Active()) folders_.Open();
    if (!items_.Active()) items_.Open();
    for (const char* field : {"FolderId", "Name", "ParentId"}) folders_.FieldByName(field);
    for (const char* field :
         {"ItemId", "FolderId", "Name", "Size", "ItemType", "Modified", "Deleted"}) {
      items_.FieldByName(field);
    }
  } catch (const std::exception& error) {
    error_text_ = error.what();
    return false;
  }
  folder_id_ = kAllFolders;
  Refresh();
  ShowModal();
  return true;
}

// Closing the window without a button leaves no modal result, so it is given the one the Close
// button has, before the base class handles the close.
void TReportExplorer::DoClose(TCloseAction& action) {
  if (ModalResult() == mrNone) SetModalResult(mrOk);
  TForm::DoClose(action);
}

// The result is false in every case, so a rule can show its message and fail in one return
// statement.
bool TReportExplorer::Refuse(const std::string& message) {
  MessageBox(message, options_.caption, TMsgIcon::Warning);
  return false;
}

// Exceptions from `change` end here as a message and false. A half-made edit is cancelled before
// Refresh, which walks the rows again. When `change` itself returns false, the lists are still
// refreshed but nothing is shown.
bool TReportExplorer::Change(TDataSet& dataset, const std::function<bool()>& change) {
  bool done = false;
  try {
    done = change();
  } catch (const std::exception& error) {
    if (dataset.State() != dsBrowse) dataset.Cancel();
    Refresh();
    return Refuse(error.what());
  }
  Refresh();
  return done;
}

// The blank test trims first, but the length is that of the string as passed, in bytes: 60 pass,
// 61 do not.
bool TReportExplorer::CheckName(const std::string& name) {
  return !Trim(name).empty() && name.size() <= 60;
}

// ---- Folders -----------------------------------------------------------------------------

std::vector<TReportExplorer::FolderRow> TReportExplorer::Folders() const {
  // The rows are copied out and the dataset goes back to its row on return, so callers can loop
  // over the result while they move the dataset. A closed dataset gives an empty list. Each call
  // reads the whole table again.
  std::vector<FolderRow> rows;
  if (!folders_.Active()) return rows;
  KeepRow keep(folders_);
  for (folders_.First(); !folders_.Eof(); folders_.Next()) {
    rows.push_back({folders_.FieldByName("FolderId").AsInteger(),
                    folders_.FieldByName("Name").AsString(),
                    folders_.FieldByName("ParentId").AsInteger()});
  }
  return rows;
}

bool TReportExplorer::HasFolder(int folder_id) const {
  // The two fixed folders have no row in the table, so they are answered before it is read.
  if (folder_id == kAllFolders || folder_id == kRecycleBin) return true;
  const std::vector<FolderRow> rows = Folders();
  return std::any_of(rows.begin(), rows.end(),
                     [folder_id](const FolderRow& row) { return row.id == folder_id; });
}

// Empty when the current folder's row is no longer in the table.
std::string TReportExplorer::CurrentFolderName() const {
  if (folder_id_ == kAllFolders) return "All Folders";
  if (folder_id_ == kRecycleBin) return "Recycle Bin";
  for (const FolderRow& row : Folders()) {
    if (row.id == folder_id_) return row.name;
  }
  return {};
}

// Tree clicks arrive here through a queued call, so the folder may have gone since the click; the
// current folder then stays as it was.
bool TReportExplorer::SelectFolder(int folder_id) {
  if (!HasFolder(folder_id)) return false;
  folder_id_ = folder_id;
  Refresh();
  return true;
}

// Only folders directly under `parent_id` are compared, so the same name may be used again under
// another parent.
int TReportExplorer::FolderIdOf(const std::string& name, int parent_id) const {
  for (const FolderRow& row : Folders()) {
    if (row.parent == parent_id && SameName(row.name, name)) return row.id;
  }
  return kNoFolder;
}

std::vector<std::string> TReportExplorer::FolderNames(int parent_id) const {
  std::vector<std::string> names;
  for (const FolderRow& row : Folders()) {
    if (row.parent == parent_id) names.push_back(row.name);
  }
  // Plain byte order, so "Zeta" comes before "alpha".
  std::sort(names.begin(), names.end());
  return names;
}

// The new folder goes under the current one and becomes current itself. This does its own error
// handling instead of using Change, because the result is an id.
int TReportExplorer::NewFolder(const std::string& name) {
  if (folder_id_ == kRecycleBin) {
    Refuse("Folders cannot be made in the recycle bin.");
    return kNoFolder;
  }
  if (!CheckName(name)) {
    Refuse("A folder needs a name of up to 60 characters.");
    return kNoFolder;
  }
  if (FolderIdOf(name, folder_id_) != kNoFolder) {
    Refuse("There is already a folder named '" + name + "' here.");
    return kNoFolder;
  }
  int id = kNoFolder;
  try {
    folders_.Append();
    folders_.FieldByName("Name").SetAsString(name);
    folders_.FieldByName("ParentId").SetAsInteger(folder_id_);
    folders_.Post();
    // Read after Post, while the new row is still current, because the key may only be assigned by
    // then.
    id = folders_.FieldByName("FolderId").AsInteger();
    if (id <= 0) {
      // A server dataset does not read the key the server gave back: the rows are read again,
      // and the name is unique under its parent.
      folders_.Close();
      folders_.Open();
      id = FolderIdOf(name, folder_id_);
    }
  } catch (const std::exception& error) {
    if (folders_.State() != dsBrowse) folders_.Cancel();
    Refuse(error.what());
    return kNoFolder;
  }
  // If the rows read again did not hold the name, id is kNoFolder here, and Refresh falls back to
  // All Folders.
  folder_id_ = id;
  Refresh();
  return id;
}

bool TReportExplorer::RenameFolder(const std::string& new_name) {
  if (folder_id_ == kAllFolders || folder_id_ == kRecycleBin) {
    return Refuse("This folder cannot be renamed.");
  }
  if (!CheckName(new_name)) return Refuse("A folder needs a name of up to 60 characters.");
  // The new name has to be free among the folder's siblings, so its parent is looked up first.
  int parent = kAllFolders;
  for (const FolderRow& row : Folders()) {
    if (row.id == folder_id_) parent = row.parent;
  }
  const int other = FolderIdOf(new_name, parent);
  // Finding the folder itself is no conflict: a new name that SameName takes as equal to the old
  // one can still be written.
  if (other != kNoFolder && other != folder_id_) {
    return Refuse("There is already a folder named '" + new_name + "' here.");
  }
  return Change(folders_, [&] {
    // False means that the row has gone; Change then refreshes the tree without a message.
    if (!folders_.Locate("FolderId", Variant(static_cast<std::int32_t>(folder_id_)), 0)) {
      return false;
    }
    folders_.Edit();
    folders_.FieldByName("Name").SetAsString(new_name);
    folders_.Post();
    return true;
  });
}

bool TReportExplorer::DeleteFolder() {
  if (folder_id_ == kAllFolders || folder_id_ == kRecycleBin) {
    return Refuse("This folder cannot be deleted.");
  }
  // Deleted is not looked at here: a report in the recycle bin keeps its FolderId, which
  // RestoreReport uses to put it back, so it still counts as content of the folder.
  bool holds_reports = false;
  {
    KeepRow keep(items_);
    for (items_.First(); !items_.Eof() && !holds_reports; items_.Next()) {
      holds_reports = items_.FieldByName("FolderId").AsInteger() == folder_id_;
    }
  }
  if (holds_reports || !FolderNames(folder_id_).empty()) {
    return Refuse("The folder '" + CurrentFolderName() +
                  "' is not empty: delete its folders and reports, and empty the recycle bin, "
                  "first.");
  }
  int parent = kAllFolders;
  try {
    if (!folders_.Locate("FolderId", Variant(static_cast<std::int32_t>(folder_id_)), 0)) {
      return false;
    }
    // Read before Delete, while the folder's row is still current; it decides which folder is
    // shown next.
    parent = folders_.FieldByName("ParentId").AsInteger();
    folders_.Delete();
  } catch (const std::exception& error) {
    return Refuse(error.what());
  }
  // A folder at the top has parent 0, which HasFolder accepts, so All Folders becomes current. The
  // same happens when the parent's own row is missing.
  folder_id_ = HasFolder(parent) ? parent : kAllFolders;
  Refresh();
  return true;
}

// ---- Reports -----------------------------------------------------------------------------

std::vector<std::string> TReportExplorer::ReportNames() const {
  // The recycle bin gathers deleted reports whatever their folder. Elsewhere only living reports
  // with exactly this FolderId count, so All Folders lists those with FolderId 0 and not those of
  // its subfolders. Refresh filters by the same rule, and the two have to stay in step.
  std::vector<std::string> names;
  if (!items_.Active()) return names;
  KeepRow keep(items_);
  for (items_.First(); !items_.Eof(); items_.Next()) {
    const bool deleted = !items_.FieldByName("Deleted").IsNull();
    if (folder_id_ == kRecycleBin
            ? deleted
            : !deleted && items_.FieldByName("FolderId").AsInteger() == folder_id_) {
      names.push_back(items_.FieldByName("Name").AsString());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The position is the result: on true the item dataset stands on the match, ready to read or edit,
// and on false it has run to the end. That is why no KeepRow is used. Every call moves the
// dataset, so a row found earlier must be searched for again before it is edited.
bool TReportExplorer::GotoReport(int folder_id, const std::string& name, bool deleted) const {
  for (items_.First(); !items_.Eof(); items_.Next()) {
    // Skips rows of the wrong kind. When a living report is wanted, `deleted` is false, and a row
    // with a Deleted time has IsNull() false as well: equal, so it is passed over.
    if (items_.FieldByName("Deleted").IsNull() == deleted) continue;
    // The folder matters for living reports only. In the recycle bin the first row with the name
    // wins, whichever folder it came from.
    if (!deleted && items_.FieldByName("FolderId").AsInteger() != folder_id) continue;
    if (SameName(items_.FieldByName("Name").AsString(), name)) return true;
  }
  return false;
}

// The blank layout is built in report_, replacing what it held, then saved as a row and loaded
// back from that row by DesignReport. The row therefore exists before the designer opens and stays
// if the user closes it without saving.
bool TReportExplorer::NewReport(const std::string& name) {
  if (folder_id_ == kRecycleBin) return Refuse("Reports cannot be made in the recycle bin.");
  if (!CheckName(name)) return Refuse("A report needs a name of up to 60 characters.");
  // Only living reports block the name; one in the recycle bin may share it, and RestoreReport
  // settles the clash later.
  if (GotoReport(folder_id_, name, false)) {
    return Refuse("There is already a report named '" + name + "' in this folder.");
  }
  // An empty page of the report's paper, with a title, a detail and a summary to fill.
  report_.ClearLayout();
  report_.AddBand(TBandKind::kTitle, "ppTitleBand1", 15);
  report_.AddBand(TBandKind::kDetail, "ppDetailBand1", 8);
  report_.AddBand(TBandKind::kSummary, "ppSummaryBand1", 10);
  try {
    SaveTemplate(folder_id_, name, report_.SaveTemplateToBytes());
  } catch (const std::exception& error) {
    return Refuse(error.what());
  }
  // SaveTemplate may have used locate_template, so the full list is brought back before Refresh
  // reads it.
  RestoreList();
  Refresh();
  return DesignReport(name);
}

bool TReportExplorer::RenameReport(const std::string& name, const std::string& new_name) {
  if (folder_id_ == kRecycleBin) return Refuse("Restore the report before renaming it.");
  if (!CheckName(new_name)) return Refuse("A report needs a name of up to 60 characters.");
  // The search is skipped when both names count as the same, as it would find the report being
  // renamed.
  if (!SameName(name, new_name) && GotoReport(folder_id_, new_name, false)) {
    return Refuse("There is already a report named '" + new_name + "' in this folder.");
  }
  return Change(items_, [&] {
    // The duplicate check above has moved the dataset, so the report's row is searched for here.
    if (!GotoReport(folder_id_, name, false)) return false;
    items_.Edit();
    items_.FieldByName("Name").SetAsString(new_name);
    items_.Post();
    return true;
  });
}

// The current folder decides what deleting means: outside the recycle bin the row only gets a
// Deleted time and keeps its folder, inside it the row is removed. The row is found before the
// question, so a missing report asks nothing, and answering no changes nothing.
bool TReportExplorer::DeleteReport(const std::string& name) {
  const bool in_bin = folder_id_ == kRecycleBin;
  return Change(items_, [&] {
    if (!GotoReport(folder_id_, name, in_bin)) return false;
    if (in_bin) {
      if (MessageBox("Delete the report '" + name + "' for good?", options_.caption,
                     TMsgIcon::Question, TMsgButtons::YesNo) != mrYes) {
        return false;
      }
      items_.Delete();
    } else {
      items_.Edit();
      items_.FieldByName("Deleted").SetAsDateTime(Now());
      items_.Post();
    }
    return true;
  });
}

bool TReportExplorer::RestoreReport(const std::string& name) {
  if (folder_id_ != kRecycleBin) return false;
  return Change(items_, [&] {
    if (!GotoReport(kRecycleBin, name, true)) return false;
    const int folder = items_.FieldByName("FolderId").AsInteger();
    // The report returns to the folder it was deleted from, or to All Folders if that folder's row
    // has gone.
    const int target = HasFolder(folder) ? folder : kAllFolders;
    // A living report of that name there keeps its name; the restored one is told apart.
    std::string restored = name;
    // Tries names until one is free among the living reports of the target folder. If "Sales" and
    // "Sales (2)" are both there, a restored "Sales" becomes "Sales (3)".
    for (int n = 2; GotoReport(target, restored, false); ++n) {
      restored = name + " (" + std::to_string(n) + ")";
    }
    // The name search above left the dataset on another row or at its end. Without going back to
    // the deleted row, the edit below would not reach the report being restored.
    GotoReport(kRecycleBin, name, true);
    items_.Edit();
    items_.FieldByName("Deleted").Clear();
    items_.FieldByName("FolderId").SetAsInteger(target);
    if (restored != name) items_.FieldByName("Name").SetAsString(restored);
    items_.Post();
    return true;
  });
}

bool TReportExplorer::EmptyRecycleBin() {
  // Counted first, both for the question and so that an empty bin returns without asking. The
  // block puts the dataset back on its row before the message appears.
  std::size_t count = 0;
  {
    KeepRow keep(items_);
    for (items_.First(); !items_.Eof(); items_.Next()) {
      if (!items_.FieldByName("Deleted").IsNull()) ++count;
    }
  }
  if (count == 0) return false;
  if (MessageBox("Delete the " + std::to_string(count) + " reports of the recycle bin for good?",
                 options_.caption, TMsgIcon::Question, TMsgButtons::YesNo) != mrYes) {
    return false;
  }
  try {
    items_.First();
    // Next is called only for rows that are kept: after Delete the following row is expected to be
    // current, and moving on again would skip it. Of two deleted rows in succession, the second
    // would stay.
    while (!items_.Eof()) {
      if (items_.FieldByName("Deleted").IsNull()) {
        items_.Next();
      } else {
        items_.Delete();
      }
    }
  } catch (const std::exception& error) {
    // Rows removed before the failure are not brought back here, so the lists are refreshed before
    // the reason is shown.
    Refresh();
    return Refuse(error.what());
  }
  Refresh();
  return true;
}

// On success the item dataset may still hold only what locate_template fetched, so the caller must
// call RestoreList once the template is loaded. The failures after the search call it here
// themselves; the recycle bin refusal comes before the dataset is moved.
bool TReportExplorer::LoadReport(const std::string& name) {
  if (folder_id_ == kRecycleBin) return Refuse("Restore the report before opening it.");
  bool found = false;
  try {
    found = options_.locate_template ? options_.locate_template(name, folder_id_)
                                     : GotoReport(folder_id_, name, false);
  } catch (const std::exception& error) {
    RestoreList();
    return Refuse(error.what());
  }
  if (!found) {
    RestoreList();
    return Refuse("The report '" + name + "' cannot be found in this folder.");
  }
  // Copied out while the report's row is current, because RestoreList may replace the rows.
  const std::string bytes = items_.FieldByName("Template").AsString();
  // The reason of a failed load is shown here too: the program's sink may only log it.
  std::string reason;
  // Declared before it is assigned so that the lambda can refer to it. SetTemplateErrorSink hands
  // back the sink in force until now, and the lambda passes each message on to it.
  TTemplateErrorSink before;
  before = SetTemplateErrorSink([&reason, &before](const std::string& message) {
    reason = message;
    if (before) before(message);
  });
  report_.ClearLayout();
  const bool loaded = report_.LoadTemplateFromBytes(bytes, name);
  SetTemplateErrorSink(before);
  if (!loaded) {
    RestoreList();
    return Refuse(reason.empty() ? "The report '" + name + "' cannot be loaded." : reason);
  }
  return true;
}

bool TReportExplorer::OpenReport(const std::string& name) {
  if (!LoadReport(name)) return false;
  // The template is in report_ by now, so the item list can be brought back before the preview
  // starts.
  RestoreList();
  try {
    report_.DeviceType = TReportDevice::kScreen;
    report_.Print();
  } catch (const std::exception& error) {
    return Refuse(error.what());
  }
  return true;
}

bool TReportExplorer::DesignReport(const std::string& name) {
  if (!LoadReport(name)) return false;
  RestoreList();
  // The save function copies folder and name, so each save goes to the place the report was opened
  // from and does not depend on folder_id_ at that moment.
  const int folder = folder_id_;
  TReportDesignerOptions designer = options_.designer;
  // An error from SaveTemplate passes on to the designer, which called this. After a good save the
  // full list comes back at once, as the lookup may have narrowed it.
  designer.save_template = [this, folder, name](const std::string& bytes) {
    SaveTemplate(folder, name, bytes);
    RestoreList();
  };
  {
    // The designer window is destroyed at the end of this block, before the list is brought back
    // and shown again.
    TReportDesigner window(report_, std::move(designer), this);
    window.ShowModal();
  }
  RestoreList();
  Refresh();
  return true;
}

// Writes over the row when the report is found and appends one otherwise. An existing row keeps
// its folder, name and type; only the template, size and time change. Size is the template's
// length in bytes, so a template of 2048 bytes stores 2048. A pending edit is cancelled on failure
// and the exception goes on to the caller, so the dataset is not left in the middle of an edit.
void TReportExplorer::SaveTemplate(int folder_id, const std::string& name,
                                   const std::string& bytes) {
  bool found = false;
  if (options_.locate_template) {
    found = options_.locate_template(name, folder_id);
  } else {
    found = GotoReport(folder_id, name, false);
  }
  try {
    if (found) {
      items_.Edit();
    } else {
      items_.Append();
      items_.FieldByName("FolderId").SetAsInteger(folder_id);
      items_.FieldByName("Name").SetAsString(name);
      items_.FieldByName("ItemType").SetAsInteger(kReportItem);
    }
    items_.FieldByName("Template").SetAsString(bytes);
    items_.FieldByName("Size").SetAsInteger(static_cast<std::int32_t>(bytes.size()));
    items_.FieldByName("Modified").SetAsDateTime(Now());
    items_.Post();
  } catch (...) {
    if (items_.State() != dsBrowse) items_.Cancel();
    throw;
  }
}

// A failure is shown and not thrown, because this also runs on error paths, where a second
// exception would hide the first message.
void TReportExplorer::RestoreList() {
  if (!options_.restore_list) return;
  try {
    options_.restore_list();
  } catch (const std::exception& error) {
    Refuse(error.what());
  }
}

// The list identifies a report by its name column, so the rule methods take a name and combine it
// with the current folder. Empty when no item is current.
std::string TReportExplorer::SelectedReport() const {
  QTreeWidgetItem* item = lv_reports_->currentItem();
  return item == nullptr ? std::string() : item->text(0).toStdString();
}

// Rebuilds both controls from the datasets. filling_ stays set throughout, because clearing the
// tree and choosing the current item both emit its selection signal.
void TReportExplorer::Refresh() {
  filling_ = true;
  tv_folders_->clear();
  const std::vector<FolderRow> rows = Folders();
  std::map<int, QTreeWidgetItem*> nodes;
  auto* root = new QTreeWidgetItem(tv_folders_, {QStringLiteral("All Folders")});
  root->setData(0, kIdRole, kAllFolders);
  nodes[kAllFolders] = root;
  // Parents before children, whatever order the rows come in; a folder whose parent is gone
  // shows at the top.
  std::vector<FolderRow> pending = rows;
  // Each pass places the folders whose parent already has a node and keeps the others for the
  // next. With folder 5 under 3 read before folder 3 under 0, the first pass places 3 and the
  // second places 5.
  while (!pending.empty()) {
    std::vector<FolderRow> later;
    for (const FolderRow& row : pending) {
      auto parent = nodes.find(row.parent);
      if (parent == nodes.end()) {
        later.push_back(row);
        continue;
      }
      auto* node = new QTreeWidgetItem(parent->second, {QString::fromStdString(row.name)});
      node->setData(0, kIdRole, row.id);
      nodes[row.id] = node;
    }
    // A pass that placed nothing means that the parents are missing or form a circle, such as 4
    // under 7 and 7 under 4. Those folders go under the root, and the loop ends instead of running
    // forever.
    if (later.size() == pending.size()) {
      for (const FolderRow& row : later) {
        auto* node = new QTreeWidgetItem(root, {QString::fromStdString(row.name)});
        node->setData(0, kIdRole, row.id);
        nodes[row.id] = node;
      }
      break;
    }
    pending = std::move(later);
  }
  auto* bin = new QTreeWidgetItem(tv_folders_, {QStringLiteral("Recycle Bin")});
  bin->setData(0, kIdRole, kRecycleBin);
  // Added only after the folders are placed, so no folder can be hung under the recycle bin.
  nodes[kRecycleBin] = bin;
  tv_folders_->expandAll();
  auto current = nodes.find(folder_id_);
  // The current folder may have been removed since the last refresh; All Folders then takes its
  // place before the reports are filtered.
  if (current == nodes.end()) {
    folder_id_ = kAllFolders;
    current = nodes.find(kAllFolders);
  }
  tv_folders_->setCurrentItem(current->second);

  lv_reports_->clear();
  if (items_.Active()) {
    KeepRow keep(items_);
    for (items_.First(); !items_.Eof(); items_.Next()) {
      const bool deleted = !items_.FieldByName("Deleted").IsNull();
      const bool shown = folder_id_ == kRecycleBin
                             ? deleted
                             : !deleted && items_.FieldByName("FolderId").AsInteger() == folder_id_;
      if (!shown) continue;
      const TField& modified = items_.FieldByName("Modified");
      // Passing lv_reports_ as parent adds the item to the list, which then owns it.
      new QTreeWidgetItem(
          lv_reports_,
          {QString::fromStdString(items_.FieldByName("Name").AsString()),
           QString::fromStdString(items_.FieldByName("Size").AsString()),
           QString::fromStdString(modified.IsNull() ? std::string()
                                                    : DateTimeToStr(modified.AsDateTime()))});
    }
  }
  lv_reports_->sortItems(0, Qt::AscendingOrder);
  filling_ = false;
}

}  // namespace dorvik
