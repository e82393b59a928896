/*
 * Binds Qt input widgets to a dataset's field through a data link. The link's OnDataChange shows
 * the field in the widget; OnUpdateData carries the widget's value back to the field. A user's
 * change first goes through BeginUserChange or BeginUserEdit; a choice is then written at once
 * with UpdateRecord, while typed text waits until the box loses the focus. Showing a value can
 * fire the same Qt signals as a user's change, so many of the controls raise showing_ meanwhile.
 * The navigator at the end drives the dataset itself instead of a field.
 */
#include "platform/ui/db_controls.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <climits>

#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/field_kinds.h"
#include "platform/ui/form.h"
#include "platform/ui/icons.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// An unbound control passes null here and so shows nothing. Editing takes the plain stored text,
// display the field's formatted text.
QString FieldText(const TField* field, bool for_editing) {
  if (field == nullptr) return QString();
  return QString::fromStdString(for_editing ? field->AsString() : field->DisplayText());
}

// The ";"-separated alternatives of a check box value.
std::vector<std::string> Alternatives(const std::string& values) {
  // "Y;Yes" gives "Y" and "Yes". The list has at least one entry, even for an empty string, so a
  // caller may take front() without a check.
  std::vector<std::string> list;
  size_t start = 0;
  while (true) {
    size_t semi = values.find(';', start);
    list.push_back(
        values.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return list;
}

// Compares without regard to case, so "y" matches "Y;Yes". A trailing ";" adds an empty
// alternative, which an empty value then matches.
bool MatchesAny(const std::string& value, const std::string& values) {
  QString v = QString::fromStdString(value);
  for (const std::string& alternative : Alternatives(values)) {
    if (v.compare(QString::fromStdString(alternative), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QDate ToQDate(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  return QDate(year, month, day);
}

}  // namespace

void WriteFieldText(TField& field, const std::string& text) {
  // Emptying a number or date box means null, as there is no empty text to convert; a text field
  // stores the empty string instead.
  if (text.empty() && !IsTextField(field)) {
    field.Clear();
  } else {
    field.SetAsString(text);
  }
}

// ---- TDBEdit ----------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnEditingChange = [this] { UpdateReadOnly(); };
  link_.OnActiveChange = [this] { UpdateReadOnly(); };
  link_.OnUpdateData = [this] { WriteFieldText(*Field(), FieldValueText()); };
  // textEdited comes only from the user's typing, not from setText, so this class needs no
  // showing_ flag around its own updates.
  connect(this, &QLineEdit::textEdited, this, Guarded([this] { BeginUserChange(); }));
  // Enter writes the text while the box keeps the focus. Qt sends this signal only when the mask
  // or validator accepts the text.
  connect(this, &QLineEdit::returnPressed, this, Guarded([this] { link_.UpdateRecord(); }));
  UpdateReadOnly();
}

void TDBEdit::SetEditMask(const std::string& mask) {
  edit_mask_text_ = mask;
  edit_mask_ = TEditMask(mask);
  setInputMask(edit_mask_.QtInputMask());
  // Shown again because a masked box takes the stored text even without the focus, where an
  // unmasked one shows the display text.
  ShowField();
}

std::string TDBEdit::FieldValueText() const {
  // With a mask, text() leaves out the blank positions, so the mask gets the text as displayed,
  // with each character still in its place.
  if (edit_mask_.Empty()) return text().toStdString();
  return edit_mask_.ValueOf(displayText());
}

QString TDBEdit::TextOf(const TField& field, bool for_editing) const {
  // A masked edit always shows the stored text through its mask.
  return FieldText(&field, for_editing || !edit_mask_.Empty());
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    TForm* form = ParentForm(this);
    // A form with a Cancel button has the first claim on Escape, even when text was typed here.
    // Otherwise the first Escape restores the field's value, and a second one, with nothing
    // modified any more, goes on to the parent.
    if ((form == nullptr || form->CancelButton() == nullptr) && link_.IsModified()) {
      // Escape drops what was typed, as the field's value comes back.
      link_.Reset();
      selectAll();
      event->accept();
      return;
    }
    // Ignoring the event lets Qt offer it to the parent widget; QLineEdit never sees a plain
    // Escape.
    event->ignore();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TDBEdit::SetReadOnly(bool value) {
  read_only_ = value;
  link_.SetReadOnly(value);
  UpdateReadOnly();
}

void TDBEdit::UpdateReadOnly() {
  // Either the control's own flag or the link's refusal makes the box read-only, so
  // SetReadOnly(false) alone does not open it for typing.
  setReadOnly(read_only_ || !link_.CanModify());
  TField* field = Field();
  // Under a mask, the mask sets the length. Otherwise a text field of size 20 limits the box to 20
  // characters, while no field, a field that is not text or a size of 0 gives 32767, Qt's own
  // default.
  if (edit_mask_.Empty()) {
    const int length =
        field != nullptr && field->Size() > 0 && IsTextField(*field) ? field->Size() : 32767;
    // A new length sets the text again, the cursor after its end.
    if (length != maxLength()) {
      setMaxLength(length);
      if (!hasFocus()) ShowBeginning();
    }
  }
}

void TDBEdit::ShowField() {
  // While an edit is being started, or typed text is not yet written, the box is left alone;
  // setText would put the field's value over what the user typed.
  if (StartingEdit()) return;
  if (link_.IsModified()) return;
  TField* field = Field();
  // The editable form is used only where the user can type: a focused box that cannot be modified
  // keeps the display text.
  setText(field != nullptr ? TextOf(*field, hasFocus() && link_.CanModify()) : QString());
  UpdateReadOnly();
  if (!hasFocus()) ShowBeginning();
}

void TDBEdit::ShowBeginning() {
  // setText leaves the cursor after the last character, and a value wider than the box would
  // show its end ("ucation"): a box the user is not in shows what it holds from the start.
  setCursorPosition(0);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Swaps the display text for the editable one on entry. Text still waiting to be written from an
  // earlier visit is kept.
  if (!link_.IsModified() && Field() != nullptr) setText(TextOf(*Field(), link_.CanModify()));
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  RunGuarded([this] {
    // Written first, so that the display text below comes from the new value. If UpdateRecord
    // throws, the following lines are skipped and the typed text stays in the box to be corrected.
    link_.UpdateRecord();
    if (!link_.IsModified() && Field() != nullptr) setText(TextOf(*Field(), false));
    ShowBeginning();
  });
}

// ---- TDBNumericEdit ---------------------------------------------------------------------

TDBNumericEdit::TDBNumericEdit(QWidget* parent) : TDBEdit(parent) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  UpdateValidator();
}

void TDBNumericEdit::SetDecimals(int decimals) {
  decimals_ = decimals;
  UpdateValidator();
}

void TDBNumericEdit::SetAllowNegative(bool allow) {
  allow_negative_ = allow;
  UpdateValidator();
}

void TDBNumericEdit::UpdateValidator() {
  // Escaped because a "." would otherwise match any character in the pattern.
  QString separator =
      QRegularExpression::escape(QString(QChar(DefaultFormatSettings().DecimalSeparator)));
  QString pattern = allow_negative_ ? QStringLiteral("-?") : QString();
  pattern += QStringLiteral("[0-9]*");
  // 0 decimals allows no separator at all, a negative number any count of digits after it. With 2
  // decimals, "." and negatives allowed, the pattern is -?[0-9]*(\.[0-9]{0,2})? and takes "-12.5",
  // "12." and empty text, but not "12.345". Empty text has to match so that the user can clear the
  // field.
  if (decimals_ != 0) {
    pattern += QStringLiteral("(%1[0-9]%2)?")
                   .arg(separator, decimals_ < 0 ? QStringLiteral("*")
                                                 : QStringLiteral("{0,%1}").arg(decimals_));
  }
  setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("^%1$").arg(pattern)), this));
}

// ---- TDBMemo ----------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  // Tab walks on through the record's fields, as in every other box of a record window; a memo
  // that swallowed it would trap the keyboard user.
  setTabChangesFocus(true);
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnActiveChange = [this] { setReadOnly(read_only_ || !link_.CanModify()); };
  link_.OnUpdateData = [this] { WriteFieldText(*Field(), Text()); };
  // Unlike a line edit's textEdited, textChanged also fires for setPlainText, so showing_ must
  // tell the two apart.
  connect(this, &QPlainTextEdit::textChanged, this, Guarded([this] {
            if (!showing_) BeginUserChange();
          }));
}

void TDBMemo::SetReadOnly(bool value) {
  read_only_ = value;
  link_.SetReadOnly(value);
  setReadOnly(read_only_ || !link_.CanModify());
}

bool TDBMemo::SetTextAsUser(const std::string& text) {
  // The edit is begun before the text is touched, so a refusal leaves the memo as it was. The
  // signal is muted during the change, and Modified() reports it to the link instead.
  if (!BeginUserEdit()) return false;
  showing_ = true;
  setPlainText(QString::fromStdString(text));
  showing_ = false;
  link_.Modified();
  return true;
}

void TDBMemo::ShowField() {
  if (StartingEdit()) return;
  if (link_.IsModified()) return;
  showing_ = true;
  setPlainText(FieldText(Field(), true));
  showing_ = false;
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  RunGuarded([this] { link_.UpdateRecord(); });
}

// ---- TDBCheckBox ------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
  // Three states to show a null field; the click order is nextCheckState's.
  setTristate(true);
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    TField& field = *Field();
    // The gray state stands for null. For fields that are not boolean, the first alternative is
    // what gets stored: with ValueChecked "Y;Yes" a checked box writes "Y", though "Yes" is also
    // recognized on reading.
    if (checkState() == Qt::PartiallyChecked) {
      field.Clear();
    } else if (field.DataType() == ftBoolean) {
      field.SetAsBoolean(isChecked());
    } else {
      field.SetAsString(Alternatives(isChecked() ? ValueChecked : ValueUnchecked).front());
    }
  };
  // clicked does not fire for setCheckState, so ShowField cannot set off a write.
  connect(this, &QCheckBox::clicked, this, Guarded([this](bool checked) { UserToggled(checked); }));
}

// With AllowGrayed, clicks go unchecked, gray, checked and round again. Without it, a click leads
// out of the gray of a null field but not back to it.
void TDBCheckBox::nextCheckState() {
  switch (checkState()) {
    case Qt::Unchecked:
      setCheckState(AllowGrayed ? Qt::PartiallyChecked : Qt::Checked);
      break;
    case Qt::PartiallyChecked:
      setCheckState(Qt::Checked);
      break;
    case Qt::Checked:
      setCheckState(Qt::Unchecked);
      break;
  }
}

void TDBCheckBox::ShowField() {
  if (StartingEdit()) return;
  TField* field = Field();
  // Keeps stateChanged and toggled from reaching listeners when only another record is shown.
  QSignalBlocker block(this);
  // No field shows unchecked, but a null field shows gray. The checked values are tried first, so
  // a value listed on both sides shows checked.
  if (field == nullptr) {
    setCheckState(Qt::Unchecked);
  } else if (field->IsNull()) {
    setCheckState(Qt::PartiallyChecked);
  } else if (field->DataType() == ftBoolean) {
    setCheckState(field->AsBoolean() ? Qt::Checked : Qt::Unchecked);
  } else if (MatchesAny(field->AsString(), ValueChecked)) {
    setCheckState(Qt::Checked);
  } else if (MatchesAny(field->AsString(), ValueUnchecked)) {
    setCheckState(Qt::Unchecked);
  } else {
    // A value in neither list shows gray rather than pretending to be one of the two.
    setCheckState(Qt::PartiallyChecked);
  }
}

void TDBCheckBox::UserToggled(bool /*checked*/) {
  if (!BeginUserChange()) return;
  // A check box writes at once: there is no text to finish.
  link_.UpdateRecord();
}

// ---- TDBComboBox ------------------------------------------------------------------------

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteFieldText(*Field(), Text()); };
  // Fires for typing, for picking and for changes made by code; UserChanged filters the last by
  // showing_.
  connect(this, &QComboBox::currentTextChanged, this, Guarded([this] { UserChanged(); }));
  // Only the user's own choice sends activated, and by then the text has changed, so UserChanged
  // has already begun the edit that is written here. Text merely typed waits for Enter or
  // focusOutEvent.
  connect(this, QOverload<int>::of(&QComboBox::activated), this,
          Guarded([this] { link_.UpdateRecord(); }));
}

void TDBComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  // Switching the style can change the current text, which must not count as the user's edit.
  showing_ = true;
  setEditable(style == csDropDown);
  showing_ = false;
  ShowField();
}

void TDBComboBox::SetItems(const std::vector<std::string>& items) {
  showing_ = true;
  // clear() drops the shown text along with the items, so it is kept and set again. An editable
  // box shows it even when no new item matches.
  QString text = currentText();
  clear();
  for (const std::string& item : items) addItem(QString::fromStdString(item));
  setCurrentText(text);
  showing_ = false;
}

void TDBComboBox::ShowField() {
  if (StartingEdit()) return;
  if (link_.IsModified()) return;
  showing_ = true;
  QString text = FieldText(Field(), true);
  if (style_ == csDropDownList) {
    // findText gives -1 for a value that is not in the list; the box then shows no item instead of
    // a wrong one.
    setCurrentIndex(findText(text));
  } else {
    setCurrentText(text);
  }
  showing_ = false;
}

void TDBComboBox::UserChanged() {
  if (!showing_) BeginUserChange();
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  RunGuarded([this] { link_.UpdateRecord(); });
}

// ---- TDBDateEdit ------------------------------------------------------------------------

TDBDateEdit::TDBDateEdit(QWidget* parent) : QDateEdit(parent) {
  // Has to come before calendarWidget() below, which returns a calendar only while the popup is
  // enabled.
  setCalendarPopup(true);
  // The minimum date stands for "no date".
  setMinimumDate(QDate(100, 1, 1));
  // Qt shows this text in place of the minimum date. It is a space because an empty text would
  // switch that off.
  setSpecialValueText(QStringLiteral(" "));
  // Empty until a field says otherwise.
  setDate(minimumDate());
  calendarWidget()->installEventFilter(this);
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    QDate d = date();
    // The minimum date is the empty mark, so it is stored as null and 1 January 100 cannot be
    // entered as a real date.
    if (d == minimumDate()) {
      Field()->Clear();
    } else {
      Field()->SetAsDateTime(EncodeDate(d.year(), d.month(), d.day()));
    }
  };
  connect(this, &QDateEdit::dateChanged, this,
          Guarded([this](const QDate& date) { UserChanged(date); }));
}

void TDBDateEdit::Clear() {
  if (IsEmpty()) return;
  // The change sends dateChanged, so UserChanged begins the edit and writes the null as for any
  // date the user picks.
  setDate(minimumDate());
}

void TDBDateEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Delete empties the whole date, not one digit. It is accepted on a read-only box too, so that
    // it has no effect elsewhere.
    event->accept();
    if (!isReadOnly()) Clear();
    return;
  }
  QDateEdit::keyPressEvent(event);
}

bool TDBDateEdit::eventFilter(QObject* watched, QEvent* event) {
  // An empty box holds the year 100, and the calendar would open there. Only the page is turned to
  // the current month; no date is selected, so the field stays null.
  if (watched == calendarWidget() && event->type() == QEvent::Show && IsEmpty()) {
    QDate today = ToQDate(Today());
    calendarWidget()->setCurrentPage(today.year(), today.month());
  }
  return QDateEdit::eventFilter(watched, event);
}

void TDBDateEdit::ShowField() {
  if (StartingEdit()) return;
  // setDate sends dateChanged, and without the flag moving to another record would write to it.
  showing_ = true;
  TField* field = Field();
  if (field == nullptr || field->IsNull()) {
    setDate(minimumDate());
  } else {
    setDate(ToQDate(field->AsDateTime()));
  }
  setReadOnly(!link_.CanModify());
  showing_ = false;
}

void TDBDateEdit::UserChanged(const QDate& /*date*/) {
  // A date is written on every change, not on leaving the box, so ShowField has no pending text to
  // protect.
  if (showing_ || !BeginUserChange()) return;
  link_.UpdateRecord();
}

// ---- TDBSpinEdit ------------------------------------------------------------------------

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : QSpinBox(parent) {
  // One below the lowest value stands for "no value".
  setSpecialValueText(QStringLiteral(" "));
  // Adds the extra step for "no value" and, as no field is bound yet, leaves the box empty.
  SetRange(min_value_, max_value_);
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (IsEmpty()) {
      Field()->Clear();
    } else {
      Field()->SetAsInteger(value());
    }
  };
  connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this,
          Guarded([this] { UserChanged(); }));
}

void TDBSpinEdit::SetRange(int min_value, int max_value) {
  // The range given to Qt starts one lower, so the minimum must stay above INT_MIN or the
  // subtraction would overflow. SetRange(0, 100) gives Qt -1 to 100 with -1 as empty; SetRange(5,
  // 3) becomes 5 to 5.
  min_value_ = std::max(min_value, INT_MIN + 1);
  max_value_ = std::max(max_value, min_value_);
  // Qt moves a value outside the new range to its edge and signals that, which is no change by the
  // user.
  showing_ = true;
  setRange(min_value_ - 1, max_value_);
  showing_ = false;
  ShowField();
}

QValidator::State TDBSpinEdit::validate(QString& text, int& pos) const {
  // Lets the user delete the number altogether; valueFromText then turns the blank into "no
  // value".
  if (text.trimmed().isEmpty()) return QValidator::Acceptable;
  return QSpinBox::validate(text, pos);
}

int TDBSpinEdit::valueFromText(const QString& text) const {
  // The minimum is one below min_value_, the same value ShowField sets for null, so a blanked box
  // is written as null.
  if (text.trimmed().isEmpty()) return minimum();
  return QSpinBox::valueFromText(text);
}

void TDBSpinEdit::ShowField() {
  if (StartingEdit() || link_.IsModified()) return;
  showing_ = true;
  TField* field = Field();
  if (field == nullptr || field->IsNull()) {
    setValue(minimum());
  } else {
    // Clamped to the caller's range, not Qt's: in a box for 0 to 100 a stored -1 shows as 0, while
    // passed on as it is it would look empty. Showing does not change the field.
    setValue(std::clamp(field->AsInteger(), min_value_, max_value_));
  }
  setReadOnly(!link_.CanModify());
  showing_ = false;
}

void TDBSpinEdit::UserChanged() {
  // Only begins the edit. The write waits for focusOutEvent, so stepping through values does not
  // write each one.
  if (!showing_) BeginUserChange();
}

void TDBSpinEdit::focusOutEvent(QFocusEvent* event) {
  // Qt's handler comes first, as it turns text still being typed into the value that OnUpdateData
  // reads.
  QSpinBox::focusOutEvent(event);
  RunGuarded([this] { link_.UpdateRecord(); });
}

// ---- TDBListBox -------------------------------------------------------------------------

TDBListBox::TDBListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    QListWidgetItem* item = currentItem();
    // With no current item the empty text is written, which means null unless the field is a text
    // field.
    WriteFieldText(*Field(), item != nullptr ? item->text().toStdString() : std::string());
  };
  connect(this, &QListWidget::currentRowChanged, this, Guarded([this] { UserChose(); }));
}

void TDBListBox::SetItems(const std::vector<std::string>& items) {
  // Clearing and filling can move the current row, and currentRowChanged would take that for a
  // choice.
  showing_ = true;
  clear();
  for (const std::string& item : items) addItem(QString::fromStdString(item));
  showing_ = false;
  ShowField();
}

void TDBListBox::SetReadOnly(bool value) {
  read_only_ = value;
  link_.SetReadOnly(value);
}

void TDBListBox::ShowField() {
  if (StartingEdit()) return;
  showing_ = true;
  QString text = FieldText(Field(), true);
  int row = -1;
  for (int i = 0; i < count(); ++i) {
    // The match is exact, case included, and the first of equal items wins. A value not in the
    // list leaves row at -1, so nothing is selected.
    if (item(i)->text() == text) {
      row = i;
      break;
    }
  }
  setCurrentRow(row);
  if (row < 0) clearSelection();
  showing_ = false;
}

void TDBListBox::UserChose() {
  if (showing_ || !BeginUserChange()) return;
  link_.UpdateRecord();
}

// ---- TDBRadioGroup ----------------------------------------------------------------------

TDBRadioGroup::TDBRadioGroup(QWidget* parent) : QGroupBox(parent) {
  group_ = new QButtonGroup(this);
  group_->setExclusive(false);  // so that no button can be shown chosen
  grid_ = new QGridLayout(this);
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    int index = ItemIndex();
    WriteFieldText(*Field(), index >= 0 ? ValueOfItem(index) : std::string());
  };
  connect(group_, &QButtonGroup::idClicked, this, Guarded([this](int id) { UserChose(id); }));
}

void TDBRadioGroup::SetItems(const std::vector<std::string>& items) {
  items_ = items;
  Rebuild();
}

void TDBRadioGroup::SetValues(const std::vector<std::string>& values) {
  values_ = values;
  ShowField();
}

void TDBRadioGroup::SetColumns(int columns) {
  columns_ = std::max(1, columns);
  Rebuild();
}

void TDBRadioGroup::SetReadOnly(bool value) {
  read_only_ = value;
  link_.SetReadOnly(value);
}

std::string TDBRadioGroup::ValueOfItem(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return {};
  // An explicit value wins over the caption; values_ may be shorter than items_, and the remaining
  // items fall back to their captions.
  if (index < static_cast<int>(values_.size())) return values_[static_cast<size_t>(index)];
  std::string caption;
  const std::string& item = items_[static_cast<size_t>(index)];
  for (size_t i = 0; i < item.size(); ++i) {
    // Strips the shortcut marks as Qt displays them: "&Yes" gives "Yes" and "R&&D" gives "R&D".
    if (item[i] == '&') {
      if (i + 1 < item.size() && item[i + 1] == '&') caption += item[++i];
      continue;
    }
    caption += item[i];
  }
  return caption;
}

void TDBRadioGroup::Rebuild() {
  // buttons() returns a copy of the list, so removing and deleting inside the loop does not
  // disturb it. Deleting a button also takes it out of the grid.
  for (QAbstractButton* button : group_->buttons()) {
    group_->removeButton(button);
    delete button;
  }
  const int n = static_cast<int>(items_.size());
  // Rounded up: 5 items in 2 columns make 3 rows, with items 0 to 2 in the first column and 3 and
  // 4 in the second.
  const int rows = (n + columns_ - 1) / columns_;
  for (int i = 0; i < n; ++i) {
    auto* button = new QRadioButton(QString::fromStdString(items_[static_cast<size_t>(i)]), this);
    button->setObjectName(QStringLiteral("%1Item%2").arg(objectName()).arg(i));
    // Radio buttons with the same parent exclude each other by default, and Qt would then not let
    // the last checked one be unchecked.
    button->setAutoExclusive(false);
    group_->addButton(button, i);
    // Filled down each column first, as on the original platform.
    grid_->addWidget(button, i % std::max(rows, 1), i / std::max(rows, 1));
  }
  ShowField();
}

int TDBRadioGroup::ItemIndex() const {
  for (QAbstractButton* button : group_->buttons()) {
    if (button->isChecked()) return group_->id(button);
  }
  return -1;
}

void TDBRadioGroup::SetItemIndex(int index) {
  // An index out of range, -1 included, is ignored, so this cannot clear the choice. A valid one
  // takes the user's path, with the write to the field and OnChange.
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  UserChose(index);
}

void TDBRadioGroup::ShowField() {
  // Unbound, the group keeps its own choice.
  if (DataSource() == nullptr) return;
  if (StartingEdit()) return;
  showing_ = true;
  TField* field = Field();
  value_ = field != nullptr ? field->AsString() : std::string();
  // A null field chooses no item, even if some item's value is the empty string. Among equal
  // values the first item is chosen.
  int chosen = -1;
  for (int i = 0; i < static_cast<int>(items_.size()) && field != nullptr && !field->IsNull();
       ++i) {
    if (ValueOfItem(i) == value_) {
      chosen = i;
      break;
    }
  }
  for (QAbstractButton* button : group_->buttons())
    button->setChecked(group_->id(button) == chosen);
  showing_ = false;
}

void TDBRadioGroup::UserChose(int index) {
  if (showing_) return;
  // Without a data source the group works as a plain choice: value_ is the only store, and
  // OnChange still runs.
  if (DataSource() == nullptr) {
    if (read_only_) return;
    showing_ = true;
    for (QAbstractButton* b : group_->buttons()) b->setChecked(group_->id(b) == index);
    showing_ = false;
    value_ = ValueOfItem(index);
    if (OnChange) OnChange();
    return;
  }
  if (read_only_ || !BeginUserEdit()) {
    // Qt has already toggled the clicked button by now, so a refused change must put the field's
    // own choice back.
    link_.Reset();
    ShowField();
    return;
  }
  showing_ = true;
  // As the group is not exclusive, a click on the chosen button has just unchecked it. Setting
  // every button checks it again and clears the others.
  for (QAbstractButton* button : group_->buttons()) button->setChecked(group_->id(button) == index);
  showing_ = false;
  link_.Modified();
  link_.UpdateRecord();
  // Read back from the field, so value_ holds the text as the field gives it, just as after
  // ShowField.
  value_ = Field() != nullptr ? Field()->AsString() : std::string();
  if (OnChange) OnChange();
}

// ---- TDBText ----------------------------------------------------------------------------

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
  link_.SetControl(this);
  // There is no OnUpdateData here, since a label only shows the field.
  link_.OnDataChange = [this] { ShowField(); };
}

void TDBText::ShowField() { setText(FieldText(Field(), false)); }

// ---- TDBNavigator -----------------------------------------------------------------------

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  struct Spec {
    const char* name;
    const char* hint;
    const char* icon;
  };
  // Indexed by TNavigateBtn, so the rows must stay in the order of that enum.
  static const Spec specs[] = {
      {"First", "First record", "go-first"},      {"Prior", "Prior record", "go-previous"},
      {"Next", "Next record", "go-next"},         {"Last", "Last record", "go-last"},
      {"Insert", "Insert record", "list-add"},    {"Delete", "Delete record", "list-remove"},
      {"Edit", "Edit record", "document-edit"},   {"Post", "Post edit", "dialog-ok-apply"},
      {"Cancel", "Cancel edit", "dialog-cancel"}, {"Refresh", "Refresh data", "view-refresh"},
  };
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  // Grows with the font but is at least 24: a font height of 20 gives buttons 28 wide and 26 high.
  const int side = std::max(24, fontMetrics().height() + 8);
  for (int i = nbFirst; i <= nbRefresh; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromUtf8(specs[i].name));
    button->setToolTip(QString::fromUtf8(specs[i].hint));
    button->setIcon(ThemeIcon(specs[i].icon));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(side, side - 2);
    // A click leaves the focus in the box being edited, so that box gets no focusOutEvent from it.
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
    buttons_[i] = button;
    connect(button, &QToolButton::clicked, this,
            Guarded([this, i] { BtnClick(static_cast<TNavigateBtn>(i)); }));
  }
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(const std::vector<TNavigateBtn>& buttons) {
  // Hides all first, so the list is the complete set shown, and an empty list hides every button.
  for (QToolButton* b : buttons_) b->setVisible(false);
  for (TNavigateBtn b : buttons) buttons_[b]->setVisible(true);
  adjustSize();
}

void TDBNavigator::SetHints(const std::vector<std::string>& hints) {
  // Hints go by position. An empty one keeps the built-in tooltip, so {"", "Back"} changes only
  // Prior; entries beyond Refresh are ignored.
  for (size_t i = 0; i < hints.size() && i <= nbRefresh; ++i) {
    if (!hints[i].empty()) buttons_[i]->setToolTip(QString::fromStdString(GetShortHint(hints[i])));
  }
}

void TDBNavigator::UpdateButtons() {
  TDataSet* dataset = link_.DataSet();
  bool active = link_.Active() && dataset != nullptr;
  bool editing = active && link_.Editing();
  bool can_modify = active && dataset->CanModify();
  // An inactive link counts as at the start, at the end and empty. The short circuit also keeps a
  // null dataset from being called.
  bool at_start = !active || dataset->Bof();
  bool at_end = !active || dataset->Eof();
  bool empty = !active || dataset->IsEmpty();
  buttons_[nbFirst]->setEnabled(active && !at_start);
  buttons_[nbPrior]->setEnabled(active && !at_start);
  buttons_[nbNext]->setEnabled(active && !at_end);
  buttons_[nbLast]->setEnabled(active && !at_end);
  buttons_[nbInsert]->setEnabled(can_modify);
  buttons_[nbDelete]->setEnabled(can_modify && !empty);
  // Edit goes off while a record is being edited, when Post and Cancel come on; Insert stays
  // available.
  buttons_[nbEdit]->setEnabled(can_modify && !editing);
  buttons_[nbPost]->setEnabled(editing);
  buttons_[nbCancel]->setEnabled(editing);
  buttons_[nbRefresh]->setEnabled(active);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TDataSet* dataset = link_.DataSet();
  if (dataset == nullptr || !link_.Active()) return;
  if (BeforeAction) {
    bool proceed = true;
    // The handler may veto the action by setting proceed to false. The buttons are still
    // refreshed, as it may have moved or changed the dataset itself.
    BeforeAction(button, proceed);
    if (!proceed) {
      UpdateButtons();
      return;
    }
  }
  switch (button) {
    case nbFirst:
      dataset->First();
      break;
    case nbPrior:
      dataset->Prior();
      break;
    case nbNext:
      dataset->Next();
      break;
    case nbLast:
      dataset->Last();
      break;
    case nbInsert:
      dataset->Insert();
      break;
    case nbDelete:
      // Without ConfirmDelete the record goes at once. Any answer but OK leaves it in place.
      if (!ConfirmDelete || MessageBox("Delete record?", std::string(), TMsgIcon::Question,
                                       TMsgButtons::OkCancel) == mrOk) {
        dataset->Delete();
      }
      break;
    case nbEdit:
      dataset->Edit();
      break;
    case nbPost:
      dataset->Post();
      break;
    case nbCancel:
      dataset->Cancel();
      break;
    case nbRefresh:
      dataset->Refresh();
      break;
  }
  UpdateButtons();
  // Comes after the action and the refreshed buttons, and runs after a declined delete too.
  if (OnClick) OnClick(button);
}

}  // namespace dorvik
