/*
 * Leads the user from a delimited file to rows in a dataset through four pages: source, preview,
 * mapping and result. Reading the source fills `source_` and proposes a mapping; the mapping page
 * changes it; Run then stores each record on its own, so a bad row is reported and the others
 * still go in. `mapping_` holds a file column, or -1, for each field of the dataset, while
 * `mapping_rows_` tells which field each row of the mapping grid shows. The dataset must be set
 * before the source is read, because the mapping is built from its fields at that moment.
 */
#include "platform/office/import/import_wizard.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr int kPreviewRows = 20;

// A name as columns and fields are matched: lower case, without blanks and underscores.
std::string MatchName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '_') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool IsDateKind(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

bool IsIntegerKind(TFieldType type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint;
}

bool IsFloatKind(TFieldType type) { return type == ftFloat || type == ftCurrency || type == ftBCD; }

// Ignores case and surrounding blanks, so " yes " is true. Other text returns false and leaves
// `value` alone, which the caller reports as an error.
bool ReadBoolean(const std::string& text, bool& value) {
  const std::string t = UpperCase(Trim(text));
  if (t == "TRUE" || t == "T" || t == "YES" || t == "Y" || t == "1") {
    value = true;
    return true;
  }
  if (t == "FALSE" || t == "F" || t == "NO" || t == "N" || t == "0") {
    value = false;
    return true;
  }
  return false;
}

}  // namespace

TImportWizard::TImportWizard(QWidget* owner) : TForm(owner) {
  SetName("ImportWizard");
  SetCaption("Import Wizard");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetUpPages();
}

TImportWizard::~TImportWizard() = default;

void TImportWizard::SetUpPages() {
  QWidget* area = ClientArea();
  pgWizard = NewControl<QStackedWidget>(area, "pgWizard");
  tsSource = NewControl<QWidget>(pgWizard, "tsSource");
  tsPreview = NewControl<QWidget>(pgWizard, "tsPreview");
  tsMapping = NewControl<QWidget>(pgWizard, "tsMapping");
  tsFinish = NewControl<QWidget>(pgWizard, "tsFinish");
  // The order here is the order of the steps: the Back button goes to the page with the next lower
  // index.
  for (QWidget* page : {tsSource, tsPreview, tsMapping, tsFinish}) pgWizard->addWidget(page);

  auto* source = new QVBoxLayout(tsSource);
  source->addWidget(new QLabel(QStringLiteral("Source file"), tsSource));
  auto* file_row = new QHBoxLayout;
  txtSourceFile = NewControl<QLineEdit>(tsSource, "txtSourceFile");
  txtSourceFile->setPlaceholderText(QStringLiteral("Choose Import Source File"));
  cmdBrowse = NewControl<TButton>(tsSource, "cmdBrowse", "Browse...");
  file_row->addWidget(txtSourceFile);
  file_row->addWidget(cmdBrowse);
  source->addLayout(file_row);
  source->addWidget(new QLabel(QStringLiteral("Delimiter"), tsSource));
  cboDelimiter = NewControl<QComboBox>(tsSource, "cboDelimiter");
  cboDelimiter->setEditable(true);
  cboDelimiter->addItems({",", ";", "Tab", "|"});
  source->addWidget(cboDelimiter);
  source->addWidget(new QLabel(QStringLiteral("Quote"), tsSource));
  txtQuote = NewControl<QLineEdit>(tsSource, "txtQuote");
  txtQuote->setMaxLength(1);
  source->addWidget(txtQuote);
  chkHeaderRow = NewControl<QCheckBox>(tsSource, "chkHeaderRow",
                                       QStringLiteral("The first row holds the column names"));
  source->addWidget(chkHeaderRow);
  source->addWidget(new QLabel(QStringLiteral("Encoding"), tsSource));
  cboEncoding = NewControl<QComboBox>(tsSource, "cboEncoding");
  cboEncoding->addItems({"UTF-8", "Latin-1"});
  source->addWidget(cboEncoding);
  source->addStretch();

  auto* preview = new QVBoxLayout(tsPreview);
  preview->addWidget(new QLabel(QStringLiteral("The first rows of the file"), tsPreview));
  grdPreview = NewControl<QTableWidget>(tsPreview, "grdPreview");
  grdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview->addWidget(grdPreview);

  auto* mapping = new QVBoxLayout(tsMapping);
  mapping->addWidget(
      new QLabel(QStringLiteral("Choose the column of the file for each field"), tsMapping));
  grdMapping = NewControl<QTableWidget>(tsMapping, "grdMapping");
  grdMapping->setColumnCount(2);
  grdMapping->setHorizontalHeaderLabels({"Field", "Column of the file"});
  grdMapping->horizontalHeader()->setStretchLastSection(true);
  mapping->addWidget(grdMapping);

  auto* finish = new QVBoxLayout(tsFinish);
  lblResult = NewControl<QLabel>(tsFinish, "lblResult");
  lstLeftOut = NewControl<QListWidget>(tsFinish, "lstLeftOut");
  finish->addWidget(lblResult);
  finish->addWidget(lstLeftOut);

  cmdBack = NewControl<TButton>(area, "cmdBack", "< Back");
  cmdNext = NewControl<TButton>(area, "cmdNext", "Next >");
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  cmdNext->SetDefault(true);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(pgWizard);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdBack);
  buttons->addWidget(cmdNext);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  resize(640, 480);

  cmdBack->OnClick = [this] { cmdBackClick(); };
  cmdNext->OnClick = [this] { cmdNextClick(); };
  cmdBrowse->OnClick = [this] {
    TOpenDialog dialog;
    dialog.Title = "Choose Import Source File";
    dialog.Filter = "Text files (*.csv;*.txt)|*.csv;*.txt|All files (*)|*";
    if (dialog.Execute()) txtSourceFile->setText(QString::fromStdString(dialog.FileName));
  };
}

// Keeps the pointer without taking ownership, so the dataset must outlive the import. A mapping
// already built is not renewed here; that happens when the source is next read.
void TImportWizard::SetDataSet(TDataSet* dataset, const std::string& key_field) {
  dataset_ = dataset;
  key_field_ = key_field;
}

// Copies Options into the controls, with a tab shown as the word "Tab", and blocks until the form
// closes. The result is true once Run has gone through the records, even if some were left out.
// The file name goes back to SourceFileName after a cancel too.
bool TImportWizard::Execute() {
  txtSourceFile->setText(QString::fromStdString(SourceFileName));
  const std::string delimiter =
      Options.delimiter == '\t' ? "Tab" : std::string(1, Options.delimiter);
  cboDelimiter->setEditText(QString::fromStdString(delimiter));
  txtQuote->setText(QString(QChar(Options.quote)));
  chkHeaderRow->setChecked(Options.header_row);
  cboEncoding->setCurrentIndex(Options.encoding == TTextEncoding::kLatin1 ? 1 : 0);
  pgWizard->setCurrentWidget(tsSource);
  completed_ = false;
  ShowModal();
  SourceFileName = txtSourceFile->text().toStdString();
  return completed_;
}

// Takes the controls back into Options and reads the file. Each failure shows a message and
// returns false, which keeps the user on the source page. A successful read builds the mapping
// anew, so choices made earlier on the mapping page are replaced by the proposed ones.
bool TImportWizard::ReadSource() {
  SourceFileName = txtSourceFile->text().toStdString();
  const std::string delimiter = cboDelimiter->currentText().toStdString();
  if (delimiter == "Tab") {
    Options.delimiter = '\t';
  } else if (delimiter.size() == 1) {
    // The size is counted in UTF-8 bytes, so a single character past ASCII has at least two and is
    // refused below.
    Options.delimiter = delimiter[0];
  } else {
    MessageBox("The delimiter must be one character (or Tab)", Caption(), TMsgIcon::Warning);
    return false;
  }
  const std::string quote = txtQuote->text().toStdString();
  // An empty box means the double quote. For a character past ASCII this takes its first byte,
  // which ReadCsv refuses, and the user sees that message.
  Options.quote = quote.empty() ? '"' : quote[0];
  if (Options.quote == Options.delimiter) {
    MessageBox("The quote and the delimiter must differ", Caption(), TMsgIcon::Warning);
    return false;
  }
  Options.header_row = chkHeaderRow->isChecked();
  Options.encoding =
      cboEncoding->currentIndex() == 1 ? TTextEncoding::kLatin1 : TTextEncoding::kUtf8;
  try {
    source_ = ReadCsvFile(SourceFileName, Options);
  } catch (const std::exception& error) {
    MessageBox(error.what(), Caption(), TMsgIcon::Warning);
    return false;
  }
  FillPreview();
  MatchColumns();
  return true;
}

void TImportWizard::FillPreview() {
  grdPreview->clear();
  grdPreview->setColumnCount(static_cast<int>(source_.columns.size()));
  QStringList headers;
  for (const std::string& column : source_.columns) headers << QString::fromStdString(column);
  grdPreview->setHorizontalHeaderLabels(headers);
  // Only the first 20 records are shown, though all have been read. A record shorter than the
  // header leaves its last cells empty.
  const int rows = std::min<int>(kPreviewRows, static_cast<int>(source_.records.size()));
  grdPreview->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    const TCsvRecord& record = source_.records[static_cast<std::size_t>(r)];
    for (std::size_t c = 0; c < record.values.size(); ++c) {
      grdPreview->setItem(r, static_cast<int>(c),
                          new QTableWidgetItem(QString::fromStdString(record.values[c])));
    }
  }
}

// Proposes a column for each offered field by comparing names through MatchName; the first column
// that matches wins. A field that FieldOffered turns down keeps -1 and gets no grid row, so grid
// rows and field indexes can differ: with fields 0, 1 and 2 and field 1 turned down,
// `mapping_rows_` is {0, 2}. Without a dataset both lists are empty.
void TImportWizard::MatchColumns() {
  mapping_.assign(dataset_ != nullptr ? static_cast<std::size_t>(dataset_->Fields().Count()) : 0,
                  -1);
  mapping_rows_.clear();
  for (std::size_t f = 0; f < mapping_.size(); ++f) {
    const std::string& name = dataset_->Fields()[static_cast<int>(f)].FieldName();
    if (FieldOffered && !FieldOffered(name)) continue;
    mapping_rows_.push_back(static_cast<int>(f));
    const std::string field = MatchName(name);
    for (std::size_t c = 0; c < source_.columns.size(); ++c) {
      if (MatchName(source_.columns[c]) == field) {
        mapping_[f] = static_cast<int>(c);
        break;
      }
    }
  }
  FillMapping();
}

void TImportWizard::FillMapping() {
  grdMapping->setRowCount(static_cast<int>(mapping_rows_.size()));
  for (std::size_t row = 0; row < mapping_rows_.size(); ++row) {
    const int field = mapping_rows_[row];
    auto* name =
        new QTableWidgetItem(QString::fromStdString(dataset_->Fields()[field].FieldName()));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    grdMapping->setItem(static_cast<int>(row), 0, name);
    auto* columns = new QComboBox(grdMapping);
    // The blank first entry stands for "no column", so entries lie one above column indexes: -1
    // selects entry 0, and column 2 selects entry 3. ReadMappingPage takes the 1 off again.
    columns->addItem(QString());
    for (const std::string& column : source_.columns) {
      columns->addItem(QString::fromStdString(column));
    }
    columns->setCurrentIndex(mapping_[static_cast<std::size_t>(field)] + 1);
    grdMapping->setCellWidget(static_cast<int>(row), 1, columns);
  }
}

void TImportWizard::ReadMappingPage() {
  for (std::size_t row = 0; row < mapping_rows_.size(); ++row) {
    if (auto* columns =
            qobject_cast<QComboBox*>(grdMapping->cellWidget(static_cast<int>(row), 1))) {
      mapping_[static_cast<std::size_t>(mapping_rows_[row])] = columns->currentIndex() - 1;
    }
  }
}

// Gives -1 both for an unknown field and for one without a column. It reads `mapping_`, not the
// boxes, so a choice made in the grid shows here only after ReadMappingPage.
int TImportWizard::MappedColumn(const std::string& field) const {
  if (dataset_ == nullptr) return -1;
  TField* found = dataset_->FindField(field);
  if (found == nullptr) return -1;
  const int index = dataset_->Fields().IndexOf(found);
  return index >= 0 && static_cast<std::size_t>(index) < mapping_.size()
             ? mapping_[static_cast<std::size_t>(index)]
             : -1;
}

// Sets the mapping from code instead of the grid; an empty `column` removes it. The column's name
// must match exactly, unlike the loose match of the proposal. False, with nothing changed, means
// there is no dataset, the field or column is unknown, or the field has no row in the grid.
bool TImportWizard::MapField(const std::string& field, const std::string& column) {
  if (dataset_ == nullptr) return false;
  TField* found = dataset_->FindField(field);
  if (found == nullptr) return false;
  int column_index = -1;
  if (!column.empty()) {
    const auto at = std::find(source_.columns.begin(), source_.columns.end(), column);
    if (at == source_.columns.end()) return false;
    column_index = static_cast<int>(at - source_.columns.begin());
  }
  const int field_index = dataset_->Fields().IndexOf(found);
  const auto row = std::find(mapping_rows_.begin(), mapping_rows_.end(), field_index);
  if (row == mapping_rows_.end()) return false;
  mapping_.at(static_cast<std::size_t>(field_index)) = column_index;
  const int row_index = static_cast<int>(row - mapping_rows_.begin());
  // The box must follow, or ReadMappingPage would put its old choice back over the new mapping.
  if (auto* columns = qobject_cast<QComboBox*>(grdMapping->cellWidget(row_index, 1))) {
    columns->setCurrentIndex(column_index + 1);
  }
  return true;
}

// Converts the text by the field's type and raises an Exception naming the field when it does not
// fit; StoreRecord turns that into the reason for the left out row. Dates and fractions are read
// by Settings, so the same text can pass or fail with other settings.
void TImportWizard::SetFieldValue(TField& field, const std::string& text) {
  const TFieldType type = field.DataType();
  // Empty text clears the field rather than failing as a number or date; a blob goes on and is
  // given the empty text.
  if (text.empty() && !field.IsBlob()) {
    field.Clear();
    return;
  }
  if (IsDateKind(type)) {
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value, Settings)) {
      throw Exception(field.FieldName() + ": '" + text + "' is not a date or time");
    }
    field.SetAsDateTime(value);
  } else if (IsIntegerKind(type)) {
    std::int64_t value = 0;
    if (!TryStrToInt64(Trim(text), value)) {
      throw Exception(field.FieldName() + ": '" + text + "' is not a whole number");
    }
    field.SetAsLargeInt(value);
  } else if (IsFloatKind(type)) {
    double value = 0;
    if (!TryStrToFloat(Trim(text), value, Settings)) {
      throw Exception(field.FieldName() + ": '" + text + "' is not a number");
    }
    field.SetAsFloat(value);
  } else if (type == ftBoolean) {
    bool value = false;
    if (!ReadBoolean(text, value)) {
      throw Exception(field.FieldName() + ": '" + text + "' is not yes or no");
    }
    field.SetAsBoolean(value);
  } else {
    // A text field keeps at most its width in bytes and would store the rest cut off.
    const std::size_t width = static_cast<std::size_t>(std::max(field.Size(), 0));
    // The comparison is in UTF-8 bytes: "naïve" takes 6 and does not fit a width of 5.
    if (IsStringType(type) && text.size() > width) {
      throw Exception("too long for " + field.FieldName() + " (" + std::to_string(text.size()) +
                      " characters, at most " + std::to_string(width) + ")");
    }
    field.SetAsString(text);
  }
}

// Adds one row and counts it as stored only after Post. An error from Append, a conversion or Post
// cancels the open row and is noted with the line the record starts on, and Run goes on with the
// next record.
void TImportWizard::StoreRecord(const TCsvRecord& record) {
  TDataSet& table = *dataset_;
  try {
    table.Append();
    for (std::size_t f = 0; f < mapping_.size(); ++f) {
      const int column = mapping_[f];
      // A field without a column keeps what Append gave it, while a mapped field whose record is
      // too short is treated as empty text and cleared.
      if (column < 0) continue;
      const std::string text = static_cast<std::size_t>(column) < record.values.size()
                                   ? record.values[static_cast<std::size_t>(column)]
                                   : std::string();
      SetFieldValue(table.Fields()[static_cast<int>(f)], text);
    }
    table.Post();
    ++result_.stored;
  } catch (const std::exception& error) {
    // The row is not stored; the rows before it stay.
    if (table.State() == dsInsert || table.State() == dsEdit) table.Cancel();
    std::string reason = error.what();
    if (reason.empty()) reason = "not stored";
    result_.left_out.push_back({record.line, reason});
  }
}

// Works on `source_` and `mapping_` as they stand and does not read the grid; cmdNextClick calls
// ReadMappingPage first for that reason. When it returns, the stored and left out rows together
// make up all the records. Without a dataset it raises before anything is stored.
TImportResult TImportWizard::Run() {
  result_ = TImportResult{};
  if (dataset_ == nullptr) throw Exception("No table to import into");
  {
    // The inner block ends the hourglass before the result page is filled.
    TCursorGuard hourglass(TCursor::crHourGlass);
    for (const TCsvRecord& record : source_.records) StoreRecord(record);
  }
  completed_ = true;
  lblResult->setText(QString::fromStdString(std::to_string(result_.stored) + " rows stored, " +
                                            std::to_string(result_.left_out.size()) + " left out"));
  lstLeftOut->clear();
  for (const TLeftOutRow& row : result_.left_out) {
    lstLeftOut->addItem(
        QString::fromStdString("Line " + std::to_string(row.line) + ": " + row.reason));
  }
  pgWizard->setCurrentWidget(tsFinish);
  // The rows are already posted: going back would let them be imported a second time, and a cancel
  // would not take them out.
  cmdBack->setEnabled(false);
  cmdNext->setText("Finish");
  cmdCancel->setEnabled(false);
  return result_;
}

// One button drives all steps, and the page shown decides what it does. The source page is left
// only when ReadSource succeeds, and Run itself switches to the result page, where the next click
// closes the form.
void TImportWizard::cmdNextClick() {
  QWidget* page = pgWizard->currentWidget();
  if (page == tsSource) {
    if (ReadSource()) pgWizard->setCurrentWidget(tsPreview);
  } else if (page == tsPreview) {
    pgWizard->setCurrentWidget(tsMapping);
  } else if (page == tsMapping) {
    ReadMappingPage();
    Run();
  } else {
    SetModalResult(mrOk);
    // The modal result ends a modal run; a form shown any other way has to be closed directly.
    if (!IsShownModal()) Close();
  }
}

void TImportWizard::cmdBackClick() {
  const int index = pgWizard->currentIndex();
  // Only the page changes. The boxes in the mapping grid keep their choices unless the source is
  // read again.
  if (index > 0 && pgWizard->currentWidget() != tsFinish) pgWizard->setCurrentIndex(index - 1);
}

}  // namespace dorvik
