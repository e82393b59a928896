#include "platform/ui/db_grid.h"

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

namespace {

// The grid keeps every record of the dataset in its link's window, so that a
// row of the view is a record of the window. Beyond this many records the
// view shows the first ones around the current record only.
constexpr int kMaxWindowRecords = 100000;
constexpr int kUnknownCountWindow = 256;

// Layout file: {"format": "dorvik-grid-layout", "version": 1,
//               "columns": [{"field", "title", "width", "visible", "readOnly"}, ...]}
constexpr char kLayoutFormat[] = "dorvik-grid-layout";
constexpr int kLayoutVersion = 1;

bool IsNumericField(const TField& field) {
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return true;
    default:
      return false;
  }
}

void ReportError(const std::exception& error) {
  if (TApplication* app = ApplicationOrNull()) app->HandleException(error);
}

// Paints the cell and, as the grid's options say, its row and column lines.
class LineDelegate : public QStyledItemDelegate {
 public:
  explicit LineDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(grid_.palette().color(QPalette::Mid));
    const QRect& r = option.rect;
    if ((grid_.Options() & dgRowLines) != 0) painter->drawLine(r.bottomLeft(), r.bottomRight());
    if ((grid_.Options() & dgColLines) != 0) painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
  }

 private:
  TDBGrid& grid_;
};

}  // namespace

// ---- The model ---------------------------------------------------------------------------

class TDataSetTableModel : public QAbstractTableModel {
 public:
  explicit TDataSetTableModel(TDBGrid& grid) : grid_(grid) {}

  int rowCount(const QModelIndex& parent) const override {
    if (parent.isValid() || !grid_.link_.Active()) return 0;
    return grid_.link_.RecordCount();
  }

  int columnCount(const QModelIndex& parent) const override {
    if (parent.isValid()) return 0;
    return static_cast<int>(grid_.VisibleColumns().size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    TColumn* column = ColumnAt(index.column());
    if (column == nullptr) return {};
    TField* field = grid_.ColumnField(*column);
    if (field == nullptr) return {};
    if (role == Qt::TextAlignmentRole) {
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (IsNumericField(*field) ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return QString::fromStdString(CellText(index.row(), *field, role == Qt::EditRole));
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
      TColumn* column = ColumnAt(section);
      if (column == nullptr) return {};
      if (!column->Title.empty()) return QString::fromStdString(column->Title);
      TField* field = grid_.ColumnField(*column);
      return QString::fromStdString(field != nullptr ? field->DisplayLabel() : column->FieldName);
    }
    if (!grid_.link_.Active() || section != grid_.link_.ActiveRecord()) return QString();
    switch (grid_.DataSet()->State()) {
      case dsInsert:
        return QStringLiteral("*");
      case dsEdit:
        return QStringLiteral("I");
      default:
        return QString::fromUtf8("\u25B8");
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TColumn* column = ColumnAt(index.column());
    if (column == nullptr) return flags;
    TField* field = grid_.ColumnField(*column);
    bool editable = (grid_.Options() & dgEditing) != 0 && !grid_.ReadOnly() && !column->ReadOnly &&
                    field != nullptr && !field->ReadOnly() && field->FieldKind() == fkData &&
                    !grid_.link_.ReadOnly() && grid_.DataSet()->CanModify();
    if (editable) flags |= Qt::ItemIsEditable;
    return flags;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole) return false;
    TColumn* column = ColumnAt(index.column());
    TField* field = column != nullptr ? grid_.ColumnField(*column) : nullptr;
    TDataSet* dataset = grid_.DataSet();
    if (field == nullptr || dataset == nullptr) return false;
    try {
      int distance = index.row() - grid_.link_.ActiveRecord();
      if (distance != 0) dataset->MoveBy(distance);
      std::string text = value.toString().toStdString();
      if (text == field->AsString() && dataset->State() == dsBrowse) return true;
      if (!grid_.link_.Edit()) return false;
      WriteFieldText(*field, text);
      return true;
    } catch (const std::exception& error) {
      ReportError(error);
      return false;
    }
  }

  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void RowChanged(int row) {
    if (row < 0 || row >= rowCount({})) return;
    emit dataChanged(index(row, 0), index(row, std::max(0, columnCount({}) - 1)));
    emit headerDataChanged(Qt::Vertical, row, row);
  }
  void IndicatorChanged() {
    int rows = rowCount({});
    if (rows > 0) emit headerDataChanged(Qt::Vertical, 0, rows - 1);
  }

 private:
  TColumn* ColumnAt(int visible_index) const {
    auto columns = grid_.VisibleColumns();
    if (visible_index < 0 || visible_index >= static_cast<int>(columns.size())) return nullptr;
    return columns[static_cast<size_t>(visible_index)];
  }

  std::string CellText(int row, TField& field, bool for_editing) const {
    TDataLink& link = grid_.link_;
    int saved = link.ActiveRecord();
    std::string text;
    try {
      link.SetActiveRecord(row);
      text = for_editing ? field.AsString() : field.DisplayText();
    } catch (const std::exception&) {
      text.clear();
    }
    link.SetActiveRecord(saved);
    return text;
  }

  TDBGrid& grid_;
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

void TDBGridColumns::Clear() {
  columns_.clear();
  default_ = false;
  grid_.ColumnsChanged();
}

void TDBGridColumns::Move(int from, int to) {
  if (from < 0 || to < 0 || from >= Count() || to >= Count() || from == to) return;
  auto column = std::move(columns_[static_cast<size_t>(from)]);
  columns_.erase(columns_.begin() + from);
  columns_.insert(columns_.begin() + to, std::move(column));
  default_ = false;
  grid_.ColumnsChanged();
}

void TDBGridColumns::RebuildDefault() {
  columns_.clear();
  default_ = true;
  TDataSet* dataset = grid_.DataSet();
  if (dataset != nullptr && dataset->Active()) {
    for (TField* field : dataset->Fields()) {
      auto column = std::make_unique<TColumn>();
      column->FieldName = field->FieldName();
      int chars = field->Size() > 0 ? std::min(field->Size(), 40) : 10;
      chars = std::max<int>(chars, static_cast<int>(field->DisplayLabel().size()));
      column->Width = grid_.fontMetrics().averageCharWidth() * chars + 8;
      columns_.push_back(std::move(column));
    }
  }
  grid_.ColumnsChanged();
}

void TDBGridColumns::SaveToFile(const std::string& path) const {
  QJsonArray columns;
  for (const auto& column : columns_) {
    QJsonObject entry;
    entry["field"] = QString::fromStdString(column->FieldName);
    entry["title"] = QString::fromStdString(column->Title);
    entry["width"] = column->Width;
    entry["visible"] = column->Visible;
    entry["readOnly"] = column->ReadOnly;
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
  std::vector<std::unique_ptr<TColumn>> loaded;
  for (const QJsonValue& value : root.value("columns").toArray()) {
    QJsonObject entry = value.toObject();
    if (!entry.value("field").isString() || !entry.value("width").isDouble()) {
      throw Exception("Invalid grid layout file " + path);
    }
    auto column = std::make_unique<TColumn>();
    column->FieldName = entry.value("field").toString().toStdString();
    column->Title = entry.value("title").toString().toStdString();
    column->Width = std::max(0, entry.value("width").toInt());
    column->Visible = entry.value("visible").toBool(true);
    column->ReadOnly = entry.value("readOnly").toBool(false);
    loaded.push_back(std::move(column));
  }
  columns_ = std::move(loaded);
  default_ = false;
  grid_.ColumnsChanged();
}

// ---- The grid ----------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
  model_ = std::make_unique<TDataSetTableModel>(*this);
  setModel(model_.get());
  setItemDelegate(new LineDelegate(*this));
  setShowGrid(false);
  horizontalHeader()->setSectionsMovable(true);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    auto columns = VisibleColumns();
    if (section >= 0 && section < static_cast<int>(columns.size()) && OnTitleClick) {
      OnTitleClick(*columns[static_cast<size_t>(section)]);
    }
  });
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) {
            if (syncing_) return;
            auto columns = VisibleColumns();
            if (section >= 0 && section < static_cast<int>(columns.size())) {
              columns[static_cast<size_t>(section)]->Width = size;
            }
          });
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this,
          [this](int, int old_visual, int new_visual) {
            if (syncing_) return;
            // The view's own reordering is undone; the columns move instead, so
            // that the layout file keeps the order the user chose.
            syncing_ = true;
            horizontalHeader()->moveSection(new_visual, old_visual);
            syncing_ = false;
            auto visible = VisibleColumns();
            auto index_of = [this](TColumn* c) {
              for (int i = 0; i < columns_.Count(); ++i) {
                if (&columns_[i] == c) return i;
              }
              return -1;
            };
            columns_.Move(index_of(visible[static_cast<size_t>(old_visual)]),
                          index_of(visible[static_cast<size_t>(new_visual)]));
          });
  connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
    auto columns = VisibleColumns();
    if (OnCellClick && index.column() < static_cast<int>(columns.size())) {
      OnCellClick(*columns[static_cast<size_t>(index.column())]);
    }
  });
  SetOptions(options_);
}

TDBGrid::~TDBGrid() {
  // The view lets go of the model before the model goes.
  setModel(nullptr);
}

void TDBGrid::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  Refresh();
}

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
  viewport()->update();
}

void TDBGrid::SetReadOnly(bool value) {
  read_only_ = value;
  SetOptions(options_);
}

TField* TDBGrid::ColumnField(const TColumn& column) const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_.Active() || column.FieldName.empty()) return nullptr;
  return dataset->FindField(column.FieldName);
}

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

void TDBGrid::UpdateBufferCount() {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_.Active()) return;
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
  if (dataset->State() == dsInsert) ++count;
  count = std::clamp(count, 1, kMaxWindowRecords);
  if (count != link_.BufferCount()) link_.SetBufferCount(count);
}

void TDBGrid::Refresh() {
  if (syncing_) return;
  syncing_ = true;
  UpdateBufferCount();
  if (columns_.DefaultColumns()) {
    // Rebuilding calls back into ColumnsChanged, which resets the model.
    syncing_ = false;
    columns_.RebuildDefault();
    return;
  }
  syncing_ = false;
  ColumnsChanged();
}

void TDBGrid::ColumnsChanged() {
  bool was_syncing = syncing_;
  syncing_ = true;
  UpdateBufferCount();
  model_->Reset();
  syncing_ = was_syncing;
  ApplyWidths();
  SyncCurrentRow();
}

void TDBGrid::ApplyWidths() {
  bool was_syncing = syncing_;
  syncing_ = true;
  auto columns = VisibleColumns();
  for (size_t i = 0; i < columns.size(); ++i)
    setColumnWidth(static_cast<int>(i), columns[i]->Width);
  syncing_ = was_syncing;
}

void TDBGrid::SyncCurrentRow() {
  if (!link_.Active() || model_->rowCount({}) == 0) return;
  bool was_syncing = syncing_;
  syncing_ = true;
  int column = std::max(0, currentIndex().column());
  if (column >= model_->columnCount({})) column = 0;
  QModelIndex target = model_->index(link_.ActiveRecord(), column);
  if (target.isValid() && currentIndex() != target) {
    selectionModel()->setCurrentIndex(
        target, QItemSelectionModel::ClearAndSelect |
                    ((options_ & dgRowSelect) != 0 ? QItemSelectionModel::Rows
                                                   : QItemSelectionModel::NoUpdate));
  }
  model_->IndicatorChanged();
  syncing_ = was_syncing;
}

void TDBGrid::CommitEditor() {
  if (state() != EditingState) return;
  QWidget* editor = indexWidget(currentIndex());
  if (editor == nullptr) editor = QApplication::focusWidget();
  if (editor != nullptr && editor != this && isAncestorOf(editor)) commitData(editor);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (OnKeyPress && !event->text().isEmpty()) {
    QByteArray bytes = event->text().toUtf8();
    char key = bytes.isEmpty() ? 0 : bytes[0];
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = '\r';
    char original = key;
    OnKeyPress(key);
    if (key == 0 && original != 0) {
      event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick();
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (syncing_ || !current.isValid() || !link_.Active()) return;
  int distance = current.row() - link_.ActiveRecord();
  if (distance == 0) return;
  try {
    DataSet()->MoveBy(distance);
  } catch (const std::exception& error) {
    ReportError(error);
  }
  SyncCurrentRow();
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!index.isValid() || !(model_->flags(index) & Qt::ItemIsEditable) || syncing_ ||
      !link_.Active()) {
    return QTableView::edit(index, trigger, event);
  }
  if (trigger != NoEditTriggers && trigger != CurrentChanged) {
    try {
      int distance = index.row() - link_.ActiveRecord();
      if (distance != 0) DataSet()->MoveBy(distance);
      syncing_ = true;
      bool editing = link_.Edit();
      syncing_ = false;
      if (!editing) return false;
      model_->IndicatorChanged();
    } catch (const std::exception& error) {
      syncing_ = false;
      ReportError(error);
      return false;
    }
  }
  return QTableView::edit(index, trigger, event);
}

// ---- The grid's data link ---------------------------------------------------------------

void TDBGrid::Link::ActiveChanged() { grid_.Refresh(); }

void TDBGrid::Link::DataSetChanged() {
  if (grid_.syncing_) return;
  TDataSet* dataset = DataSet();
  bool editing = dataset != nullptr && (dataset->State() == dsEdit || dataset->State() == dsInsert);
  if (grid_.state() == QAbstractItemView::EditingState && editing) {
    // A reset would throw away what the user is typing into the cell.
    grid_.model_->RowChanged(ActiveRecord());
    grid_.model_->IndicatorChanged();
    return;
  }
  grid_.ColumnsChanged();
}

void TDBGrid::Link::DataSetScrolled(int distance) {
  if (grid_.syncing_) return;
  if (distance == 0) {
    grid_.SyncCurrentRow();
  } else {
    grid_.ColumnsChanged();
  }
}

void TDBGrid::Link::LayoutChanged() { grid_.Refresh(); }

void TDBGrid::Link::RecordChanged(TField* /*field*/) {
  if (grid_.syncing_) return;
  grid_.model_->RowChanged(ActiveRecord());
}

void TDBGrid::Link::UpdateData() { grid_.CommitEditor(); }

void TDBGrid::Link::EditingChanged() { grid_.model_->IndicatorChanged(); }

}  // namespace dorvik
