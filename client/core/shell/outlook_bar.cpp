/*
 * Builds a side bar of page buttons in which one page's list of picture items is open at a time.
 * Adding a page creates a button and a list, and a click on the button changes the active index
 * and lays the whole column out again. Each list keeps its rows and a parallel vector of entries
 * in step, and a mouse click or a key press ends in the same lookup, which executes an action or
 * calls a handler. An action's change signal updates the enabled flag of its row, which both the
 * drawing delegate and the click check read.
 */
#include "client/core/shell/outlook_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "platform/ui/action.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

// The background is the same colour as the palette set in the TOutlookBar constructor, so the list
// and the bar blend; change both together. The outline is switched off because the delegate draws
// its own focus mark.
const char kListStyle[] =
    "QListWidget { background: #1f2f5c; border: none; color: white; outline: 0; }"
    "QScrollBar:vertical { width: 9px; background: #1f2f5c; margin: 0; }"
    "QScrollBar::handle:vertical { background: #4a5f99; border-radius: 4px; min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";
// The checked look marks the active page; Relayout sets that state.
const char kButtonStyle[] =
    "QToolButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e9ecf2,"
    " stop:1 #c9cfdb); border: 1px solid #9aa3b5; padding: 4px; font-weight: bold; }"
    "QToolButton:checked { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
    " stop:0 #fdf4d8, stop:1 #f2d98f); }";

// Draws an item as the bar shows it: the picture centred at the top, the caption centred and
// wrapped below it, a rounded highlight under the mouse; a disabled item greyed.
class OutlookItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The painter is shared with the rest of the view, so its state is saved first and restored at
  // the end. For an item 100 wide at x 0 the cell spans 3 to 96, its centre is 49, and the
  // 32-pixel picture starts at 33.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect cell = option.rect.adjusted(3, 2, -3, -2);
    bool enabled = (option.state & QStyle::State_Enabled) != 0;
    // Keyboard focus gets the same highlight as the mouse, so a user of the keys can see which
    // item Enter will run. A disabled item gets none.
    if (enabled && (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) != 0) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor(0x34, 0x47, 0x7d));
      painter->drawRoundedRect(cell, 5, 5);
    }
    QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    int size = TOutlookBar::kIconSize;
    QRect picture(cell.center().x() - size / 2, cell.top() + 4, size, size);
    icon.paint(painter, picture, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    QRect text(cell.left(), picture.bottom() + 3, cell.width(),
               cell.bottom() - picture.bottom() - 3);
    painter->setPen(enabled ? QColor(Qt::white) : QColor(0x8a, 0x93, 0xaa));
    painter->setFont(option.font);
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  // The text is measured at 94 pixels, the cell width that paint leaves after 3 pixels on each
  // side, so both wrap alike. The 16 extra pixels cover paint's margins and gaps: a caption 15
  // high gives 63, of which paint has 20 left for the text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QFontMetrics metrics(option.font);
    QRect text = metrics.boundingRect(QRect(0, 0, TOutlookBar::kItemWidth - 6, 200),
                                      Qt::AlignHCenter | Qt::TextWordWrap,
                                      index.data(Qt::DisplayRole).toString());
    return {TOutlookBar::kItemWidth, TOutlookBar::kIconSize + text.height() + 16};
  }
};

}  // namespace

TOutlookList::TOutlookList(QWidget* parent) : QListWidget(parent) {
  setViewMode(QListView::ListMode);
  setMovement(QListView::Static);
  setIconSize(QSize(TOutlookBar::kIconSize, TOutlookBar::kIconSize));
  setItemDelegate(new OutlookItemDelegate(this));
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setStyleSheet(kListStyle);
  // One click runs an item, as on the bar this window was designed with.
  connect(this, &QListWidget::itemClicked, this, Guarded([this](QListWidgetItem* item) {
            // The row is looked up at the time of the click because removals shift rows. Clearing
            // the selection afterwards leaves no item marked as chosen.
            ClickItem(row(item));
            clearSelection();
          }));
}

// Errors from ClickItem pass through it, so this path runs it under a guard as the mouse path
// does. Other keys, such as the arrows, go to the base class.
void TOutlookList::keyPressEvent(QKeyEvent* event) {
  // Enter or Space runs the keyboard's current item.
  int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
      currentRow() >= 0) {
    int index = currentRow();
    RunGuarded([this, index] { ClickItem(index); });
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TOutlookList::AddItem(const std::string& text, const QIcon& icon, TAction* action) {
  auto* item = new QListWidgetItem(icon, QString::fromStdString(text));
  item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  addItem(item);
  // The entry must be in place before SyncItem runs, since that finds the action by the item's row
  // number.
  entries_.push_back({action, nullptr});
  if (action != nullptr) {
    item->setToolTip(QString::fromStdString(GetShortHint(action->Hint())));
    connect(action, &QAction::changed, this, [this, item] { SyncItem(item); });
  }
  // The signal reports later changes only, so the state the action has now is applied here.
  SyncItem(item);
}

// There is no action to follow, so the item simply keeps the enabled flag a new list item starts
// with.
void TOutlookList::AddItem(const std::string& text, const QIcon& icon,
                           std::function<void()> on_click) {
  auto* item = new QListWidgetItem(icon, QString::fromStdString(text));
  item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  addItem(item);
  entries_.push_back({nullptr, std::move(on_click)});
}

// Changes only the enabled bit and keeps the other flags. An item that is not in the list has row
// -1 and is ignored.
void TOutlookList::SyncItem(QListWidgetItem* item) {
  int index = row(item);
  if (index < 0) return;
  TAction* action = entries_[static_cast<size_t>(index)].action;
  if (action == nullptr) return;
  Qt::ItemFlags flags = item->flags();
  item->setFlags(action->isEnabled() ? flags | Qt::ItemIsEnabled : flags & ~Qt::ItemIsEnabled);
}

std::string TOutlookList::ItemText(int index) const {
  QListWidgetItem* it = item(index);
  return it != nullptr ? it->text().toStdString() : std::string();
}

bool TOutlookList::ItemEnabled(int index) const {
  QListWidgetItem* it = item(index);
  return it != nullptr && (it->flags() & Qt::ItemIsEnabled) != 0;
}

// Null means either an index out of range or an item that carries its own handler.
TAction* TOutlookList::ItemAction(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return entries_[static_cast<size_t>(index)].action;
}

// Taking an item out hands its ownership to the caller, hence the delete. The entry at the same
// index must go too: after removing row 1 of three, the old row 2 is row 1 in both places.
void TOutlookList::RemoveItem(int index) {
  if (index < 0 || index >= count()) return;
  delete takeItem(index);
  entries_.erase(entries_.begin() + index);
}

// An index out of range or a disabled item is ignored. An action takes precedence over a handler,
// and an entry with neither does nothing.
void TOutlookList::ClickItem(int index) {
  if (index < 0 || index >= count() || !ItemEnabled(index)) return;
  // A copy: the handler may change the list.
  Entry entry = entries_[static_cast<size_t>(index)];
  if (entry.action != nullptr) {
    entry.action->Execute();
  } else if (entry.on_click) {
    entry.on_click();
  }
}

TOutlookBar::TOutlookBar(QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  setMinimumWidth(104);
  // Without this the widget would not paint the palette's window colour set below.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x1f, 0x2f, 0x5c));
  setPalette(palette);
}

TOutlookList* TOutlookBar::AddPage(const char* button_name, const std::string& caption,
                                   const char* list_name) {
  Page page;
  page.button = new QToolButton(this);
  page.button->setObjectName(QString::fromUtf8(button_name));
  page.button->setText(QString::fromStdString(caption));
  page.button->setCheckable(true);
  page.button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  page.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  page.button->setStyleSheet(kButtonStyle);
  page.list = new TOutlookList(this);
  page.list->setObjectName(QString::fromUtf8(list_name));
  int index = static_cast<int>(pages_.size());
  // The captured index stays right because pages are only ever appended.
  connect(page.button, &QToolButton::clicked, this, [this, index] { SetActivePage(index); });
  pages_.push_back(page);
  // The active index starts at 0, so the first page added shows its list at once and later ones
  // start hidden. The bar is the parent of the returned list; the caller only fills it.
  Relayout();
  return page.list;
}

// Choosing the page that is already active must still lay out again: the click has just unchecked
// its button, and Relayout checks it once more.
void TOutlookBar::SetActivePage(int index) {
  if (index < 0 || index >= PageCount()) return;
  active_ = index;
  Relayout();
}

// With no pages the active index 0 points at nothing, so the empty case is answered first.
std::string TOutlookBar::ActivePageName() const {
  if (pages_.empty()) return {};
  return pages_[static_cast<size_t>(active_)].button->objectName().toStdString();
}

// Deleting the layout's items frees only their placeholders; the buttons and lists belong to the
// bar and are put back in order. With three pages and index 1 active the column becomes button 0,
// button 1, list 1, button 2.
void TOutlookBar::Relayout() {
  while (layout_->count() > 0) delete layout_->takeAt(0);
  for (int i = 0; i < PageCount(); ++i) {
    const Page& page = pages_[static_cast<size_t>(i)];
    page.button->setChecked(i == active_);
    layout_->addWidget(page.button);
    if (i == active_) {
      // The stretch gives the list all the spare height, which pushes the buttons after it to the
      // foot.
      layout_->addWidget(page.list, 1);
      page.list->show();
    } else {
      // A list outside the layout is still a child of the bar and would otherwise stay visible at
      // its old place.
      page.list->hide();
    }
  }
}

}  // namespace dorvik
