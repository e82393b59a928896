// TDBGrid: a table view over the dataset of a data source. Rows are the
// dataset's records, the current row is the dataset's current record (moving
// in the grid moves the dataset), and an edited cell is written into the
// record; leaving the row posts it, as the dataset's browse rules say.
//
// The grid reads only the records it shows. Over a dataset that numbers its
// records (IsSequenced, a RecordCount), row r of the view is record r + 1 and
// the grid's data link holds a window of about twice the rows that fit, around
// the current record; scrolling the view moves the dataset's cursor so that the
// window follows it, and the current record stays among the rows shown. A far
// move (the scroll bar dragged, a row chosen far away) goes there by record
// number (SetRecNo) instead of reading every record on the way. Over a dataset
// that cannot number its records (or numbers them regardless of its filter),
// the rows are the link's window, which then grows to hold every record, up to
// 100,000.
//
// Columns come from the dataset's fields until the program sets its own
// (Columns().Add or LoadFromFile); a column names its field, title, width,
// visibility, alignment, colours, font and pick list. A column is shown at
// least as wide as its title and the values shown need (within limits),
// unless the user sized it. The column layout is saved to and loaded from a
// small JSON file.
//
// Keys, as on the original platform: Escape cancels the edit or insert of the
// record (in an open cell editor it first drops what was typed there); Insert
// inserts a record before the current one; Ctrl+Delete deletes the current
// record (the selected ones with dgMultiSelect), asking "Delete record?" first
// with dgConfirmDelete; Down on the last row appends a record, Up on an
// untouched appended one cancels it; Ctrl+Home and Ctrl+End go to the first and
// last record. Boolean fields show as check marks that a click or Space
// toggles. Errors of the grid's handlers and of the dataset go to the
// application's handler.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/ui_types.h"

class QPainter;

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
  // Several records can be selected (Ctrl+click, Shift+click, Shift+arrows);
  // SelectedRows() holds their bookmarks.
  dgMultiSelect = 1u << 10,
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
  // Unset: numbers right, everything else left.
  std::optional<TAlignment> Alignment;
  // Background and text colour of the cells; invalid: the grid's.
  QColor Color;
  QColor FontColor;
  // Unset: the grid's font.
  std::optional<QFont> Font;
  // Values offered in the cell's drop-down while editing.
  std::vector<std::string> PickList;
  // The user sized the column in this run: it is shown at Width even where its title or values
  // would need more (not kept in layout files).
  bool SizedByUser = false;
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
  // Back to one column per field of the dataset, each as wide as its title
  // and the values shown need (within limits).
  void RebuildDefault();
  // The column of a field, or null.
  TColumn* Find(const std::string& field_name) const;

  // Writes the columns (field, title, width, visibility, order, alignment,
  // colours, font, pick list). Raises Exception "Cannot create file <path>"
  // when the file cannot be written.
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

// The bookmarks of the records selected in a dgMultiSelect grid, in the
// dataset's order.
class TBookmarkList {
 public:
  explicit TBookmarkList(TDBGrid& grid) : grid_(grid) {}

  int Count() const { return static_cast<int>(bookmarks_.size()); }
  const TBookmark& operator[](int index) const { return bookmarks_.at(static_cast<size_t>(index)); }
  bool CurrentRowSelected() const;
  void SetCurrentRowSelected(bool selected);
  // Whether a record is selected.
  bool Contains(const TBookmark& bookmark) const;
  void Clear();
  // Deletes every selected record from the dataset.
  void Delete();
  // Drops the bookmarks of records that no longer exist; returns whether any went.
  bool Refresh();

 private:
  friend class TDBGrid;
  void Select(const TBookmark& bookmark, bool selected);
  TDBGrid& grid_;
  std::vector<TBookmark> bookmarks_;
};

// How a cell is drawn: the grid fills it in (column settings, selection) and
// the row and cell hooks may change it.
struct TGridCellStyle {
  QColor Color;      // background
  QColor FontColor;  // text
  QFont Font;
  TAlignment Alignment = taLeftJustify;
  bool Selected = false;  // in: the cell or row is selected
};

enum TGridDrawStateFlag : unsigned { gdSelected = 1u << 0, gdFocused = 1u << 1 };
using TGridDrawState = unsigned;

// What OnDrawColumnCell gets. The cell's record is the dataset's active
// record while the hook runs (its fields read that row).
struct TDrawColumnCellArgs {
  QPainter& Canvas;
  QRect Rect;
  int DataCol;  // the visible column's index
  TColumn& Column;
  TField* Field;
  TGridDrawState State;
  TGridCellStyle& Style;
  // Clear it when the hook drew the whole cell itself.
  bool DefaultDrawing = true;
};

// A cell of the grid by position: Row -1 is the title row, Column -1 the
// indicator; both -1 outside the cells.
struct TGridCoord {
  int Column = -1;
  int Row = -1;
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
  // The field of the current cell, or null.
  TField* SelectedField() const;
  // The records selected with dgMultiSelect.
  TBookmarkList& SelectedRows() { return selected_rows_; }
  // The cell under a point of the grid's viewport.
  TGridCoord MouseCoord(const QPoint& viewport_point) const;

  // Events.
  std::function<void(TColumn& column)> OnTitleClick;
  std::function<void()> OnDblClick;
  // A typed character; setting it to 0 swallows the key. Enter is '\r'.
  std::function<void(char& key)> OnKeyPress;
  // A key before the grid acts on it; setting it to 0 swallows it.
  std::function<void(int& key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
  std::function<void(TColumn& column)> OnCellClick;
  // The look of a whole row: runs with the row's record active (read its
  // fields) for every cell of it, after the column's own settings.
  std::function<void(TGridCellStyle& style)> OnGetRowStyle;
  // Each cell before it is drawn, with its record active; may change the
  // style or draw the cell itself (clear DefaultDrawing).
  std::function<void(TDrawColumnCellArgs& cell)> OnDrawColumnCell;
  // Draws a cell as the grid does (for a hook that draws over it).
  void DefaultDrawColumnCell(TDrawColumnCellArgs& cell);

  // The style a cell is drawn in (the column's settings and the row hook).
  TGridCellStyle CellStyle(int row, int visible_column, bool selected = false);

  using QTableView::edit;
  // True while a cell editor is open.
  bool Editing() const { return state() == EditingState; }

  // Re-reads rows and columns from the dataset.
  void Refresh();
  // Writes an open cell editor into the record.
  void CommitEditor();

  // The width the columns need, with the indicator, frame and scroll bar.
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The user scrolled (arrows, pages, dragging, the wheel): the current record follows.
  void verticalScrollbarAction(int action) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // Opening a cell editor puts the dataset into edit state first, as typing
  // into a cell does on the original platform.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  friend class TDBGridColumns;
  friend class TDataSetTableModel;
  friend class TBookmarkList;
  friend class GridDelegate;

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

  // Rows the viewport shows: the whole ones, and those it touches.
  struct ShownRows {
    int whole = 1;
    int touched = 1;
  };

  void ColumnsChanged();
  // The dataset's records changed: a reset when the number of rows did, else a redraw.
  void RowsChanged();
  // The dataset moved within its records: the view follows.
  void RowsScrolled();
  void ApplyWidths();
  void SyncCurrentRow();
  // Scrolls the view so that it shows rows of the link's window and the current row,
  // nearest to `top` (the view's top row; the present one when negative).
  void SyncScroll(int top = -1);
  // Moves the current record so that the view's top row can be `top` (see the class comment).
  void FollowView(int top);
  // Makes a row's record the current one.
  void MoveToRow(int row);
  // Row count, window size and the window's place among the rows, from the dataset.
  void UpdateRows();
  void UpdateBufferCount();
  // The row of the link's first window row, from a record number of the window.
  int WindowTopRow();
  ShownRows VisibleRows() const;
  // The row of the current record.
  int CurrentRow() const { return first_row_ + link_.ActiveRecord(); }
  // The link's window row of a row; -1 when the window does not hold it.
  int WindowRow(int row) const;
  // Emits the indicator's change for the rows of the window.
  void IndicatorChanged();
  // Selects the records from the anchor's to a row's (Shift+click).
  void SelectRange(int row);
  // Acts on the grid's own keys; `handled` is set once the key is the grid's.
  void HandleKey(QKeyEvent* event, bool& handled);
  // Whether the grid may change records (options, read-only, dataset).
  bool CanEditRecords() const;
  void DeleteRecords();
  // Moves `distance` rows; with `extend` (Shift in a multi-select grid) the
  // rows passed are selected, else the selection is cleared.
  void MoveRows(int distance, bool extend);
  // The bookmark of a row's record (empty when the window does not hold it).
  TBookmark RowBookmark(int row) const;
  bool RowSelected(int row) const;
  // Closes an open cell editor, writing it first when `commit`; false (the
  // editor stays open) when the field refused the value.
  bool FinishEditor(bool commit);
  int DefaultColumnWidth(TField& field) const;
  // The width `title` and the values of `field` shown now need, within a default column's limits.
  int NeededColumnWidth(const std::string& title, TField& field) const;
  // The width a column is shown at (see TColumn::SizedByUser).
  int ShownColumnWidth(const TColumn& column) const;

  Link link_{*this};
  TDBGridColumns columns_{*this};
  TBookmarkList selected_rows_{*this};
  std::unique_ptr<TDataSetTableModel> model_;
  TDBGridOptions options_ = kDefaultGridOptions;
  bool read_only_ = false;
  bool syncing_ = false;
  // The visible columns counted once while the current row moves (RowsScrolled): the view asks
  // for the count at every index it makes. -1 otherwise.
  int moving_column_count_ = -1;
  // True while rows are records by number; false while they are the link's window.
  bool windowed_ = false;
  // The row of the link's first window row, and the rows of the view.
  int first_row_ = 0;
  int row_count_ = 0;
  // Where a Shift+click range starts.
  TBookmark select_anchor_;
  int select_anchor_row_ = -1;
};

}  // namespace dorvik
