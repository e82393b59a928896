// TStringGrid: a grid of text cells that the program fills itself (no dataset): ColCount by
// RowCount cells addressed (column, row), the first FixedRows rows titles that are not
// selected. The program may colour each cell as it is drawn (OnDrawCell: text and background);
// a cell it leaves alone is drawn the grid's default way. Text is drawn 2 pixels right of and
// below the cell's corner and clipped to the cell. A column the program gives no width of its
// own is shown as wide as its titles and typical cells need, never narrower than DefaultColWidth;
// rows are DefaultRowHeight high; the user may resize columns.
//
// The cells live in the grid's own model, so filling thousands of rows costs no widget per cell.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

// How one cell is drawn; invalid colours keep the grid's default drawing of that part.
struct TStringCellStyle {
  QColor text;
  QColor background;
};

class TStringGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TStringGrid(QWidget* parent = nullptr);
  ~TStringGrid() override;
  TStringGrid(const TStringGrid&) = delete;
  TStringGrid& operator=(const TStringGrid&) = delete;

  int ColCount() const;
  // New cells are empty; cells beyond the new size are dropped.
  void SetColCount(int count);
  int RowCount() const;
  void SetRowCount(int count);
  int FixedRows() const { return fixed_rows_; }
  void SetFixedRows(int count);

  // The text of a cell; empty outside the grid.
  const std::string& Cell(int col, int row) const;
  // Ignored outside the grid.
  void SetCell(int col, int row, std::string_view text);
  // Empties every cell, keeping the size.
  void ClearCells();

  int DefaultColWidth() const { return default_col_width_; }
  // The least width of every column that has no width of its own.
  void SetDefaultColWidth(int width);
  void SetDefaultRowHeight(int height);
  // The column's own width, else DefaultColWidth; -1 for a hidden column.
  int ColWidth(int col) const;
  // A width below 0 hides the column (its cells stay).
  void SetColWidth(int col, int width);
  // The width of the text in the grid's font, in pixels.
  int TextWidth(std::string_view text) const;

  // The current cell; -1 when none.
  int Col() const;
  int Row() const;
  void SetCurrentCell(int col, int row);

  // The grid's background colour (the cells' default background).
  QColor Color() const;
  void SetColor(const QColor& color);

  // Asked for each cell as it is drawn.
  std::function<void(int col, int row, TStringCellStyle& style)> OnDrawCell;
  // A double-click on a cell, after the cell became the current one.
  std::function<void()> OnDblClick;
  // A cell is about to become the current one; `can_select` false keeps the old one.
  std::function<void(int col, int row, bool& can_select)> OnSelectCell;

  // The style OnDrawCell gives the cell (what drawing it would use).
  TStringCellStyle CellStyle(int col, int row) const;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  class Model;
  class Delegate;
  void ApplyWidths();
  // ApplyWidths once the cells being filled now are in.
  void ApplyWidthsLater();
  // The width a column without one of its own is shown at.
  int FittedWidth(int col) const;

  Model* model_ = nullptr;
  int fixed_rows_ = 1;
  int default_col_width_ = 64;
  std::vector<int> col_widths_;  // 0: the default width
  bool selecting_ = false;
  bool applying_widths_ = false;  // the program sets widths: not the user's sizing
  bool widths_pending_ = false;
};

}  // namespace dorvik
