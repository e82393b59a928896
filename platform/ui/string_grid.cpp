/*
 * Shows a grid of strings as a table view. The Model stores the texts, the Delegate paints them in
 * the style OnDrawCell supplies, and the grid looks after column widths, the current cell and the
 * callbacks. A changed cell makes the Model signal, which updates the view and queues one width
 * pass. col_widths_ holds a state per column: -1 is hidden, 0 is fitted to its text, and a
 * positive number is a width set by the program or dragged by the user. The grid's methods take
 * the column first, whereas Qt's index() takes the row first.
 */
#include "platform/ui/string_grid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace dorvik {

namespace {

// Room left of and above a cell's text.
constexpr int kTextMargin = 2;
// The thin strip above the cells whose lines the user drags to size the columns.
constexpr int kSizingStripHeight = 5;
// A column without a width of its own fits the text of its titles and of this many rows after
// them, up to this many average characters.
constexpr int kFitSampleRows = 200;
constexpr int kFitMaxChars = 40;

// Cell returns a reference, so the text for a position outside the grid needs static lifetime.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

// Holds the texts row by row, starting at 5 by 5. Every row has exactly cols_ entries, which the
// bounds checks rely on. The grid is the QObject parent and so deletes the model.
class TStringGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(TStringGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // A table has no child rows, so a valid parent, meaning a cell, reports none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : cols_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return QString::fromStdString(Cell(index.column(), index.row()));
  }
  // The strip above the cells only sizes the columns (the grid's titles are its fixed rows): the
  // column numbers a table shows there would be cut to a line of dots.
  QVariant headerData(int /*section*/, Qt::Orientation /*orientation*/,
                      int /*role*/) const override {
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Fixed rows act as titles: enabled, so not drawn as disabled, but not selectable.
    if (index.row() < grid_.FixedRows()) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

  const std::string& Cell(int col, int row) const {
    if (row < 0 || col < 0 || row >= static_cast<int>(rows_.size()) || col >= cols_) {
      return EmptyText();
    }
    return rows_[row][col];
  }
  void SetCell(int col, int row, std::string_view text) {
    if (row < 0 || col < 0 || row >= static_cast<int>(rows_.size()) || col >= cols_) return;
    std::string& cell = rows_[row][col];
    // Writing the same text again sends no signal, so it costs neither a repaint nor a width pass.
    if (cell == text) return;
    cell.assign(text);
    const QModelIndex at = index(row, col);
    emit dataChanged(at, at, {Qt::DisplayRole});
  }
  // Cells inside both the old and the new size keep their text, new ones start empty, and negative
  // counts become 0. The early return spares the view a reset, which would lose its selection and
  // current cell.
  void Resize(int cols, int rows) {
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    if (cols == cols_ && rows == static_cast<int>(rows_.size())) return;
    beginResetModel();
    cols_ = cols;
    rows_.resize(rows);
    for (auto& row : rows_) row.resize(cols_);
    endResetModel();
  }
  void Clear() {
    for (auto& row : rows_) {
      for (auto& cell : row) cell.clear();
    }
    // One signal covers the whole block instead of one for each cell. An empty grid has no valid
    // corner indexes to report.
    if (!rows_.empty() && cols_ > 0) {
      emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, cols_ - 1));
    }
  }

 private:
  TStringGrid& grid_;
  int cols_ = 5;
  std::vector<std::vector<std::string>> rows_ =
      std::vector<std::vector<std::string>>(5, std::vector<std::string>(5));
};

// Paints a cell completely by itself, without the base class, so focus frames or icons would have
// to be added here.
class TStringGrid::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TStringGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const int col = index.column();
    const int row = index.row();
    const TStringCellStyle style = grid_.CellStyle(col, row);
    const bool fixed = row < grid_.FixedRows();
    const bool selected = !fixed && (option.state & QStyle::State_Selected) != 0;
    const QPalette& palette = option.palette;
    QColor background = fixed ? palette.color(QPalette::Button) : grid_.Color();
    QColor text = fixed ? palette.color(QPalette::ButtonText) : palette.color(QPalette::Text);
    // Colours are settled from weakest to strongest: the fixed or normal colours, then the
    // selection highlight, then the style. A style with its own background suppresses the
    // highlight, so such a cell looks the same when selected; a style's text colour applies even
    // over the highlight.
    if (selected && !style.background.isValid()) {
      background = palette.color(QPalette::Highlight);
      text = palette.color(QPalette::HighlightedText);
    }
    if (style.background.isValid()) background = style.background;
    if (style.text.isValid()) text = style.text;
    painter->save();
    painter->fillRect(option.rect, background);
    // Long text is cut at the cell's edge instead of running into its neighbour; restore() below
    // removes the clip.
    painter->setClipRect(option.rect);
    painter->setPen(text);
    painter->setFont(option.font);
    const QRect area = option.rect.adjusted(kTextMargin, kTextMargin, 0, 0);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QString::fromStdString(grid_.Cell(col, row)));
    painter->restore();
  }

 private:
  TStringGrid& grid_;
};

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent) {
  model_ = new Model(*this);
  // setModel also creates the selection model, so it must come before the connection to
  // selectionModel() below.
  setModel(model_);
  setItemDelegate(new Delegate(*this));
  verticalHeader()->hide();
  horizontalHeader()->setFixedHeight(kSizingStripHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  SetDefaultRowHeight(24);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int width) {
    // Widths the grid applies itself must not be stored here, or a fitted column would turn into
    // one with a set width and stop following its text.
    if (applying_widths_) return;
    if (col >= 0 && col < static_cast<int>(col_widths_.size())) col_widths_[col] = width;
  });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { ApplyWidthsLater(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { ApplyWidthsLater(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            // OnSelectCell may refuse the new cell by clearing can_select, and the previous cell
            // is then made current again. That raises this signal once more, and selecting_ keeps
            // the callback from being asked about the way back.
            if (selecting_ || !current.isValid() || !OnSelectCell) return;
            bool can_select = true;
            OnSelectCell(current.column(), current.row(), can_select);
            if (can_select) return;
            selecting_ = true;
            selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
            selecting_ = false;
          });
  ApplyWidths();
}

TStringGrid::~TStringGrid() = default;

int TStringGrid::ColCount() const { return model_->columnCount(); }

void TStringGrid::SetColCount(int count) {
  model_->Resize(count, RowCount());
  // Widths of removed columns are forgotten; columns added later start at 0 and are fitted.
  col_widths_.resize(std::max(count, 0), 0);
  // Applies the widths at once. This also clears widths_pending_, so the pass queued by the
  // model's reset finds nothing to do.
  ApplyWidths();
}

int TStringGrid::RowCount() const { return model_->rowCount(); }

void TStringGrid::SetRowCount(int count) {
  model_->Resize(ColCount(), count);
  ApplyWidths();
}

void TStringGrid::SetFixedRows(int count) {
  fixed_rows_ = std::max(count, 0);
  viewport()->update();
}

const std::string& TStringGrid::Cell(int col, int row) const { return model_->Cell(col, row); }

void TStringGrid::SetCell(int col, int row, std::string_view text) {
  model_->SetCell(col, row, text);
}

void TStringGrid::ClearCells() { model_->Clear(); }

void TStringGrid::SetDefaultColWidth(int width) {
  default_col_width_ = width;
  ApplyWidths();
}

// The minimum section size is lowered first so that it does not hold rows above a small height.
// Fixed mode keeps the user from resizing them.
void TStringGrid::SetDefaultRowHeight(int height) {
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(height);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// Returns -1 for a hidden column and 0 for one that does not exist. A column without a width of
// its own reports the default width, not the fitted one on screen.
int TStringGrid::ColWidth(int col) const {
  if (col < 0 || col >= static_cast<int>(col_widths_.size())) return 0;
  if (col_widths_[col] < 0) return -1;
  return col_widths_[col] > 0 ? col_widths_[col] : default_col_width_;
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= static_cast<int>(col_widths_.size())) return;
  // 0 is stored as 1 because 0 in col_widths_ means "fit to the text". So -5 hides the column, 0
  // makes it one pixel wide and 80 gives 80 pixels.
  col_widths_[col] = width < 0 ? -1 : std::max(width, 1);
  applying_widths_ = true;
  setColumnHidden(col, width < 0);
  if (width >= 0) setColumnWidth(col, col_widths_[col]);
  applying_widths_ = false;
}

// Brings every column in line with col_widths_, first matching its length to the model's column
// count. applying_widths_ is set meanwhile so that the resize signals are not taken for the user's
// dragging.
void TStringGrid::ApplyWidths() {
  widths_pending_ = false;
  col_widths_.resize(ColCount(), 0);
  horizontalHeader()->setMinimumSectionSize(1);
  applying_widths_ = true;
  for (int col = 0; col < ColCount(); ++col) {
    setColumnHidden(col, ColWidth(col) < 0);
    if (col_widths_[col] > 0) {
      setColumnWidth(col, col_widths_[col]);
    } else if (col_widths_[col] == 0) {
      setColumnWidth(col, FittedWidth(col));
    }
  }
  applying_widths_ = false;
}

void TStringGrid::ApplyWidthsLater() {
  // A program fills a grid cell by cell: the widths follow once, after the whole fill.
  if (widths_pending_) return;
  widths_pending_ = true;
  // The queued call runs when control returns to the event loop. It checks the flag again because
  // a direct ApplyWidths may have done the work in the meantime.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (widths_pending_) ApplyWidths();
      },
      Qt::QueuedConnection);
}

// Takes the widest sampled text, caps it, adds 8 pixels of room and never goes below the default
// width. With an average character of 7 pixels the cap is 280: a 300 pixel text gives 288, and a
// 50 pixel text gives 58, or 64 if that is the default.
int TStringGrid::FittedWidth(int col) const {
  const QFontMetrics metrics(font());
  int widest = 0;
  // Limits the measuring in long grids: with 1 fixed row and 1000 rows in all, 201 are looked at.
  const int rows = std::min(RowCount(), fixed_rows_ + kFitSampleRows);
  for (int row = 0; row < rows; ++row) {
    const std::string& text = Cell(col, row);
    if (!text.empty()) widest = std::max(widest, TextWidth(text));
  }
  const int cap = metrics.averageCharWidth() * kFitMaxChars;
  const int needed = std::min(widest, cap) + 2 * kTextMargin + 4;
  return std::max(default_col_width_, needed);
}

int TStringGrid::TextWidth(std::string_view text) const {
  // A string_view need not end in a null, so the length is passed along.
  return QFontMetrics(font()).horizontalAdvance(
      QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

int TStringGrid::Col() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.column() : -1;
}

int TStringGrid::Row() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TStringGrid::SetCurrentCell(int col, int row) {
  // index() yields an invalid index for a position outside the grid, and the call then does
  // nothing. A valid move goes through the same OnSelectCell check as one made by the user.
  const QModelIndex at = model_->index(row, col);
  if (!at.isValid()) return;
  selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
  scrollTo(at);
}

QColor TStringGrid::Color() const { return palette().color(QPalette::Base); }

// The palette's Base colour is the only store for the grid's colour; Color() reads it back, and
// the delegate fills ordinary cells with it.
void TStringGrid::SetColor(const QColor& color) {
  QPalette colours = palette();
  colours.setColor(QPalette::Base, color);
  setPalette(colours);
}

TStringCellStyle TStringGrid::CellStyle(int col, int row) const {
  TStringCellStyle style;
  // Runs during painting, once per painted cell and for fixed rows too, so the callback should be
  // quick and must not change cells.
  if (OnDrawCell) OnDrawCell(col, row, style);
  return style;
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class handles the click first. OnDblClick receives no position, so a handler reads
  // Col() and Row().
  QTableView::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick();
}

}  // namespace dorvik
