// TDBGrid: a table view over the dataset of a data source. Rows are the
// dataset's records, the current row is the dataset's current record (moving
// in the grid moves the dataset), and an edited cell is written into the
// record; leaving the row posts it, as the dataset's browse rules say.
//
// Columns come from the dataset's fields until the program sets its own
// (Columns().Add or LoadFromFile); a column names its field, title, width and
// visibility. The column layout is saved to and loaded from a small JSON file.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/data_source.h"

namespace dorvik {

enum TDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgTitles = 1u << 1,
  dgIndicator = 1u << 2,
  dgColumnResize = 1u << 3,
  dgColLines = 1u << 4,
  dgRowLines = 1u << 5,
  dgTabs = 1u << 6,
  dgRowSelect = 1u << 7,
  dgAlwaysShowSelection = 1u << 8,
  dgConfirmDelete = 1u << 9,
};
using TDBGridOptions = unsigned;
constexpr TDBGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize |
                                               dgColLines | dgRowLines | dgTabs | dgConfirmDelete;

class TColumn {
 public:
  std::string FieldName;
  // The title shown; empty shows the field's display label.
  std::string Title;
  int Width = 64;
  bool Visible = true;
  bool ReadOnly = false;
};

class TDBGrid;

// The grid's columns. Persistent once the program (or a layout file) set them.
class TDBGridColumns {
 public:
  explicit TDBGridColumns(TDBGrid& grid) : grid_(grid) {}

  int Count() const { return static_cast<int>(columns_.size()); }
  TColumn& operator[](int index) const { return *columns_.at(static_cast<size_t>(index)); }
  // Adds a column (persistent columns from now on).
  TColumn& Add(const std::string& field_name, const std::string& title = {}, int width = 64);
  void Clear();
  // Moves a column to another position.
  void Move(int from, int to);
  // True while the columns were made from the dataset's fields.
  bool DefaultColumns() const { return default_; }
  // Back to one column per field of the dataset.
  void RebuildDefault();

  // Writes the columns (field, title, width, visibility, order). Raises
  // Exception "Cannot create file <path>" when the file cannot be written.
  void SaveToFile(const std::string& path) const;
  // Replaces the columns with those of the file. Raises Exception when the
  // file cannot be read ("Cannot open file <path>") or is not a layout file
  // ("Invalid grid layout file <path>"); the columns are then unchanged.
  void LoadFromFile(const std::string& path);

 private:
  friend class TDBGrid;
  TDBGrid& grid_;
  std::vector<std::unique_ptr<TColumn>> columns_;
  bool default_ = true;
};

class TDataSetTableModel;

class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return link_.DataSet(); }

  TDBGridColumns& Columns() { return columns_; }
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions options);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);

  // The field of a visible column (null when the column names no field).
  TField* ColumnField(const TColumn& column) const;
  // The visible columns in display order.
  std::vector<TColumn*> VisibleColumns() const;
  // The column of the current cell, or null.
  TColumn* SelectedColumn() const;

  // Events.
  std::function<void(TColumn& column)> OnTitleClick;
  std::function<void()> OnDblClick;
  // A typed character; setting it to 0 swallows the key. Enter is '\r'.
  std::function<void(char& key)> OnKeyPress;
  std::function<void(TColumn& column)> OnCellClick;

  using QTableView::edit;
  // True while a cell editor is open.
  bool Editing() const { return state() == EditingState; }

  // Re-reads rows and columns from the dataset.
  void Refresh();
  // Writes an open cell editor into the record.
  void CommitEditor();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // Opening a cell editor puts the dataset into edit state first, as typing
  // into a cell does on the original platform.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  friend class TDBGridColumns;
  friend class TDataSetTableModel;

  class Link : public TDataLink {
   public:
    explicit Link(TDBGrid& grid) : grid_(grid) {}

   protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;
    void EditingChanged() override;

   private:
    TDBGrid& grid_;
  };

  void ColumnsChanged();
  void ApplyWidths();
  void SyncCurrentRow();
  void UpdateBufferCount();

  Link link_{*this};
  TDBGridColumns columns_{*this};
  std::unique_ptr<TDataSetTableModel> model_;
  TDBGridOptions options_ = kDefaultGridOptions;
  bool read_only_ = false;
  bool syncing_ = false;
};

}  // namespace dorvik
