// TImportWizard: the import wizard of the client's import tool. Four pages: the source file
// with its delimiter, quote, header row and encoding; a preview of its first records; the
// mapping of the table's fields to the file's columns (matched by name, changeable); and the
// finish page with the number of rows stored and those left out, each with its line and reason.
//
// The caller opens the table (a dataset of the local database) and hangs its row rules on the
// dataset's OnNewRecord and BeforePost: a rule that leaves a row out raises ERowLeftOut with the
// reason, which cancels that row's insert. Values are converted by the given format settings
// (dates, times, numbers, booleans); a value that does not convert leaves its row out.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/office/import/csv_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

// Raised by a row rule: the row is not stored, for the reason given.
class ERowLeftOut : public EAbort {
 public:
  using EAbort::EAbort;
};

struct TLeftOutRow {
  int line = 0;
  std::string reason;
};

struct TImportResult {
  int stored = 0;
  std::vector<TLeftOutRow> left_out;
};

class TImportWizard : public TForm {
  Q_OBJECT

 public:
  explicit TImportWizard(QWidget* owner = nullptr);
  ~TImportWizard() override;

  // ---- Set up by the caller ------------------------------------------------------------------
  // The file offered first; empty shows the box's hint "Choose Import Source File".
  std::string SourceFileName;
  // Whether the mapping page lists a field of the table (every field when unset). A field left
  // off the list is never filled from the file.
  std::function<bool(const std::string& field_name)> FieldOffered;
  TCsvOptions Options;
  // The table the rows go into (open; not owned) and its key field.
  void SetDataSet(TDataSet* dataset, const std::string& key_field);
  std::string KeyField() const { return key_field_; }
  // How values are read; the client's settings by default.
  FormatSettings Settings = DefaultFormatSettings();

  // ---- Pages ---------------------------------------------------------------------------------
  QStackedWidget* pgWizard = nullptr;
  QWidget *tsSource = nullptr, *tsPreview = nullptr, *tsMapping = nullptr, *tsFinish = nullptr;
  QLineEdit* txtSourceFile = nullptr;
  TButton* cmdBrowse = nullptr;
  QComboBox* cboDelimiter = nullptr;  // ",", ";", "Tab", "|" or typed
  QLineEdit* txtQuote = nullptr;
  QCheckBox* chkHeaderRow = nullptr;
  QComboBox* cboEncoding = nullptr;  // "UTF-8", "Latin-1"
  QTableWidget* grdPreview = nullptr;
  QTableWidget* grdMapping = nullptr;  // field | source column (a list in each row)
  QLabel* lblResult = nullptr;
  QListWidget* lstLeftOut = nullptr;
  TButton *cmdBack = nullptr, *cmdNext = nullptr, *cmdCancel = nullptr;

  // ---- Steps (the buttons call these; tests call them directly) -------------------------------
  // Reads the source page's choices and the file; false after a message naming the problem.
  bool ReadSource();
  // The file's columns and records as last read.
  const TCsvTable& Source() const { return source_; }
  // The source column of each field of the dataset (index into Source().columns, -1 for none),
  // matched by name without regard to case, blanks and underscores; -1 for a field not offered.
  void MatchColumns();
  int MappedColumn(const std::string& field) const;
  // Maps a field to a column by its name (empty: none). False when either is unknown or the
  // field is not offered.
  bool MapField(const std::string& field, const std::string& column);
  // Stores the records and shows the finish page; the result is also kept.
  TImportResult Run();
  const TImportResult& Result() const { return result_; }
  // True once an import ran to its end.
  bool Completed() const { return completed_; }
  // Shows the wizard modally; true when the import ran.
  bool Execute();

  // The next page (reading the file when leaving the first, running the import when leaving the
  // mapping page; the finish page closes the wizard).
  void cmdNextClick();
  void cmdBackClick();

 private:
  void SetUpPages();
  void FillPreview();
  void FillMapping();
  void ReadMappingPage();
  void StoreRecord(const TCsvRecord& record);
  void SetFieldValue(TField& field, const std::string& text);

  TDataSet* dataset_ = nullptr;
  std::string key_field_;
  TCsvTable source_;
  std::vector<int> mapping_;       // by field index of the dataset
  std::vector<int> mapping_rows_;  // the field index shown in each row of the mapping page
  TImportResult result_;
  bool completed_ = false;
};

}  // namespace dorvik
