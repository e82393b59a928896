/*
 * Shows a dataset as a table and turns the user's moves, edits and deletions into calls on that
 * dataset. The data link holds a window of records. first_row_ is the grid row of the window's
 * first record, and a cell is read by mapping its row into the window and making that record
 * active for a moment. Dataset events reach the link at the end of the code, which redraws rows,
 * follows a scroll or resets the model; user events come in through the key, mouse, scroll bar and
 * editor handlers. Both directions share syncing_: while it is set, the view's changes count as
 * the grid's own and do not move the dataset. UpdateRows has to run before row numbers are used,
 * and the current row and scroll position are brought into line after it.
 */
#include "platform/ui/db_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/field_kinds.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Over a dataset that cannot number its records, the grid's rows are its link's
// window, which holds every record up to this many (beyond, the first ones
// around the current record).
constexpr int kMaxWindowRecords = 100000;
// The first window size tried when the dataset cannot count its records. UpdateBufferCount doubles
// it while the window comes back full: 256, 512 and so on to 65536, then 100000, where
// kMaxWindowRecords stops it.
constexpr int kUnknownCountWindow = 256;
// Over a dataset that numbers its records, the window holds twice the rows the
// viewport shows, and a few more, so that the view can show rows on either side
// of the current one without reading; a grid not laid out yet counts this many.
constexpr int kMinShownRows = 16;
// Added once to the doubled row count: a viewport that touches 20 rows gets a window of 2 * 20 + 2
// = 42 records.
constexpr int kWindowMargin = 2;
// Rows looked at to size a default column to its values.
constexpr int kWidthSampleRows = 50;
// A default column is at most this many characters wide.
constexpr int kMaxDefaultChars = 40;

// Layout file: {"format": "dorvik-grid-layout", "version": 1,
//               "columns": [{"field", "title", "width", "visible", "readOnly",
//                            "alignment", "color", "fontColor", "font", "pickList"}, ...]}
// The keys after readOnly are written only when set.
constexpr char kLayoutFormat[] = "dorvik-grid-layout";
constexpr int kLayoutVersion = 1;

// What an editor held when it opened: Escape on an untouched editor cancels the record.
constexpr char kOriginalText[] = "dorvikOriginalText";

// A null field counts as not Boolean, so callers can pass the result of ColumnField without
// checking it first.
bool IsBooleanField(const TField* field) {
  return field != nullptr && field->DataType() == ftBoolean;
}

// Applies where a column sets no alignment of its own. A column whose field cannot be found is
// treated like text.
TAlignment DefaultAlignment(const TField* field) {
  if (field == nullptr) return taLeftJustify;
  if (IsBooleanField(field)) return taCenter;
  return IsNumericField(*field) ? taRightJustify : taLeftJustify;
}

// For errors caught inside Qt callbacks, where an exception must not travel on through Qt's own
// code. Without an application object there is nobody to tell, and the call does nothing.
void ReportError(const std::exception& error) {
  if (TApplication* app = ApplicationOrNull()) app->HandleException(error);
}

// These names go into the layout file and have to stay in step with AlignmentOf, which reads them
// back. The left case leaves the switch, so a value outside the enum gives "left" too.
const char* AlignmentName(TAlignment alignment) {
  switch (alignment) {
    case taRightJustify:
      return "right";
    case taCenter:
      return "center";
    case taLeftJustify:
      break;
  }
  return "left";
}

// A missing key arrives here as an empty string and gives no value, as an unknown name does; the
// column then falls back to the alignment of its field's type.
std::optional<TAlignment> AlignmentOf(const QString& name) {
  if (name == QLatin1String("left")) return taLeftJustify;
  if (name == QLatin1String("right")) return taRightJustify;
  if (name == QLatin1String("center")) return taCenter;
  return std::nullopt;
}

// The text is read this way once when the editor is filled and again when it closes, and the two
// are compared to tell whether the user changed anything. A new kind of editor needs a branch here
// for that comparison to mean something.
QString EditorText(const QWidget* editor) {
  if (auto* line = qobject_cast<const QLineEdit*>(editor)) return line->text();
  if (auto* combo = qobject_cast<const QComboBox*>(editor)) return combo->currentText();
  return QString();
}

// Makes a row of the link's window the dataset's active record for its
// lifetime (drawing and reading other rows than the current one).
class ActiveRow {
 public:
  // `row` counts within the link's window, not within the grid, so a grid row has to go through
  // WindowRow first and a result of -1 must not get here.
  ActiveRow(TDataLink& link, int row) : link_(link), saved_(link.ActiveRecord()) {
    link_.SetActiveRecord(row);
  }
  // Restoring in the destructor also covers a field read that throws. Otherwise the dataset would
  // go on working with the record that was merely being drawn.
  ~ActiveRow() { link_.SetActiveRecord(saved_); }
  ActiveRow(const ActiveRow&) = delete;
  ActiveRow& operator=(const ActiveRow&) = delete;

 private:
  // Held by reference: the object must not outlive the link, which its use as a local in a short
  // block ensures.
  TDataLink& link_;
  int saved_;
};

}  // namespace

// ---- The model ---------------------------------------------------------------------------

class TDataSetTableModel : public QAbstractTableModel {
 public:
  // The model keeps no copy of the data; its answers are worked out from the grid's link and
  // columns when the view asks. The view therefore learns of a change only when the grid calls
  // Reset, RowChanged or RowsChanged, or repaints.
  explicit TDataSetTableModel(TDBGrid& grid) : grid_(grid) {}

  // The table is flat, so a valid parent has no rows. The count may be far larger than the link's
  // window: with 10000 numbered records and a window of 42, the view is told 10000 and cells
  // outside the window read as empty.
  int rowCount(const QModelIndex& parent) const override {
    if (parent.isValid() || !grid_.link_.Active()) return 0;
    return grid_.row_count_;
  }

  int columnCount(const QModelIndex& parent) const override {
    if (parent.isValid()) return 0;
    // Set by RowsScrolled for as long as a scroll is being followed, when the count cannot change;
    // this spares walking the columns for the many indexes the view makes meanwhile.
    if (grid_.moving_column_count_ >= 0) return grid_.moving_column_count_;
    // Asked for every index the view makes: counted, no list made.
    int count = 0;
    for (int i = 0; i < grid_.columns_.Count(); ++i) count += grid_.columns_[i].Visible ? 1 : 0;
    return count;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    TColumn* column = ColumnAt(index.column());
    if (column == nullptr) return {};
    TField* field = grid_.ColumnField(*column);
    if (field == nullptr) return {};
    switch (role) {
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            ToQtAlignment(column->Alignment.value_or(DefaultAlignment(field))));
      case Qt::CheckStateRole:
        if (!IsBooleanField(field)) return {};
        return CheckState(index.row(), *field);
      case Qt::DisplayRole:
        // A Boolean cell has a check state instead of text; returning its text as well would give
        // the cell two contents.
        if (IsBooleanField(field)) return {};
        return QString::fromStdString(CellText(index.row(), *field, false));
      case Qt::EditRole:
        // The editor gets the field's plain text rather than its display text, so that formatting
        // such as thousands separators is not typed back into the field.
        return QString::fromStdString(CellText(index.row(), *field, true));
      case Qt::FontRole:
        if (column->Font.has_value()) return *column->Font;
        return {};
      default:
        return {};
    }
  }

  // A column heading is the column's own title, else the field's label, else the bare field name
  // when the field cannot be found. The vertical header serves as the indicator column.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal) {
      if (role != Qt::DisplayRole) return {};
      TColumn* column = ColumnAt(section);
      if (column == nullptr) return {};
      if (!column->Title.empty()) return QString::fromStdString(column->Title);
      TField* field = grid_.ColumnField(*column);
      return QString::fromStdString(field != nullptr ? field->DisplayLabel() : column->FieldName);
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole || !grid_.link_.Active()) return {};
    // The indicator: the current record and its state, the selected records.
    if (section == grid_.CurrentRow()) {
      switch (grid_.DataSet()->State()) {
        case dsInsert:
          return QStringLiteral("*");
        case dsEdit:
          return QStringLiteral("I");
        default:
          return QString::fromUtf8("\u25B8");
      }
    }
    if (grid_.RowSelected(section)) return QString::fromUtf8("\u2022");
    return QString();
  }

  // The one place that decides whether a cell can be changed: grid, column, field, link and
  // dataset must all agree. edit() and the delegate's check mark handling both ask here, so a new
  // restriction belongs in this test.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TColumn* column = ColumnAt(index.column());
    if (column == nullptr) return flags;
    TField* field = grid_.ColumnField(*column);
    bool editable = (grid_.Options() & dgEditing) != 0 && !grid_.ReadOnly() && !column->ReadOnly &&
                    field != nullptr && !field->ReadOnly() && field->FieldKind() == fkData &&
                    !grid_.link_.ReadOnly() && grid_.DataSet()->CanModify();
    // A Boolean cell is made checkable but not editable, so no text editor opens on it;
    // GridDelegate::editorEvent toggles it instead.
    if (editable) flags |= IsBooleanField(field) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
  }

  // Receives the text of a closing editor and the toggled check marks. It moves the dataset to the
  // row, puts it into edit state and writes the field; an exception on the way is reported here
  // and turned into false.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole && role != Qt::CheckStateRole) return false;
    TColumn* column = ColumnAt(index.column());
    TField* field = column != nullptr ? grid_.ColumnField(*column) : nullptr;
    TDataSet* dataset = grid_.DataSet();
    if (field == nullptr || dataset == nullptr) return false;
    if (role == Qt::CheckStateRole && !(flags(index) & Qt::ItemIsUserCheckable)) return false;
    // An editor of a row the dataset already left (it was written when the record was posted).
    if (grid_.syncing_ && index.row() != grid_.CurrentRow()) return false;
    try {
      // Field writes land in the dataset's current record, so the move must come before the edit
      // and the write.
      grid_.MoveToRow(index.row());
      if (role == Qt::CheckStateRole) {
        if (!grid_.link_.Edit()) return false;
        field->SetAsBoolean(value.toInt() == Qt::Checked);
        return true;
      }
      std::string text = value.toString().toStdString();
      // Leaving an editor unchanged while the dataset is browsing must not put the record into
      // edit state. In edit or insert state the write goes ahead even when the text is the same.
      if (text == field->AsString() && dataset->State() == dsBrowse) return true;
      if (!grid_.link_.Edit()) return false;
      WriteFieldText(*field, text);
      return true;
    } catch (const std::exception& error) {
      // The view's commitData returns nothing, so this flag is how FinishEditor learns that the
      // value was refused. FinishEditor clears it before it commits.
      write_failed_ = true;
      ReportError(error);
      return false;
    }
  }

  // Set when writing a value into a field failed (the error was reported).
  bool write_failed_ = false;

  // A reset makes the view forget its current cell, selection and open editors. ColumnsChanged
  // calls this and then restores the current row and the widths.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  // A row out of range is ignored, which covers a grid whose dataset has just become empty or
  // closed.
  void RowChanged(int row) {
    if (row < 0 || row >= rowCount({})) return;
    emit dataChanged(index(row, 0), index(row, std::max(0, columnCount({}) - 1)));
    emit headerDataChanged(Qt::Vertical, row, row);
  }
  // Both ends are cut to the rows that exist: with 5 rows, a range of -1 to 9 becomes 0 to 4. An
  // empty window gives a last row before the first, and nothing is sent.
  void RowsChanged(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, rowCount({}) - 1);
    if (first > last) return;
    emit dataChanged(index(first, 0), index(last, std::max(0, columnCount({}) - 1)));
    emit headerDataChanged(Qt::Vertical, first, last);
  }

  // Asked for every cell's data and flags: found by counting, no list made.
  TColumn* ColumnAt(int visible_index) const {
    // The index counts visible columns. With A, a hidden B and C, index 1 passes A and drops to 0,
    // skips B without counting it, and returns C. An index past the last visible column gives
    // null.
    if (visible_index < 0) return nullptr;
    for (int i = 0; i < grid_.columns_.Count(); ++i) {
      if (!grid_.columns_[i].Visible) continue;
      if (visible_index-- == 0) return &grid_.columns_[i];
    }
    return nullptr;
  }

  // The text of a row's field; empty when the window does not hold the row.
  std::string CellText(int row, TField& field, bool for_editing) const {
    std::string text;
    // `row` is a grid row, while the link wants a row of its window. A row outside the window is
    // not fetched here; the text stays empty until the window has moved over it.
    int window_row = grid_.WindowRow(row);
    if (window_row < 0) return text;
    try {
      ActiveRow active(grid_.link_, window_row);
      text = for_editing ? field.AsString() : field.DisplayText();
    } catch (const std::exception&) {
      // A field that cannot produce its text leaves a blank cell. The exception must not get out,
      // because this runs while the view is painting.
      text.clear();
    }
    return text;
  }

 private:
  // Null gives the partial state, so the user can tell it from false. A row outside the window has
  // no check state at all, and a value that cannot be read shows as unchecked.
  QVariant CheckState(int row, TField& field) const {
    int window_row = grid_.WindowRow(row);
    if (window_row < 0) return {};
    try {
      ActiveRow active(grid_.link_, window_row);
      if (field.IsNull()) return Qt::PartiallyChecked;
      return field.AsBoolean() ? Qt::Checked : Qt::Unchecked;
    } catch (const std::exception&) {
      return Qt::Unchecked;
    }
  }

  TDBGrid& grid_;
};

// ---- Drawing and editing cells -------------------------------------------------------------

class GridDelegate : public QStyledItemDelegate {
 public:
  // The grid is passed as the QObject parent, so Qt deletes the delegate together with the grid.
  explicit GridDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  // Works in layers: CellStyle settles the colours and font, OnDrawColumnCell may draw, the
  // default drawing follows unless the handler turned it off, and the grid lines come last so that
  // no fill covers them.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int row = index.row();
    TColumn* column = grid_.model_->ColumnAt(index.column());
    TField* field = column != nullptr ? grid_.ColumnField(*column) : nullptr;
    // Two kinds of selection count: the view's own selected cell or row, and the records the user
    // marked, which the grid keeps as bookmarks.
    bool selected = (opt.state & QStyle::State_Selected) != 0 || grid_.RowSelected(row);
    TGridCellStyle style = grid_.CellStyle(row, index.column(), selected);
    TGridDrawState state =
        (selected ? gdSelected : 0u) | ((opt.state & QStyle::State_HasFocus) != 0 ? gdFocused : 0u);
    if (column != nullptr) {
      TDrawColumnCellArgs cell{*painter, opt.rect, index.column(), *column, field, state, style};
      // Lets DefaultDrawColumnCell, called from inside the handler, draw the cell with the same
      // options. It points at a local variable, so it is cleared again before this method returns.
      current_ = &opt;
      int window_row = grid_.WindowRow(row);
      if (grid_.OnDrawColumnCell && grid_.link_.Active() && window_row >= 0) {
        // The handler gets the real painter. Saving and restoring keeps a pen, font or clip it
        // sets from leaking into the cells drawn after this one.
        painter->save();
        RunGuarded([&] {
          ActiveRow active(grid_.link_, window_row);
          grid_.OnDrawColumnCell(cell);
        });
        painter->restore();
      }
      if (cell.DefaultDrawing) Draw(*painter, opt, style, field);
      current_ = nullptr;
    }
    // The lines run along the bottom and right edges inside the cell's own rectangle; the
    // constructor turned the view's grid off so that the two options here can switch them
    // separately.
    painter->save();
    painter->setPen(grid_.palette().color(QPalette::Mid));
    const QRect& r = option.rect;
    if ((grid_.Options() & dgRowLines) != 0) painter->drawLine(r.bottomLeft(), r.bottomRight());
    if ((grid_.Options() & dgColLines) != 0) painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
  }

  // Draws the cell being painted in `style` (for DefaultDrawColumnCell).
  void DrawCurrent(QPainter& painter, const TGridCellStyle& style, TField* field) const {
    if (current_ != nullptr) Draw(painter, *current_, style, field);
  }

  // A column with a pick list gets a combo box that still takes typed text, so the list suggests
  // values and does not limit them. Other columns get Qt's standard editor, adjusted to the field.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    TColumn* column = grid_.model_->ColumnAt(index.column());
    TField* field = column != nullptr ? grid_.ColumnField(*column) : nullptr;
    if (column != nullptr && !column->PickList.empty()) {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setFrame(false);
      for (const std::string& item : column->PickList) combo->addItem(QString::fromStdString(item));
      return combo;
    }
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // A field is looked up through its column, so a non-null field means the column is non-null
    // too and can be used below without its own test.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line != nullptr && field != nullptr) {
      if (IsTextField(*field) && field->Size() > 0) line->setMaxLength(field->Size());
      line->setAlignment(ToQtAlignment(column->Alignment.value_or(DefaultAlignment(field))));
    }
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      combo->setCurrentText(text);
    } else {
      QStyledItemDelegate::setEditorData(editor, index);
    }
    // Stored after the editor has been filled, so that the later comparison is with the text as
    // this editor holds it. closeEditor reads the property to recognise an untouched editor.
    editor->setProperty(kOriginalText, EditorText(editor));
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    // Takes the combo box's visible text rather than its selected index, so that a typed value
    // which is not in the pick list is written as well.
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      model->setData(index, combo->currentText(), Qt::EditRole);
    } else {
      QStyledItemDelegate::setModelData(editor, model, index);
    }
  }

  // Handles the mouse and keys for Boolean cells, which have no editor; other cells go on to Qt's
  // standard handling. Returning true means the event was used up.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    TColumn* column = grid_.model_->ColumnAt(index.column());
    TField* field = column != nullptr ? grid_.ColumnField(*column) : nullptr;
    if (!IsBooleanField(field))
      return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A check mark: the whole cell toggles it.
    bool toggle = false;
    switch (event->type()) {
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        toggle =
            mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
        break;
      }
      case QEvent::MouseButtonDblClick:
        // The mouse release does the toggling. The double click itself is taken without any
        // effect, so that nothing else acts on it.
        return true;
      case QEvent::KeyPress: {
        int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        if (!toggle) return false;
        break;
      }
      default:
        return false;
    }
    if (!toggle || !(model->flags(index) & Qt::ItemIsUserCheckable)) return false;
    // Anything but checked becomes checked, so a greyed null cell goes to checked first and from
    // then on alternates between unchecked and checked. A click therefore cannot bring null back.
    Qt::CheckState now = static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
    return model->setData(index, now == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                          Qt::CheckStateRole);
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    // Ctrl+Delete deletes the record also from an open cell editor.
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier) != 0) {
        // The grid gets a copy of the key and handles it in HandleKey, which closes the editor
        // without writing it. Returning true keeps the line edit from treating the same key as its
        // own command to delete text.
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers());
        QApplication::sendEvent(&grid_, &copy);
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  // `style` overrides what the view chose. The selected state is taken out first, because the Qt
  // style would otherwise paint its own highlight over the colour just filled in; CellStyle has
  // already put the selection colours into `style`.
  void Draw(QPainter& painter, const QStyleOptionViewItem& source, const TGridCellStyle& style,
            TField* field) const {
    QStyleOptionViewItem opt = source;
    // The style decides the colours; the item view draws text, focus and check.
    opt.state &= ~QStyle::State_Selected;
    painter.fillRect(opt.rect, style.Color);
    opt.backgroundBrush = Qt::NoBrush;
    opt.palette.setColor(QPalette::Text, style.FontColor);
    opt.font = style.Font;
    opt.fontMetrics = QFontMetrics(style.Font);
    opt.displayAlignment = ToQtAlignment(style.Alignment);
    QStyle* qstyle = grid_.style();
    if (IsBooleanField(field)) {
      // The item view would place the indicator beside the text. The feature is removed so that
      // this call draws just the background and focus, and the mark is then drawn separately in
      // the middle of the cell.
      opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
      opt.text.clear();
      qstyle->drawControl(QStyle::CE_ItemViewItem, &opt, &painter, &grid_);
      QStyleOptionViewItem check = opt;
      int side = qstyle->pixelMetric(QStyle::PM_IndicatorWidth, &opt, &grid_);
      check.rect = QRect(0, 0, side, side);
      check.rect.moveCenter(opt.rect.center());
      // The three state flags exclude one another, so the old ones are cleared before one is set
      // from the check state the model gave for the cell.
      check.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
      check.state |= source.checkState == Qt::Checked            ? QStyle::State_On
                     : source.checkState == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                 : QStyle::State_Off;
      qstyle->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, &painter, &grid_);
      return;
    }
    qstyle->drawControl(QStyle::CE_ItemViewItem, &opt, &painter, &grid_);
  }

  TDBGrid& grid_;
  // Mutable because paint is const. It is non-null only while paint has a cell in hand.
  mutable const QStyleOptionViewItem* current_ = nullptr;
};

// ---- Columns -----------------------------------------------------------------------------

TColumn& TDBGridColumns::Add(const std::string& field_name, const std::string& title, int width) {
  if (default_) columns_.clear();
  default_ = false;
  auto column = std::make_unique<TColumn>();
  column->FieldName = field_name;
  column->Title = title;
  column->Width = width;
  columns_.push_back(std::move(column));
  grid_.ColumnsChanged();
  return *columns_.back();
}

// Leaves the list empty and explicitly so: with the default flag off, a later Refresh does not
// fill it again from the dataset.
void TDBGridColumns::Clear() {
  columns_.clear();
  default_ = false;
  grid_.ColumnsChanged();
}

// `to` is the position the column has afterwards. With A B C D, Move(0, 2) takes A out, leaving B
// C D, and inserts it at 2: B C A D. The list stops being the default one, or the next Refresh
// would rebuild it and lose the order.
void TDBGridColumns::Move(int from, int to) {
  if (from < 0 || to < 0 || from >= Count() || to >= Count() || from == to) return;
  auto column = std::move(columns_[static_cast<size_t>(from)]);
  columns_.erase(columns_.begin() + from);
  columns_.insert(columns_.begin() + to, std::move(column));
  default_ = false;
  grid_.ColumnsChanged();
}

// Searches hidden columns as well. The comparison goes through QString so that letters outside
// ASCII also match without regard to case; with two columns on the same field, the first one is
// found.
TColumn* TDBGridColumns::Find(const std::string& field_name) const {
  QString name = QString::fromStdString(field_name);
  for (const auto& column : columns_) {
    if (QString::fromStdString(column->FieldName).compare(name, Qt::CaseInsensitive) == 0) {
      return column.get();
    }
  }
  return nullptr;
}

// Makes one column per field of the open dataset, or none when it is closed. The widths are
// measured from rows in the link's window, so UpdateRows should have run before, as it does in
// Refresh.
void TDBGridColumns::RebuildDefault() {
  columns_.clear();
  default_ = true;
  TDataSet* dataset = grid_.DataSet();
  if (dataset != nullptr && dataset->Active()) {
    for (TField* field : dataset->Fields()) {
      auto column = std::make_unique<TColumn>();
      column->FieldName = field->FieldName();
      column->Width = grid_.DefaultColumnWidth(*field);
      columns_.push_back(std::move(column));
    }
  }
  grid_.ColumnsChanged();
}

// QSaveFile writes to a temporary file and replaces the target on commit, so a failure part way
// leaves an earlier layout file as it was. Opening, writing and committing can each fail, and all
// three end in the same exception.
void TDBGridColumns::SaveToFile(const std::string& path) const {
  QJsonArray columns;
  for (const auto& column : columns_) {
    QJsonObject entry;
    entry["field"] = QString::fromStdString(column->FieldName);
    entry["title"] = QString::fromStdString(column->Title);
    entry["width"] = column->Width;
    entry["visible"] = column->Visible;
    entry["readOnly"] = column->ReadOnly;
    if (column->Alignment.has_value()) entry["alignment"] = AlignmentName(*column->Alignment);
    if (column->Color.isValid()) entry["color"] = column->Color.name();
    if (column->FontColor.isValid()) entry["fontColor"] = column->FontColor.name();
    if (column->Font.has_value()) entry["font"] = column->Font->toString();
    if (!column->PickList.empty()) {
      QJsonArray items;
      for (const std::string& item : column->PickList) items.append(QString::fromStdString(item));
      entry["pickList"] = items;
    }
    columns.append(entry);
  }
  QJsonObject root;
  root["format"] = kLayoutFormat;
  root["version"] = kLayoutVersion;
  root["columns"] = columns;
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 ||
      !file.commit()) {
    throw Exception("Cannot create file " + path);
  }
}

void TDBGridColumns::LoadFromFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw Exception("Cannot open file " + path);
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  QJsonObject root = document.object();
  if (error.error != QJsonParseError::NoError || root.value("format").toString() != kLayoutFormat ||
      !root.value("columns").isArray()) {
    throw Exception("Invalid grid layout file " + path);
  }
  // The columns are collected here first. An invalid entry throws before columns_ is touched, so
  // the grid keeps its present layout when the file is no good.
  std::vector<std::unique_ptr<TColumn>> loaded;
  for (const QJsonValue& value : root.value("columns").toArray()) {
    QJsonObject entry = value.toObject();
    // Field and width are required. The other keys may be absent: a column is then visible,
    // writable and without colours, font or pick list, and its alignment follows the field.
    if (!entry.value("field").isString() || !entry.value("width").isDouble()) {
      throw Exception("Invalid grid layout file " + path);
    }
    auto column = std::make_unique<TColumn>();
    column->FieldName = entry.value("field").toString().toStdString();
    column->Title = entry.value("title").toString().toStdString();
    // A negative width from the file is raised to 0.
    column->Width = std::max(0, entry.value("width").toInt());
    column->Visible = entry.value("visible").toBool(true);
    column->ReadOnly = entry.value("readOnly").toBool(false);
    column->Alignment = AlignmentOf(entry.value("alignment").toString());
    if (entry.contains("color")) column->Color = QColor(entry.value("color").toString());
    if (entry.contains("fontColor"))
      column->FontColor = QColor(entry.value("fontColor").toString());
    if (entry.contains("font")) {
      // The font is taken over only when its description can be parsed; otherwise the column goes
      // on using the grid's font.
      QFont font;
      if (font.fromString(entry.value("font").toString())) column->Font = font;
    }
    for (const QJsonValue& item : entry.value("pickList").toArray()) {
      column->PickList.push_back(item.toString().toStdString());
    }
    loaded.push_back(std::move(column));
  }
  columns_ = std::move(loaded);
  default_ = false;
  grid_.ColumnsChanged();
}

// ---- Selected rows ---------------------------------------------------------------------

bool TBookmarkList::Contains(const TBookmark& bookmark) const {
  // An empty bookmark stands for no record, as RowBookmark returns for a row outside the window.
  // It must not match, or such rows would show as selected.
  if (bookmark.empty()) return false;
  return std::find(bookmarks_.begin(), bookmarks_.end(), bookmark) != bookmarks_.end();
}

// Keeps the list free of duplicates and in the dataset's order: with records 2, 5 and 9 marked,
// record 7 is inserted before 9. It does not repaint, so callers that change the selection do that
// themselves.
void TBookmarkList::Select(const TBookmark& bookmark, bool selected) {
  if (bookmark.empty()) return;
  auto found = std::find(bookmarks_.begin(), bookmarks_.end(), bookmark);
  if (!selected) {
    if (found != bookmarks_.end()) bookmarks_.erase(found);
    return;
  }
  if (found != bookmarks_.end()) return;
  TDataSet* dataset = grid_.DataSet();
  auto at = bookmarks_.end();
  if (dataset != nullptr) {
    at = std::find_if(bookmarks_.begin(), bookmarks_.end(), [&](const TBookmark& other) {
      return dataset->CompareBookmarks(bookmark, other) < 0;
    });
  }
  bookmarks_.insert(at, bookmark);
}

bool TBookmarkList::CurrentRowSelected() const {
  TDataSet* dataset = grid_.DataSet();
  if (dataset == nullptr || !dataset->Active() || !dataset->BookmarkAvailable()) return false;
  return Contains(dataset->GetBookmark());
}

// Repaints two areas, since the mark shows in both: the bullet in the indicator header and the
// highlight in the cells.
void TBookmarkList::SetCurrentRowSelected(bool selected) {
  TDataSet* dataset = grid_.DataSet();
  if (dataset == nullptr || !dataset->Active() || !dataset->BookmarkAvailable()) return;
  Select(dataset->GetBookmark(), selected);
  grid_.IndicatorChanged();
  grid_.viewport()->update();
}

void TBookmarkList::Clear() {
  if (bookmarks_.empty()) return;
  bookmarks_.clear();
  grid_.IndicatorChanged();
  grid_.viewport()->update();
}

// Deletes from the end of the list towards its start. A bookmark is removed after its record was
// deleted, so when a deletion throws, the list still holds the failed record and those not reached
// yet.
void TBookmarkList::Delete() {
  TDataSet* dataset = grid_.DataSet();
  if (dataset == nullptr || bookmarks_.empty()) return;
  // Keeps the grid from following each jump and deletion. The call must be paired with
  // EnableControls on every way out, which is why the catch block enables the controls before it
  // throws again.
  dataset->DisableControls();
  try {
    while (!bookmarks_.empty()) {
      dataset->GotoBookmark(bookmarks_.back());
      dataset->Delete();
      bookmarks_.pop_back();
    }
  } catch (...) {
    dataset->EnableControls();
    throw;
  }
  dataset->EnableControls();
}

// Drops bookmarks whose records no longer exist and returns whether any went. With no open dataset
// no bookmark can be valid, and the list is emptied.
bool TBookmarkList::Refresh() {
  TDataSet* dataset = grid_.DataSet();
  size_t before = bookmarks_.size();
  if (dataset == nullptr || !dataset->Active()) {
    bookmarks_.clear();
  } else {
    std::erase_if(bookmarks_, [&](const TBookmark& b) { return !dataset->BookmarkValid(b); });
  }
  if (bookmarks_.size() != before) grid_.viewport()->update();
  return bookmarks_.size() != before;
}

// ---- The grid ----------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
  model_ = std::make_unique<TDataSetTableModel>(*this);
  setModel(model_.get());
  setItemDelegate(new GridDelegate(*this));
  setShowGrid(false);
  // The grid scrolls itself: the view shows the current row and rows of the link's window.
  setAutoScroll(false);
  setVerticalScrollMode(ScrollPerItem);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  // Fixed, equal row heights are something VisibleRows relies on: it divides the viewport's height
  // by the default section size.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  verticalHeader()->setFixedWidth(
      std::max(14, fontMetrics().horizontalAdvance(QStringLiteral("W")) + 6));
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, Guarded([this](int section) {
            auto columns = VisibleColumns();
            if (section >= 0 && section < static_cast<int>(columns.size()) && OnTitleClick) {
              OnTitleClick(*columns[static_cast<size_t>(section)]);
            }
          }));
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) {
            // Widths set by ApplyWidths also arrive here. Without this test they would be stored
            // as the user's choice, and the columns would stop growing to fit their values.
            if (syncing_) return;
            auto columns = VisibleColumns();
            if (section >= 0 && section < static_cast<int>(columns.size())) {
              columns[static_cast<size_t>(section)]->Width = size;
              columns[static_cast<size_t>(section)]->SizedByUser = true;
            }
          });
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this,
          Guarded([this](int, int old_visual, int new_visual) {
            if (syncing_) return;
            // The view's own reordering is undone; the columns move instead, so
            // that the layout file keeps the order the user chose.
            syncing_ = true;
            // This move raises the same signal again; syncing_ makes the nested call return at
            // once.
            horizontalHeader()->moveSection(new_visual, old_visual);
            syncing_ = false;
            auto visible = VisibleColumns();
            // The header counts visible columns, while Move wants positions in the full list. With
            // A, a hidden B and C, header position 1 is C, which is at position 2 in the list.
            auto index_of = [this](TColumn* c) {
              for (int i = 0; i < columns_.Count(); ++i) {
                if (&columns_[i] == c) return i;
              }
              return -1;
            };
            columns_.Move(index_of(visible[static_cast<size_t>(old_visual)]),
                          index_of(visible[static_cast<size_t>(new_visual)]));
          }));
  connect(this, &QTableView::clicked, this, Guarded([this](const QModelIndex& index) {
            auto columns = VisibleColumns();
            if (OnCellClick && index.column() < static_cast<int>(columns.size())) {
              OnCellClick(*columns[static_cast<size_t>(index.column())]);
            }
          }));
  SetOptions(options_);
}

TDBGrid::~TDBGrid() {
  // The view lets go of the model before the model goes.
  setModel(nullptr);
}

// The bookmarks belong to the dataset shown so far and mean nothing in another one, so they go
// before the grid is drawn anew.
void TDBGrid::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  selected_rows_.bookmarks_.clear();
  Refresh();
}

// Applies the whole set afresh and may be called at any time. SetReadOnly calls it again with the
// same options, because the edit triggers depend on the read-only flag too.
void TDBGrid::SetOptions(TDBGridOptions options) {
  options_ = options;
  horizontalHeader()->setVisible((options & dgTitles) != 0);
  verticalHeader()->setVisible((options & dgIndicator) != 0);
  horizontalHeader()->setSectionResizeMode(
      (options & dgColumnResize) != 0 ? QHeaderView::Interactive : QHeaderView::Fixed);
  horizontalHeader()->setSectionsMovable((options & dgColumnResize) != 0);
  setSelectionBehavior((options & dgRowSelect) != 0 ? SelectRows : SelectItems);
  setSelectionMode(SingleSelection);
  setEditTriggers((options & dgEditing) != 0 && !read_only_
                      ? (DoubleClicked | EditKeyPressed | AnyKeyPressed | SelectedClicked)
                      : NoEditTriggers);
  setTabKeyNavigation((options & dgTabs) != 0);
  // Without multiple selection there would be no key or click left to undo the marks, so they are
  // dropped together with the option.
  if ((options & dgMultiSelect) == 0) selected_rows_.bookmarks_.clear();
  // The current cell's selection follows the new row-select setting.
  QModelIndex current = currentIndex();
  if (current.isValid() && selectionModel() != nullptr) {
    selectionModel()->setCurrentIndex(
        current, QItemSelectionModel::ClearAndSelect |
                     ((options & dgRowSelect) != 0 ? QItemSelectionModel::Rows
                                                   : QItemSelectionModel::NoUpdate));
  }
  viewport()->update();
}

void TDBGrid::SetReadOnly(bool value) {
  read_only_ = value;
  SetOptions(options_);
}

// Looks the field up by name at each call and keeps no pointer, so fields remade by reopening the
// dataset are found. It gives null for a closed dataset, an empty name or an unknown one, and
// callers have to check.
TField* TDBGrid::ColumnField(const TColumn& column) const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_.Active() || column.FieldName.empty()) return nullptr;
  return dataset->FindField(column.FieldName);
}

// The positions in the result are the model's column numbers. The pointers belong to the column
// list and become invalid when the list is rebuilt, so the result is for immediate use.
std::vector<TColumn*> TDBGrid::VisibleColumns() const {
  std::vector<TColumn*> visible;
  for (int i = 0; i < columns_.Count(); ++i) {
    if (columns_[i].Visible) visible.push_back(&columns_[i]);
  }
  return visible;
}

TColumn* TDBGrid::SelectedColumn() const {
  auto columns = VisibleColumns();
  int c = currentIndex().column();
  if (c < 0 || c >= static_cast<int>(columns.size())) return nullptr;
  return columns[static_cast<size_t>(c)];
}

TField* TDBGrid::SelectedField() const {
  TColumn* column = SelectedColumn();
  return column != nullptr ? ColumnField(*column) : nullptr;
}

TGridCoord TDBGrid::MouseCoord(const QPoint& viewport_point) const {
  TGridCoord coord;
  QModelIndex index = indexAt(viewport_point);
  if (index.isValid()) {
    coord.Column = index.column();
    coord.Row = index.row();
  }
  return coord;
}

int TDBGrid::DefaultColumnWidth(TField& field) const {
  return NeededColumnWidth(field.DisplayLabel(), field);
}

// A width the user dragged is kept exactly. Any other width is a minimum: a column of 60 whose
// title or values need 85 is shown at 85, while its stored Width stays 60.
int TDBGrid::ShownColumnWidth(const TColumn& column) const {
  if (column.SizedByUser) return column.Width;
  TField* field = ColumnField(column);
  if (field == nullptr) return column.Width;
  return std::max(
      column.Width,
      NeededColumnWidth(column.Title.empty() ? field->DisplayLabel() : column.Title, *field));
}

// The title is the lower limit and a cap the upper one. Say the title needs 88 and the widest
// value 200 + 14 = 214, with characters 7 wide and a field size of 10: the cap is 7 * 10 + 12 =
// 82, below the title, so the column gets 88.
int TDBGrid::NeededColumnWidth(const std::string& title_text, TField& field) const {
  const QFontMetrics body = fontMetrics();
  const QFontMetrics title = horizontalHeader()->fontMetrics();
  int width = title.horizontalAdvance(QString::fromStdString(title_text)) + 18;
  if (IsBooleanField(&field)) return std::max(width, 28);
  int widest = 0;
  int rows = std::min(link_.RecordCount(), kWidthSampleRows);
  for (int row = 0; row < rows; ++row) {
    // The loop counts rows of the window and CellText expects grid rows, hence the added
    // first_row_.
    widest = std::max(widest, body.horizontalAdvance(QString::fromStdString(
                                  model_->CellText(first_row_ + row, field, false))));
  }
  int cap = body.averageCharWidth() * kMaxDefaultChars;
  if (IsTextField(field) && field.Size() > 0) {
    cap = std::min(cap, body.averageCharWidth() * std::max(field.Size(), 4) + 12);
  }
  // A column never takes more than half of a grid that has its size already.
  if (viewport()->width() > 200) cap = std::min(cap, viewport()->width() / 2);
  // std::clamp needs its lower bound not above its upper one. Taking the larger of title width and
  // cap ensures that and keeps the title readable.
  return std::clamp(widest + 14, width, std::max(width, cap));
}

// Later steps override earlier ones: palette, column settings, selection colours, then
// OnGetRowStyle, which can thus change the look of selected rows too. The handler runs with the
// row's record active and is skipped for rows the window does not hold.
TGridCellStyle TDBGrid::CellStyle(int row, int visible_column, bool selected) {
  TGridCellStyle style;
  TColumn* column = model_->ColumnAt(visible_column);
  TField* field = column != nullptr ? ColumnField(*column) : nullptr;
  const QPalette& colours = palette();
  // The highlight uses the palette's inactive colours while the focus is elsewhere, unless the
  // options ask for the selection to show in full.
  QPalette::ColorGroup group =
      hasFocus() || (options_ & dgAlwaysShowSelection) != 0 ? QPalette::Active : QPalette::Inactive;
  style.Selected = selected;
  style.Font = font();
  style.Color = colours.color(QPalette::Base);
  style.FontColor = colours.color(QPalette::Text);
  if (column != nullptr) {
    style.Alignment = column->Alignment.value_or(DefaultAlignment(field));
    if (column->Color.isValid()) style.Color = column->Color;
    if (column->FontColor.isValid()) style.FontColor = column->FontColor;
    if (column->Font.has_value()) style.Font = *column->Font;
  }
  if (selected) {
    style.Color = colours.color(group, QPalette::Highlight);
    style.FontColor = colours.color(group, QPalette::HighlightedText);
  }
  int window_row = WindowRow(row);
  if (OnGetRowStyle && window_row >= 0) {
    RunGuarded([&] {
      ActiveRow active(link_, window_row);
      OnGetRowStyle(style);
    });
  }
  return style;
}

// Meant to be called from an OnDrawColumnCell handler. The cast relies on the delegate set in the
// constructor, so the grid must not be given a delegate of another type.
void TDBGrid::DefaultDrawColumnCell(TDrawColumnCellArgs& cell) {
  static_cast<GridDelegate*>(itemDelegate())->DrawCurrent(cell.Canvas, cell.Style, cell.Field);
}

QSize TDBGrid::sizeHint() const {
  // The headers' own visibility is false until the grid first shows: the options decide.
  int width = frameWidth() * 2 + verticalScrollBar()->sizeHint().width();
  if ((options_ & dgIndicator) != 0) width += verticalHeader()->width();
  for (int i = 0; i < model_->columnCount({}); ++i) width += columnWidth(i);
  // Asks for room for at least 4 and at most 12 rows: an empty dataset gives 4, one with 1000
  // records gives 12.
  int rows = std::clamp(model_->rowCount({}), 4, 12);
  int height = frameWidth() * 2 + rows * verticalHeader()->defaultSectionSize();
  if ((options_ & dgTitles) != 0) height += horizontalHeader()->sizeHint().height();
  return {width, height};
}

bool TDBGrid::RowSelected(int row) const {
  // Asked for each cell drawn. Leaving early spares switching the active record when nothing is
  // marked, which is the usual case in a grid without multiple selection.
  if (selected_rows_.bookmarks_.empty()) return false;
  return selected_rows_.Contains(RowBookmark(row));
}

TBookmark TDBGrid::RowBookmark(int row) const {
  TDataSet* dataset = DataSet();
  int window_row = WindowRow(row);
  if (dataset == nullptr || window_row < 0) return {};
  try {
    // The method is const to its callers because ActiveRow puts the active record back before it
    // returns; the cast is needed for that temporary switch.
    ActiveRow active(const_cast<Link&>(link_), window_row);
    return dataset->GetBookmark();
  } catch (const std::exception&) {
    return {};
  }
}

// Translates a grid row into a row of the link's window, or -1 when the window does not hold it.
// With first_row_ at 100 and 42 records, row 110 gives 10, while 99 and 142 give -1.
int TDBGrid::WindowRow(int row) const {
  if (!link_.Active()) return -1;
  int window_row = row - first_row_;
  return window_row >= 0 && window_row < link_.RecordCount() ? window_row : -1;
}

// Counts the rows shown in full and the rows at least partly in view. A height of 105 with rows of
// 20 gives 105 / 20 = 5 whole and (105 + 19) / 20 = 6 touched. Both are at least 1, also before
// the grid has its size.
TDBGrid::ShownRows TDBGrid::VisibleRows() const {
  int row_height = std::max(1, verticalHeader()->defaultSectionSize());
  int height = viewport()->height();
  return {std::max(1, height / row_height), std::max(1, (height + row_height - 1) / row_height)};
}

// Sizes the link's window. Over numbered records it follows the viewport; over others it must hold
// the records themselves, up to the limit. windowed_ must be settled before the call, since it
// picks between the two.
void TDBGrid::UpdateBufferCount() {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_.Active()) return;
  if (windowed_) {
    int shown = std::max(VisibleRows().touched, kMinShownRows);
    // With 6 rows touched, kMinShownRows makes it 16, and the window becomes 2 * 16 + 2 = 34.
    link_.SetBufferCount(2 * shown + kWindowMargin);
    return;
  }
  int count = dataset->RecordCount();
  if (count < 0) {
    // A dataset that cannot count: widen the window until it is not full.
    int window = std::max(link_.BufferCount(), kUnknownCountWindow);
    link_.SetBufferCount(window);
    while (link_.RecordCount() >= window && window < kMaxWindowRecords) {
      window = std::min(window * 2, kMaxWindowRecords);
      link_.SetBufferCount(window);
    }
    return;
  }
  // The dataset's count does not include a record that is still being inserted, but the window
  // needs a row for it.
  if (dataset->State() == dsInsert) ++count;
  count = std::clamp(count, 1, kMaxWindowRecords);
  if (count != link_.BufferCount()) link_.SetBufferCount(count);
}

// Finds the window's first grid row from the first record that has a number. Record 101 at window
// row 0 gives 101 - 1 - 0 = 100. With a new record at window row 0 and record 101 at row 1, it is
// 101 - 1 - 1 + 1 = 100 again. It reads the dataset and may throw, so callers guard it.
int TDBGrid::WindowTopRow() {
  TDataSet* dataset = DataSet();
  int rows = link_.RecordCount();
  // A new record has no number of its own: the rows after it are one further down.
  int inserted = dataset->State() == dsInsert ? link_.ActiveRecord() : -1;
  for (int row = 0; row < rows; ++row) {
    if (row == inserted) continue;
    int number;
    {
      ActiveRow active(link_, row);
      number = dataset->RecNo();
    }
    if (number < 1) break;
    return number - 1 - row + (inserted >= 0 && row > inserted ? 1 : 0);
  }
  // No row gave a number, for instance when the window holds nothing but a new record. The window
  // is then taken to be the last rows of the grid.
  return std::max(0, row_count_ - rows);
}

// Works out windowed_, row_count_ and first_row_ together, since they are valid only as a set.
// Nothing is told to the view here; the callers do that.
void TDBGrid::UpdateRows() {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_.Active()) {
    windowed_ = false;
    first_row_ = 0;
    row_count_ = 0;
    return;
  }
  // -1 stands for records that cannot be numbered or counted, also when asking for the count
  // failed. The grid then has just the rows its window holds.
  int count = -1;
  try {
    if (dataset->IsSequenced()) count = dataset->RecordCount();
  } catch (const std::exception&) {
    count = -1;
  }
  windowed_ = count >= 0;
  UpdateBufferCount();
  if (!windowed_) {
    first_row_ = 0;
    row_count_ = link_.RecordCount();
    return;
  }
  if (dataset->State() == dsInsert) ++count;
  // The grid must not have fewer rows than the window, or records at the window's end would have
  // no row.
  row_count_ = std::max(count, link_.RecordCount());
  try {
    first_row_ = WindowTopRow();
  } catch (const std::exception&) {
    first_row_ = 0;
  }
  // Keeps the window inside the grid even when the record numbers do not fit the count: with 1000
  // rows and 42 records held, it starts at row 958 at the latest.
  first_row_ = std::clamp(first_row_, 0, std::max(0, row_count_ - link_.RecordCount()));
}

// For changes that may bring other fields, such as a dataset that opens or a new source. Default
// columns are made anew from the fields; columns set explicitly stay and are laid out again.
void TDBGrid::Refresh() {
  if (syncing_) return;
  syncing_ = true;
  UpdateRows();
  if (columns_.DefaultColumns()) {
    // Rebuilding calls back into ColumnsChanged, which resets the model.
    syncing_ = false;
    columns_.RebuildDefault();
    return;
  }
  syncing_ = false;
  ColumnsChanged();
}

// The full update, for when rows or columns may have changed in number. The order matters: the row
// numbers first, then the reset, the widths, the current row that the reset dropped, and the
// scroll position, which depends on the current row.
void TDBGrid::ColumnsChanged() {
  bool was_syncing = syncing_;
  syncing_ = true;
  UpdateRows();
  model_->Reset();
  // The view takes the new row count now, so that its scroll range is right for SyncScroll.
  updateGeometries();
  syncing_ = was_syncing;
  ApplyWidths();
  SyncCurrentRow();
  SyncScroll();
  updateGeometry();
}

// Tries to get by with a redraw and leaves the costly reset to ColumnsChanged. The old row count
// and mode are saved first, because UpdateRows overwrites them.
void TDBGrid::RowsChanged() {
  int rows_before = row_count_;
  bool windowed_before = windowed_;
  UpdateRows();
  if (!windowed_ || !windowed_before || row_count_ != rows_before) {
    ColumnsChanged();
    return;
  }
  // The same number of rows: they are redrawn where they are. An editor whose edit ended
  // (cancelled, posted elsewhere) goes without writing.
  TDataSet* dataset = DataSet();
  if (state() == EditingState && dataset->State() != dsEdit && dataset->State() != dsInsert) {
    FinishEditor(false);
  }
  model_->RowsChanged(first_row_, first_row_ + link_.RecordCount() - 1);
  SyncCurrentRow();
  SyncScroll();
  viewport()->update();
}

void TDBGrid::RowsScrolled() {
  // Only the current row and the scroll position change meanwhile: no column comes or goes.
  struct MovingColumns {
    TDBGrid& grid;
    ~MovingColumns() { grid.moving_column_count_ = -1; }
  } moving{*this};
  // The stored count has to be switched off before columnCount is asked, or it would return the
  // stored value instead of counting. The guard above switches it off again at the end, also when
  // something throws.
  moving_column_count_ = -1;
  moving_column_count_ = model_->columnCount({});
  SyncCurrentRow();
  SyncScroll();
  viewport()->update();
  verticalHeader()->viewport()->update();
}

// Runs with syncing_ set, so that the resize signals are not taken for the user's dragging. The
// former value is put back rather than false, because the caller may itself be syncing.
void TDBGrid::ApplyWidths() {
  bool was_syncing = syncing_;
  syncing_ = true;
  auto columns = VisibleColumns();
  for (size_t i = 0; i < columns.size(); ++i)
    setColumnWidth(static_cast<int>(i), ShownColumnWidth(*columns[i]));
  syncing_ = was_syncing;
}

// Moves the view's current cell to the dataset's record and keeps the column where it still
// exists, else uses the first. While syncing_ is set, currentChanged does not send this move back
// to the dataset.
void TDBGrid::SyncCurrentRow() {
  if (!link_.Active() || model_->rowCount({}) == 0) return;
  bool was_syncing = syncing_;
  syncing_ = true;
  int column = std::max(0, currentIndex().column());
  if (column >= model_->columnCount({})) column = 0;
  QModelIndex target = model_->index(CurrentRow(), column);
  if (target.isValid() && currentIndex() != target) {
    selectionModel()->setCurrentIndex(
        target, QItemSelectionModel::ClearAndSelect |
                    ((options_ & dgRowSelect) != 0 ? QItemSelectionModel::Rows
                                                   : QItemSelectionModel::NoUpdate));
  }
  IndicatorChanged();
  syncing_ = was_syncing;
}

void TDBGrid::IndicatorChanged() {
  if (!link_.Active()) return;
  // The indicator changes no section's size (the header's width and rows are fixed): its rows are
  // painted again. Told as changed header data, the view would lay out all its items again at
  // its next look at a position, which on a wide grid is most of the cost of moving a record.
  QHeaderView* header = verticalHeader();
  if (!header->isVisible()) return;
  const int first = std::max(first_row_, 0);
  const int last = std::min(first_row_ + link_.RecordCount(), model_->rowCount({})) - 1;
  if (first > last) return;
  const int top = header->sectionViewportPosition(first);
  const int bottom = header->sectionViewportPosition(last) + header->sectionSize(last);
  header->viewport()->update(0, top, header->viewport()->width(), bottom - top);
}

// Scrolls as little as possible; a negative `top` means from where the bar stands. With a window
// of rows 100 to 141, current row 120, 5 whole and 6 touched rows, the top may lie between 120 - 5
// + 1 = 116 and 120, so a bar at 90 goes to 116.
void TDBGrid::SyncScroll(int top) {
  if (!link_.Active() || row_count_ == 0) return;
  QScrollBar* bar = verticalScrollBar();
  if (top < 0) top = bar->value();
  ShownRows shown = VisibleRows();
  int window_end = first_row_ + link_.RecordCount();
  int current = CurrentRow();
  // The current row shown whole, and no row the window does not hold (past the window's
  // end there may be no rows at all). Where both cannot be, the current row wins.
  int low = std::max(first_row_, current - shown.whole + 1);
  int high = current;
  if (window_end < row_count_) high = std::min(high, window_end - shown.touched);
  int wanted = high < low ? low : std::clamp(top, low, high);
  if (wanted == bar->value()) return;
  bool was_syncing = syncing_;
  syncing_ = true;
  bar->setValue(wanted);
  syncing_ = was_syncing;
}

// Follows the user's scrolling by moving the current record, since the window goes where that
// record goes. With rows 100 to 141 held, 5 whole rows and current row 120, a new top of 110 pulls
// the record to 114, a top of 50 to row 50, and a top of 400 to row 404.
void TDBGrid::FollowView(int top) {
  if (syncing_ || !link_.Active() || row_count_ == 0) return;
  top = std::clamp(top, 0, row_count_ - 1);
  ShownRows shown = VisibleRows();
  int window_end = first_row_ + link_.RecordCount();
  bool held = top >= first_row_ && (top + shown.touched <= window_end || window_end >= row_count_);
  int current = CurrentRow();
  int target;
  if (held) {
    target = std::clamp(current, top, top + shown.whole - 1);
  } else if (top < first_row_) {
    // Up past the window: the current record becomes the top row, which starts the window.
    target = top;
  } else {
    // Down past it: the bottom row, which ends the window.
    target = std::min(top + shown.whole - 1, row_count_ - 1);
  }
  if (target != current) {
    RunGuarded([&] {
      // When the open editor's value is refused, the record does not move, and the SyncScroll
      // below brings the view back to it.
      if (FinishEditor(true)) MoveToRow(target);
    });
  }
  SyncScroll(top);
}

// Moves the dataset, after which its events update the view. Near rows are reached step by step
// and far ones directly: with a window of 34, a distance of 20 uses MoveBy and one of 500 jumps.
// Errors from the dataset go on to the caller.
void TDBGrid::MoveToRow(int row) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_.Active()) return;
  int distance = row - CurrentRow();
  if (distance == 0) return;
  if (windowed_ && std::abs(distance) > link_.BufferCount()) {
    // Far away: go there directly instead of reading every record on the way.
    if (row <= 0) {
      dataset->First();
      return;
    }
    if (row >= row_count_ - 1 && dataset->State() != dsInsert) {
      dataset->Last();
      return;
    }
    // Record numbers start at 1 and grid rows at 0.
    dataset->SetRecNo(row + 1);
    // A dataset that cannot go by number stayed where it was: it moves record by record.
    distance = row - CurrentRow();
    if (distance == 0) return;
  }
  dataset->MoveBy(distance);
}

// Writes the open editor's text into the field and leaves the editor open. The link calls it when
// the dataset wants pending values, which is how a post picks up what is still being typed.
void TDBGrid::CommitEditor() {
  if (state() != EditingState) return;
  QWidget* editor = indexWidget(currentIndex());
  if (editor == nullptr) editor = QApplication::focusWidget();
  // The focused widget is just a fallback and may belong to another control; the ancestor test
  // makes sure that it sits inside this grid.
  if (editor != nullptr && editor != this && isAncestorOf(editor)) commitData(editor);
}

// Returns false in one case: the value was refused and the editor is still open. Callers then have
// to give up the move or insertion they were about to make. Without `commit`, what was typed is
// dropped.
bool TDBGrid::FinishEditor(bool commit) {
  if (state() != EditingState) return true;
  QWidget* editor = indexWidget(currentIndex());
  if (editor == nullptr) editor = QApplication::focusWidget();
  if (editor == nullptr || editor == this || !isAncestorOf(editor)) return true;
  if (commit) {
    model_->write_failed_ = false;
    commitData(editor);
    // A refused value keeps the editor open for the user to mend it.
    if (model_->write_failed_) return false;
  }
  // Calls the base class directly, because the grid's own closeEditor carries the rule for Escape,
  // which does not apply here.
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  return true;
}

// The test for inserting and deleting records. It leaves out the column and field conditions that
// the model's flags add for a single cell.
bool TDBGrid::CanEditRecords() const {
  TDataSet* dataset = DataSet();
  return dataset != nullptr && link_.Active() && (options_ & dgEditing) != 0 && !read_only_ &&
         !link_.ReadOnly() && dataset->CanModify();
}

// Expects an open dataset, which HandleKey has checked. Only two or more marked records count as
// several; otherwise the current record is deleted, and Refresh then drops its bookmark if it had
// one.
void TDBGrid::DeleteRecords() {
  TDataSet* dataset = DataSet();
  bool several = (options_ & dgMultiSelect) != 0 && selected_rows_.Count() > 1;
  if ((options_ & dgConfirmDelete) != 0 &&
      MessageBox(several ? "Delete all selected records?" : "Delete record?", std::string(),
                 TMsgIcon::Question, TMsgButtons::OkCancel) != mrOk) {
    return;
  }
  if (several) {
    selected_rows_.Delete();
  } else {
    dataset->Delete();
    selected_rows_.Refresh();
  }
}

// Extending marks both the record being left and the one reached, so Shift+Down from row 3 leaves
// rows 3 and 4 marked. A plain move clears the marks first.
void TDBGrid::MoveRows(int distance, bool extend) {
  TDataSet* dataset = DataSet();
  bool multi = (options_ & dgMultiSelect) != 0;
  if (multi && extend) {
    selected_rows_.SetCurrentRowSelected(true);
  } else if (multi) {
    selected_rows_.Clear();
  }
  dataset->MoveBy(distance);
  if (multi && extend) selected_rows_.SetCurrentRowSelected(true);
}

// Carries out the grid's own keys. `handled` is set before the action starts, so that a key whose
// action throws is not passed on to the view as well. Keys left unhandled go to QTableView.
void TDBGrid::HandleKey(QKeyEvent* event, bool& handled) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_.Active()) return;
  // Keys on the numeric pad carry an extra modifier; it is removed so that they match the plain
  // combinations tested below.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool shift_only = mods == Qt::ShiftModifier;
  const bool extend = shift_only && (options_ & dgMultiSelect) != 0;
  // True for a new record without changes that stands last in the window. Down leaves such a row
  // alone and Up takes it away.
  auto untouched_new_row = [&] {
    return dataset->State() == dsInsert && !dataset->Modified() &&
           link_.ActiveRecord() == link_.RecordCount() - 1;
  };
  switch (event->key()) {
    case Qt::Key_Escape:
      if (mods != Qt::NoModifier) return;
      if (dataset->State() != dsEdit && dataset->State() != dsInsert) return;
      handled = true;
      dataset->Cancel();
      return;
    case Qt::Key_Insert:
      if (mods != Qt::NoModifier || !CanEditRecords()) return;
      handled = true;
      if (!FinishEditor(true)) return;
      dataset->Insert();
      return;
    case Qt::Key_Delete:
      if (mods != Qt::ControlModifier || !CanEditRecords()) return;
      handled = true;
      // What was typed is dropped, as the record it belongs to is about to go.
      FinishEditor(false);
      if (dataset->IsEmpty() && dataset->State() != dsInsert) return;
      // A record still being inserted is not in the dataset yet, so it is cancelled rather than
      // deleted, and no question is asked.
      if (dataset->State() == dsInsert) {
        dataset->Cancel();
        return;
      }
      DeleteRecords();
      return;
    case Qt::Key_Down:
      if (mods != Qt::NoModifier && !shift_only) return;
      handled = true;
      if (!FinishEditor(true)) return;
      if (dataset->State() == dsInsert && !dataset->Modified()) {
        // An untouched new row: at the end nothing happens, elsewhere it goes.
        if (!untouched_new_row()) dataset->Cancel();
        return;
      }
      MoveRows(1, extend);
      // Reaching past the last record starts a new one, where the grid may edit.
      if (dataset->Eof() && CanEditRecords()) dataset->Append();
      return;
    case Qt::Key_Up:
      if (mods != Qt::NoModifier && !shift_only) return;
      handled = true;
      if (!FinishEditor(true)) return;
      if (untouched_new_row()) {
        dataset->Cancel();
        return;
      }
      MoveRows(-1, extend);
      return;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (mods != Qt::ControlModifier) return;
      handled = true;
      if (!FinishEditor(true)) return;
      if ((options_ & dgMultiSelect) != 0) selected_rows_.Clear();
      if (event->key() == Qt::Key_Home) {
        dataset->First();
      } else {
        dataset->Last();
      }
      return;
    default:
      return;
  }
}

// The key passes OnKeyDown, OnKeyPress, the grid's own keys and then the view, in that order.
// Either handler can swallow it by setting its key to 0.
void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (OnKeyDown) {
    int key = event->key();
    RunGuarded([&] { OnKeyDown(key, event->modifiers()); });
    if (key == 0) {
      event->accept();
      return;
    }
  }
  if (OnKeyPress && !event->text().isEmpty()) {
    QByteArray bytes = event->text().toUtf8();
    char key = bytes.isEmpty() ? 0 : bytes[0];
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = '\r';
    char original = key;
    RunGuarded([&] { OnKeyPress(key); });
    // The second test tells a key the handler cleared from one that was 0 to begin with.
    if (key == 0 && original != 0) {
      event->accept();
      return;
    }
  }
  // Enter takes the row the user is on: in a list where rows are chosen by selecting them, the
  // current row counts as chosen when none is. The key itself goes on to the window (its default
  // button).
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      (options_ & dgMultiSelect) != 0 && link_.Active() && selected_rows_.Count() == 0) {
    RunGuarded([&] {
      TDataSet* dataset = DataSet();
      if (dataset != nullptr && !dataset->IsEmpty() && dataset->State() == dsBrowse) {
        selected_rows_.SetCurrentRowSelected(true);
        viewport()->update();
      }
    });
  }
  // A key is the grid's once it started acting on it, also when that failed.
  bool handled = false;
  RunGuarded([&] { HandleKey(event, handled); });
  if (handled) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  // The base class goes first: it makes the clicked cell current, and currentChanged then moves
  // the dataset there. The marking below works on the dataset's current record and depends on
  // that.
  QTableView::mousePressEvent(event);
  if ((options_ & dgMultiSelect) == 0 || !link_.Active() || event->button() != Qt::LeftButton) {
    return;
  }
  QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  RunGuarded([&] {
    TDataSet* dataset = DataSet();
    Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::ControlModifier) != 0) {
      selected_rows_.SetCurrentRowSelected(!selected_rows_.CurrentRowSelected());
    } else if ((mods & Qt::ShiftModifier) != 0 && !select_anchor_.empty()) {
      // The Shift case returns before the anchor is set again, so a second Shift+click spans a new
      // range from the same starting record.
      SelectRange(index.row());
      IndicatorChanged();
      viewport()->update();
      return;
    } else {
      selected_rows_.Clear();
      selected_rows_.SetCurrentRowSelected(true);
    }
    // The anchor is kept as bookmark and row together. The row can come to mean another record
    // after insertions or deletions, and SelectRange uses the bookmark to notice that.
    select_anchor_ = dataset->GetBookmark();
    select_anchor_row_ = CurrentRow();
  });
}

// Adds the records between the anchor and `row` to the marked ones and removes none. When the
// window holds both ends and the anchor is still in its row, the bookmarks are read in place
// without moving the dataset.
void TDBGrid::SelectRange(int row) {
  int from = std::min(select_anchor_row_, row);
  int to = std::max(select_anchor_row_, row);
  if (WindowRow(from) >= 0 && WindowRow(to) >= 0 &&
      RowBookmark(select_anchor_row_) == select_anchor_) {
    for (int r = from; r <= to; ++r) selected_rows_.Select(RowBookmark(r), true);
    return;
  }
  // The range leaves the window (or the anchor's record moved): the dataset walks it from
  // the anchor's record to the clicked one, which is the current record.
  TDataSet* dataset = DataSet();
  TBookmark clicked = dataset->GetBookmark();
  if (clicked.empty()) return;
  int step = row >= select_anchor_row_ ? 1 : -1;
  dataset->DisableControls();
  try {
    dataset->GotoBookmark(select_anchor_);
    selected_rows_.Select(select_anchor_, true);
    // Takes at most as many steps as the rows are apart: from anchor row 10 to row 14 that is
    // four. It stops sooner at the clicked record or where MoveBy can go no further.
    for (int passed = from; passed < to && dataset->GetBookmark() != clicked; ++passed) {
      if (dataset->MoveBy(step) == 0) break;
      selected_rows_.Select(dataset->GetBookmark(), true);
    }
    // The walk used the dataset's own position, so it has to end on the record the user clicked
    // before the controls follow the dataset again.
    dataset->GotoBookmark(clicked);
  } catch (...) {
    dataset->EnableControls();
    throw;
  }
  dataset->EnableControls();
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  if (OnDblClick) RunGuarded(OnDblClick);
}

// Turns a move of the view's current cell into a move of the dataset. A change within the same row
// needs none.
void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (syncing_ || !current.isValid() || !link_.Active()) return;
  if (current.row() == CurrentRow()) return;
  try {
    MoveToRow(current.row());
  } catch (const std::exception& error) {
    ReportError(error);
  }
  // Also runs after a failed move: the view already stands on the new row and is brought back to
  // the record the dataset stayed on.
  SyncCurrentRow();
  SyncScroll();
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  // The view's own scroll changes while it is laid out are not the user's.
  bool was_syncing = syncing_;
  syncing_ = true;
  QTableView::resizeEvent(event);
  syncing_ = was_syncing;
  if (syncing_ || !link_.Active()) return;
  if (windowed_) {
    // A taller viewport may need a larger window, and the window's first record can change with
    // its size; first_row_ is then worked out again before the rows are painted.
    int before = link_.BufferCount();
    RunGuarded([&] {
      UpdateBufferCount();
      if (link_.BufferCount() != before) first_row_ = WindowTopRow();
    });
    viewport()->update();
  }
  SyncScroll();
}

void TDBGrid::verticalScrollbarAction(int action) {
  QTableView::verticalScrollbarAction(action);
  // At this point Qt has adjusted the slider's position but not yet its value, so the position
  // says where the user wants to go.
  if (action != QAbstractSlider::SliderNoAction) FollowView(verticalScrollBar()->sliderPosition());
}

// Puts the dataset on the row and into edit state before the editor opens, so that a record which
// cannot be edited shows no editor. Boolean cells are not editable and go straight to the base
// class, which passes the event to the delegate.
bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!index.isValid() || !(model_->flags(index) & Qt::ItemIsEditable) || syncing_ ||
      !link_.Active()) {
    return QTableView::edit(index, trigger, event);
  }
  if (trigger != NoEditTriggers && trigger != CurrentChanged) {
    try {
      MoveToRow(index.row());
      // Going into edit state sends dataset events back to the grid. With syncing_ set they do not
      // redraw or reset the view while it is about to open the editor.
      syncing_ = true;
      bool editing = link_.Edit();
      syncing_ = false;
      if (!editing) return false;
      IndicatorChanged();
    } catch (const std::exception& error) {
      syncing_ = false;
      ReportError(error);
      return false;
    }
  }
  return QTableView::edit(index, trigger, event);
}

// RevertModelCache is the hint that comes with Escape. The text is compared before the base class
// runs, because closing releases the editor.
void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Escape in an editor the user did not change cancels the record, as a
  // second Escape does after one that dropped what was typed.
  bool untouched = hint == QAbstractItemDelegate::RevertModelCache && editor != nullptr &&
                   editor->property(kOriginalText).toString() == EditorText(editor);
  QTableView::closeEditor(editor, hint);
  TDataSet* dataset = DataSet();
  if (untouched && dataset != nullptr && link_.Active() &&
      (dataset->State() == dsEdit || dataset->State() == dsInsert)) {
    RunGuarded([dataset] { dataset->Cancel(); });
  }
}

// ---- The grid's data link ---------------------------------------------------------------

void TDBGrid::Link::ActiveChanged() {
  grid_.selected_rows_.bookmarks_.clear();
  grid_.Refresh();
}

// Chooses the mildest update that will do: just the window's place during the grid's own work, one
// row while the user types into a cell, and otherwise RowsChanged.
void TDBGrid::Link::DataSetChanged() {
  if (grid_.syncing_) {
    // The view is being brought up to date already; the window's place is kept right.
    if (grid_.windowed_) {
      try {
        grid_.first_row_ =
            std::clamp(grid_.WindowTopRow(), 0, std::max(0, grid_.row_count_ - RecordCount()));
      } catch (const std::exception&) {
        // Read again on the next change.
      }
    }
    return;
  }
  TDataSet* dataset = DataSet();
  bool editing = dataset != nullptr && (dataset->State() == dsEdit || dataset->State() == dsInsert);
  if (grid_.state() == QAbstractItemView::EditingState && editing) {
    // A reset would throw away what the user is typing into the cell.
    grid_.model_->RowChanged(grid_.CurrentRow());
    grid_.IndicatorChanged();
    return;
  }
  grid_.RowsChanged();
}

// Over numbered records the shift must be applied even while syncing, or first_row_ would no
// longer match the window: after a distance of 1, a window that started at row 100 starts at 101.
void TDBGrid::Link::DataSetScrolled(int distance) {
  if (grid_.windowed_) {
    // Rows are records by number: the window moved by `distance` rows, no row changed.
    grid_.first_row_ += distance;
    if (!grid_.syncing_) grid_.RowsScrolled();
    return;
  }
  if (grid_.syncing_) return;
  // Without record numbers the window is the whole grid. Distance 0 means that the active record
  // moved inside it; any other distance puts different records into the same rows, so they must be
  // read again.
  if (distance == 0) {
    grid_.RowsScrolled();
  } else {
    grid_.ColumnsChanged();
  }
}

void TDBGrid::Link::LayoutChanged() { grid_.Refresh(); }

// Redraws the whole current row whatever the field, since other cells of the record may show
// values that depend on it.
void TDBGrid::Link::RecordChanged(TField* /*field*/) {
  if (grid_.syncing_) return;
  grid_.model_->RowChanged(grid_.CurrentRow());
}

void TDBGrid::Link::UpdateData() { grid_.CommitEditor(); }

void TDBGrid::Link::EditingChanged() { grid_.IndicatorChanged(); }

}  // namespace dorvik
