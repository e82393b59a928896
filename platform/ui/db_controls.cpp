#include "platform/ui/db_controls.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QStyle>

#include "platform/rtl/date_time.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

bool IsTextField(const TField& field) {
  switch (field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
      return true;
    default:
      return false;
  }
}

QString FieldText(const TField* field, bool for_editing) {
  if (field == nullptr) return QString();
  return QString::fromStdString(for_editing ? field->AsString() : field->DisplayText());
}

}  // namespace

void WriteFieldText(TField& field, const std::string& text) {
  if (text.empty() && !IsTextField(field)) {
    field.Clear();
  } else {
    field.SetAsString(text);
  }
}

// ---- TDBEdit ----------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnEditingChange = [this] { UpdateReadOnly(); };
  link_.OnActiveChange = [this] { UpdateReadOnly(); };
  link_.OnUpdateData = [this] { WriteFieldText(*Field(), text().toStdString()); };
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!BeginUserEdit()) {
      link_.Reset();
      return;
    }
    link_.Modified();
  });
  connect(this, &QLineEdit::returnPressed, this, [this] { link_.UpdateRecord(); });
  UpdateReadOnly();
}

void TDBEdit::SetReadOnly(bool value) {
  read_only_ = value;
  link_.SetReadOnly(value);
  UpdateReadOnly();
}

void TDBEdit::UpdateReadOnly() {
  setReadOnly(read_only_ || !link_.CanModify());
  TField* field = Field();
  setMaxLength(field != nullptr && field->Size() > 0 && IsTextField(*field) ? field->Size()
                                                                            : 32767);
}

void TDBEdit::ShowField() {
  if (StartingEdit()) return;
  if (link_.IsModified()) return;
  setText(FieldText(Field(), hasFocus() && link_.CanModify()));
  UpdateReadOnly();
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (!link_.IsModified() && Field() != nullptr) setText(FieldText(Field(), link_.CanModify()));
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  link_.UpdateRecord();
  if (!link_.IsModified()) setText(FieldText(Field(), false));
}

// ---- TDBMemo ----------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnActiveChange = [this] { setReadOnly(read_only_ || !link_.CanModify()); };
  link_.OnUpdateData = [this] { WriteFieldText(*Field(), Text()); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (showing_) return;
    if (!BeginUserEdit()) {
      link_.Reset();
      return;
    }
    link_.Modified();
  });
}

void TDBMemo::SetReadOnly(bool value) {
  read_only_ = value;
  link_.SetReadOnly(value);
  setReadOnly(read_only_ || !link_.CanModify());
}

bool TDBMemo::SetTextAsUser(const std::string& text) {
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
  link_.UpdateRecord();
}

// ---- TDBCheckBox ------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    TField& field = *Field();
    if (field.DataType() == ftBoolean) {
      field.SetAsBoolean(isChecked());
    } else {
      field.SetAsString(isChecked() ? ValueChecked : ValueUnchecked);
    }
  };
  connect(this, &QCheckBox::clicked, this, &TDBCheckBox::UserToggled);
}

void TDBCheckBox::ShowField() {
  if (StartingEdit()) return;
  TField* field = Field();
  QSignalBlocker block(this);
  if (field == nullptr || field->IsNull()) {
    setChecked(false);
  } else if (field->DataType() == ftBoolean) {
    setChecked(field->AsBoolean());
  } else {
    setChecked(field->AsString() == ValueChecked);
  }
}

void TDBCheckBox::UserToggled(bool /*checked*/) {
  if (!BeginUserEdit()) {
    link_.Reset();
    return;
  }
  link_.Modified();
  // A check box writes at once: there is no text to finish.
  link_.UpdateRecord();
}

// ---- TDBComboBox ------------------------------------------------------------------------

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteFieldText(*Field(), Text()); };
  connect(this, &QComboBox::currentTextChanged, this, [this] { UserChanged(); });
  connect(this, QOverload<int>::of(&QComboBox::activated), this, [this] { link_.UpdateRecord(); });
}

void TDBComboBox::SetItems(const std::vector<std::string>& items) {
  showing_ = true;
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
  setCurrentText(FieldText(Field(), true));
  showing_ = false;
}

void TDBComboBox::UserChanged() {
  if (showing_) return;
  if (!BeginUserEdit()) {
    link_.Reset();
    return;
  }
  link_.Modified();
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  link_.UpdateRecord();
}

// ---- TDBDateEdit ------------------------------------------------------------------------

TDBDateEdit::TDBDateEdit(QWidget* parent) : QDateEdit(parent) {
  setCalendarPopup(true);
  // The minimum date stands for "no date".
  setMinimumDate(QDate(100, 1, 1));
  setSpecialValueText(QStringLiteral(" "));
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    QDate d = date();
    if (d == minimumDate()) {
      Field()->Clear();
    } else {
      Field()->SetAsDateTime(EncodeDate(d.year(), d.month(), d.day()));
    }
  };
  connect(this, &QDateEdit::dateChanged, this, &TDBDateEdit::UserChanged);
}

void TDBDateEdit::ShowField() {
  if (StartingEdit()) return;
  showing_ = true;
  TField* field = Field();
  if (field == nullptr || field->IsNull()) {
    setDate(minimumDate());
  } else {
    int year = 0, month = 0, day = 0;
    DecodeDate(field->AsDateTime(), year, month, day);
    setDate(QDate(year, month, day));
  }
  showing_ = false;
}

void TDBDateEdit::UserChanged(const QDate& /*date*/) {
  if (showing_) return;
  if (!BeginUserEdit()) {
    link_.Reset();
    return;
  }
  link_.Modified();
  link_.UpdateRecord();
}

// ---- TDBText ----------------------------------------------------------------------------

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
  link_.OnDataChange = [this] { ShowField(); };
}

void TDBText::ShowField() { setText(FieldText(Field(), false)); }

// ---- TDBNavigator -----------------------------------------------------------------------

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  struct Spec {
    const char* name;
    const char* hint;
    QStyle::StandardPixmap icon;
  };
  static const Spec specs[] = {
      {"First", "First record", QStyle::SP_MediaSkipBackward},
      {"Prior", "Prior record", QStyle::SP_MediaSeekBackward},
      {"Next", "Next record", QStyle::SP_MediaSeekForward},
      {"Last", "Last record", QStyle::SP_MediaSkipForward},
      {"Insert", "Insert record", QStyle::SP_FileDialogNewFolder},
      {"Delete", "Delete record", QStyle::SP_TrashIcon},
      {"Edit", "Edit record", QStyle::SP_FileDialogDetailedView},
      {"Post", "Post edit", QStyle::SP_DialogApplyButton},
      {"Cancel", "Cancel edit", QStyle::SP_DialogCancelButton},
      {"Refresh", "Refresh data", QStyle::SP_BrowserReload},
  };
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = nbFirst; i <= nbRefresh; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromUtf8(specs[i].name));
    button->setToolTip(QString::fromUtf8(specs[i].hint));
    button->setIcon(style()->standardIcon(specs[i].icon));
    layout->addWidget(button);
    buttons_[i] = button;
    connect(button, &QToolButton::clicked, this,
            [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
  }
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(const std::vector<TNavigateBtn>& buttons) {
  for (QToolButton* b : buttons_) b->setVisible(false);
  for (TNavigateBtn b : buttons) buttons_[b]->setVisible(true);
}

void TDBNavigator::UpdateButtons() {
  TDataSet* dataset = link_.DataSet();
  bool active = link_.Active() && dataset != nullptr;
  bool editing = active && link_.Editing();
  bool can_modify = active && dataset->CanModify();
  bool at_start = !active || dataset->Bof();
  bool at_end = !active || dataset->Eof();
  bool empty = !active || dataset->IsEmpty();
  buttons_[nbFirst]->setEnabled(active && !at_start);
  buttons_[nbPrior]->setEnabled(active && !at_start);
  buttons_[nbNext]->setEnabled(active && !at_end);
  buttons_[nbLast]->setEnabled(active && !at_end);
  buttons_[nbInsert]->setEnabled(can_modify);
  buttons_[nbDelete]->setEnabled(can_modify && !empty);
  buttons_[nbEdit]->setEnabled(can_modify && !editing);
  buttons_[nbPost]->setEnabled(editing);
  buttons_[nbCancel]->setEnabled(editing);
  buttons_[nbRefresh]->setEnabled(active);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TDataSet* dataset = link_.DataSet();
  if (dataset == nullptr || !link_.Active()) return;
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
}

}  // namespace dorvik
