// TfrmBaseForm: the base of the module windows (accounts, contacts, price list, quotations,
// projects, forecasts, ...): an MDI child with a "Detail View" page (a header panel and a
// navigator) and a "Summary" page (a read-only grid), the grid's column layout kept per form
// in Data/DBGrids/<form name>.grd, title-click sorting, the unsaved-record question on close,
// and the nine operations the main window's record, print and export commands call on the
// active module window.
//
// A derived window:
//  - sets its form name (which names its layout file) and caption, builds its controls on
//    pnlSubForm and the pages, binds DbiMainGrid (and usually DBNavigator1) to its module's
//    data source, and calls FormCreate() at the end of its constructor (or does its own
//    creation without it, leaving SetupWindow unimplemented);
//  - implements the operations it supports; the others raise EAbstractError, which the main
//    window's print commands turn into "There is no report available for this Module";
//  - reports its dataset's state to the data module when it becomes active.
#pragma once

#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/office/ftp_client.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

// An operation the window does not implement was called.
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
  const char* ClassName() const override { return "EAbstractError"; }
};

class TfrmBaseForm : public TForm {
  Q_OBJECT

 public:
  // Builds the pages, grid, navigator and FTP component (form name "frmBaseForm", caption
  // "frmBaseForm"). The window frees itself when it closes.
  explicit TfrmBaseForm(QWidget* owner = nullptr);
  ~TfrmBaseForm() override;

  QTabWidget* BasePgeCtrl = nullptr;
  QWidget* BaseTsDetail = nullptr;   // "Detail View"
  QWidget* BaseTsSummary = nullptr;  // "Summary"
  QWidget* pnlSubForm = nullptr;     // the header panel of the detail page, 33 pixels high
  TDBNavigator* DBNavigator1 = nullptr;
  TDBGrid* DbiMainGrid = nullptr;
  TFtpClient NMFTP1;

  // Direction of the last sort (true descending) and the field last sorted by.
  bool SortDescending = false;
  std::string SortFieldName;

  // The nine operations, in this order. The base bodies raise EAbstractError.
  virtual void ExportUploadHtml();
  virtual void PrintPreview();
  virtual void PrintReport();
  virtual void DesignReport();
  // False when the operation failed (the window reported it).
  virtual bool NewRecord();
  virtual bool CancelEdit();
  virtual bool DeleteRecord();
  virtual bool SaveRecord();
  // After the main window's New Record: when the window's dataset is now taking a record, the
  // detail page comes to the front (also from the summary grid) and its first field takes the
  // cursor, unless the cursor already is in a field of that page.
  void ShowDetailForEntry();

  // Gives the window its first position and size; FormCreate calls it.
  virtual void SetupWindow();

  // Creation: SetupWindow, then SortDescending := true.
  virtual void FormCreate();
  // Showing: loads the grid layout.
  virtual void FormShow();
  // Closing (see the .cpp for the steps); `action` ends as caFree unless a save the user asked
  // for failed, when it is caNone and the window stays open with its edits.
  virtual void FormClose(TCloseAction& action);

  void DbiMainGridDblClick();
  // Enter acts as a double-click; other keys pass.
  void DbiMainGridKeyPress(char& key);
  // Sorts the grid's client dataset by the column: ascending, then each further click on the
  // same column reverses; another column starts ascending again. A column of a local engine
  // table or without a field name is ignored; a failure shows "Unable to create this index".
  void DbiMainGridTitleClick(TColumn& column);

  // Loads the grid's columns from Data/DBGrids/<form name>.grd (not for "frmMainForecast");
  // a missing or bad file leaves the columns as they are.
  void LoadMainGridLayout();
  // Saves them there, creating the folder. Raises Exception when the file cannot be written.
  void SaveMainGridLayout();
  // The layout file of this window.
  std::string MainGridLayoutPath() const;

 protected:
  // The HTML upload the derived windows offer: asks `question`, then, when `ready` (if given)
  // answers true, sends HTMLDocs/<file_name> to the FTPSettings site as Additional Path +
  // file_name. Its messages are the users'; an error while connecting or sending is shown and
  // raised again.
  void UploadHtmlPage(const std::string& question, const std::string& file_name,
                      const std::function<bool()>& ready = {});
  // ExportUploadHtml of a window that has no page to upload.
  static void HtmlUploadNotAvailable();

  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  void SetupPages();
  bool shown_once_ = false;
};

}  // namespace dorvik
