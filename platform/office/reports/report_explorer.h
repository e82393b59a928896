// TReportExplorer: the user's own reports, kept as templates in two tables the caller opens —
// folders (FolderId, Name, ParentId) and items (ItemId, FolderId, Name, Size, ItemType,
// Modified, Deleted, Template) — shown as a folder tree beside the current folder's reports.
// New folders and reports, renaming, a recycle bin (an item's Deleted time; restoring clears
// it), and each report opened to the preview or to the designer, which saves back into its row.
//
// Folders at the top have ParentId 0; a report in no folder has FolderId 0 ("All Folders").
// The list is read as the item dataset holds it; a server caller keeps the templates out of it
// and hands `locate_template`, which fetches the one row of a report (by name and folder) with
// its template, and `restore_list`, which brings the full list back after every preview and
// designer run. Without them the row is searched in the dataset as it is.
//
// A template that cannot load (damaged, a data view that is not one SELECT...) is not opened:
// its reason goes to the template error sink and is shown. The rules are plain member functions
// (tests call them); the controls only call them. Messages go through the UiDriver.
//
// Controls (object names): tvFolders, lvReports, cmdNewFolder, cmdNewReport, cmdRename,
// cmdDelete, cmdRestore, cmdEmptyRecycleBin, cmdOpen, cmdDesign, cmdClose.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/office/reports/report.h"
#include "platform/office/reports/report_designer.h"
#include "platform/ui/form.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace dorvik {

struct TReportExplorerOptions {
  std::string caption = "Report Explorer";
  // The designer's caption, SQL editing, dictionary and settings file (its save function is
  // the explorer's own).
  TReportDesignerOptions designer;
  // Makes the item dataset's current row the one report `name` of `folder_id`, template
  // included; false when not exactly one row has that name there.
  std::function<bool(const std::string& name, int folder_id)> locate_template;
  // Brings the item list back after a preview or designer run.
  std::function<void()> restore_list;
};

class TReportExplorer : public TForm {
  Q_OBJECT

 public:
  static constexpr int kAllFolders = 0;
  static constexpr int kRecycleBin = -1;
  // ItemType of a report (the one kind of item this explorer keeps).
  static constexpr int kReportItem = 1;

  // `report` takes each template opened (its pipelines and handlers stay); all three must
  // outlive the window.
  TReportExplorer(TReport& report, TDataSet& folders, TDataSet& items,
                  TReportExplorerOptions options = {}, QWidget* owner = nullptr);
  ~TReportExplorer() override;

  // Opens the two datasets when closed and shows the window modally. False, with the reason in
  // ErrorText, when it cannot start (a dataset that does not open or lacks a field).
  bool Execute();
  const std::string& ErrorText() const { return error_text_; }

  // ---- Folders ---------------------------------------------------------------------------
  int CurrentFolderId() const { return folder_id_; }
  std::string CurrentFolderName() const;
  // kAllFolders, kRecycleBin or a folder's id; false when there is no such folder.
  bool SelectFolder(int folder_id);
  // The id of the folder `name` under `parent_id` (-2 when there is none).
  int FolderIdOf(const std::string& name, int parent_id = kAllFolders) const;
  // Names of the folders under `parent_id`, sorted.
  std::vector<std::string> FolderNames(int parent_id = kAllFolders) const;
  // Makes folder `name` in the current folder and returns its id (-2, with a message, when the
  // name is empty or taken there, or the current folder is the recycle bin).
  int NewFolder(const std::string& name);
  bool RenameFolder(const std::string& new_name);
  // Removes the current folder when it holds no folder and no report (the recycle bin's
  // included); the parent becomes current.
  bool DeleteFolder();

  // ---- Reports ---------------------------------------------------------------------------
  // Names of the reports in the current folder (in the recycle bin: every deleted report),
  // sorted.
  std::vector<std::string> ReportNames() const;
  // Makes an empty report `name` in the current folder and opens it to the designer.
  bool NewReport(const std::string& name);
  bool RenameReport(const std::string& name, const std::string& new_name);
  // Into the recycle bin; there, removed for good (after a question).
  bool DeleteReport(const std::string& name);
  // From the recycle bin back into its folder (into "All Folders" when that is gone).
  bool RestoreReport(const std::string& name);
  bool EmptyRecycleBin();
  // The report of the current folder to the preview, or to the designer.
  bool OpenReport(const std::string& name);
  bool DesignReport(const std::string& name);

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  struct FolderRow {
    int id;
    std::string name;
    int parent;
  };

  void SetUpControls();
  void Refresh();
  std::vector<FolderRow> Folders() const;
  bool HasFolder(int folder_id) const;
  bool Refuse(const std::string& message);
  // Runs `change` (false: nothing to change) on `dataset`; a failure is undone and shown. The
  // window shows the tables as they are afterwards either way.
  bool Change(TDataSet& dataset, const std::function<bool()>& change);
  // Moves the item dataset onto report `name` of `folder_id` (deleted or living); false when
  // there is none.
  bool GotoReport(int folder_id, const std::string& name, bool deleted) const;
  // Loads the report's template into the report; false (shown) when it cannot be found or
  // loaded.
  bool LoadReport(const std::string& name);
  void SaveTemplate(int folder_id, const std::string& name, const std::string& bytes);
  void RestoreList();
  std::string SelectedReport() const;
  static bool CheckName(const std::string& name);

  TReport& report_;
  TDataSet& folders_;
  TDataSet& items_;
  TReportExplorerOptions options_;
  std::string error_text_;
  int folder_id_ = kAllFolders;
  bool filling_ = false;

  QTreeWidget* tv_folders_ = nullptr;
  QTreeWidget* lv_reports_ = nullptr;
};

}  // namespace dorvik
