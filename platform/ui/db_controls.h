// Data-aware controls: each shows one field of its data source's dataset,
// follows the dataset's moves and state, puts the dataset into edit state when
// the user changes the value (AutoEdit) and writes the value back into the
// record when the user leaves the control or the record is posted.
//
// A value the field refuses (a conversion error) propagates from the write;
// from an event handler it reaches the application's handler, and the control
// keeps the text the user typed.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/edit_mask.h"
#include "platform/ui/field_data_link.h"
#include "platform/ui/ui_types.h"

class QButtonGroup;
class QGridLayout;

namespace dorvik {

// The data source and field name every data-aware control has.
class TDBControlLink {
 public:
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  TField* Field() const { return link_.Field(); }
  TFieldDataLink& DataLink() { return link_; }

 protected:
  // Puts the dataset into edit state for a change the user made. The control
  // keeps the user's value while the dataset re-shows the record.
  bool BeginUserEdit() {
    starting_edit_ = true;
    bool editing = link_.Edit();
    starting_edit_ = false;
    return editing;
  }
  // True while BeginUserEdit runs: ShowField must leave the control alone.
  bool StartingEdit() const { return starting_edit_; }
  // The user changed the control's value: the dataset goes into edit state
  // and the value waits to be written. When the field cannot be changed the
  // control shows the field's value again and false comes back.
  bool BeginUserChange() {
    if (!BeginUserEdit()) {
      link_.Reset();
      return false;
    }
    link_.Modified();
    return true;
  }

  TFieldDataLink link_;

 private:
  bool starting_edit_ = false;
};

// Writes a control's text into a field: empty text clears a field that is not
// a string field.
void WriteFieldText(TField& field, const std::string& text);

// The text of a field. Leaving the control, Enter, or the record being posted
// writes it; a value the field refuses keeps the focus in the control with its
// text selected. Escape drops what was typed (unless the form has a cancel
// button, which Escape clicks instead).
class TDBEdit : public QLineEdit, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // Writes the pending value now (what leaving the control does).
  void UpdateRecord() { link_.UpdateRecord(); }
  // An edit mask in the original platform's notation (see TEditMask); empty
  // removes it.
  std::string EditMask() const { return edit_mask_text_; }
  void SetEditMask(const std::string& mask);
  // The text as the field would store it (the mask applied).
  std::string FieldValueText() const;
  // Horizontal placement of the text (numbers: right).
  void SetAlignment(TAlignment alignment) { setAlignment(ToQtAlignment(alignment)); }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The text shown for the field: its display text, or the text to edit.
  virtual QString TextOf(const TField& field, bool for_editing) const;

 private:
  void ShowField();
  void ShowBeginning();
  void UpdateReadOnly();
  bool read_only_ = false;
  std::string edit_mask_text_;
  TEditMask edit_mask_;
};

// An edit for numbers: right-aligned, accepts a sign, digits and the locale's
// decimal separator (at most Decimals after it; -1 any), shows the field's
// display text (thousands separators, currency form) when not being edited.
class TDBNumericEdit : public TDBEdit {
  Q_OBJECT

 public:
  explicit TDBNumericEdit(QWidget* parent = nullptr);
  int Decimals() const { return decimals_; }
  void SetDecimals(int decimals);
  bool AllowNegative() const { return allow_negative_; }
  void SetAllowNegative(bool allow);

 private:
  void UpdateValidator();
  int decimals_ = -1;
  bool allow_negative_ = true;
};

class TDBMemo : public QPlainTextEdit, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  std::string Text() const { return toPlainText().toStdString(); }
  // Replaces the text as the user would: the dataset goes into edit state and
  // the text is written back with the record. Returns false (nothing changed)
  // when the field cannot be modified.
  bool SetTextAsUser(const std::string& text);
  void UpdateRecord() { link_.UpdateRecord(); }

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  bool read_only_ = false;
  bool showing_ = false;
};

// A Boolean field, or a text field with two values. A null field (or a text
// that is neither value) shows greyed. A click goes unchecked -> checked ->
// unchecked; with AllowGrayed unchecked -> greyed (null) -> checked ->
// unchecked.
class TDBCheckBox : public QCheckBox, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  // For fields that are not Boolean: the texts that mean checked / unchecked
  // (";" separates several; the first is written).
  std::string ValueChecked = "True";
  std::string ValueUnchecked = "False";
  bool AllowGrayed = false;
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) {
    read_only_ = value;
    link_.SetReadOnly(value);
  }

 protected:
  void nextCheckState() override;

 private:
  void ShowField();
  void UserToggled(bool checked);
  bool read_only_ = false;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// A text field with a list of values: csDropDown lets the user type any text,
// csDropDownList only choose one of the items (a value that is not an item
// shows an empty box).
class TDBComboBox : public QComboBox, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& items);
  std::string Text() const { return currentText().toStdString(); }
  void UpdateRecord() { link_.UpdateRecord(); }
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserChanged();
  bool showing_ = false;
  TComboBoxStyle style_ = csDropDown;
};

// A date picker; a null field shows an empty box. Delete (or Clear()) empties
// the date; the drop-down calendar of an empty box opens on today's month.
class TDBDateEdit : public QDateEdit, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBDateEdit(QWidget* parent = nullptr);
  // Empties the field as the user would (nothing when it cannot be changed).
  void Clear();
  bool IsEmpty() const { return date() == minimumDate(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowField();
  void UserChanged(const QDate& date);
  bool showing_ = false;
};

// Whole numbers with up and down buttons between MinValue and MaxValue; a
// null field shows an empty box, and emptying the box clears the field.
class TDBSpinEdit : public QSpinBox, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr);
  int MinValue() const { return min_value_; }
  int MaxValue() const { return max_value_; }
  void SetRange(int min_value, int max_value);
  int Increment() const { return singleStep(); }
  void SetIncrement(int step) { setSingleStep(step); }
  bool IsEmpty() const { return value() == minimum(); }
  void UpdateRecord() { link_.UpdateRecord(); }

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  QValidator::State validate(QString& text, int& pos) const override;
  int valueFromText(const QString& text) const override;

 private:
  void ShowField();
  void UserChanged();
  bool showing_ = false;
  int min_value_ = 0;
  int max_value_ = 100;
};

// A list of values of a text field; choosing an item writes it.
class TDBListBox : public QListWidget, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBListBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& items);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);

 private:
  void ShowField();
  void UserChose();
  bool showing_ = false;
  bool read_only_ = false;
};

// A group of radio buttons, one per item, in Columns columns. The field holds
// the chosen item's value (Values, else the item's caption without "&"); a
// value of no item leaves every button clear. Unbound (no DataSource), the
// group keeps the choice itself, as a plain radio group.
class TDBRadioGroup : public QGroupBox, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBRadioGroup(QWidget* parent = nullptr);
  std::string Caption() const { return title().toStdString(); }
  void SetCaption(const std::string& caption) { setTitle(QString::fromStdString(caption)); }
  void SetItems(const std::vector<std::string>& items);
  void SetValues(const std::vector<std::string>& values);
  int Columns() const { return columns_; }
  void SetColumns(int columns);
  // The chosen item, -1 for none.
  int ItemIndex() const;
  // Chooses an item as the user would (writes the field).
  void SetItemIndex(int index);
  // The value the field holds, as the group reads it.
  std::string Value() const { return value_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // After the user chose an item.
  std::function<void()> OnChange;

 private:
  void Rebuild();
  void ShowField();
  void UserChose(int index);
  std::string ValueOfItem(int index) const;
  std::vector<std::string> items_;
  std::vector<std::string> values_;
  std::string value_;
  int columns_ = 1;
  bool read_only_ = false;
  bool showing_ = false;
  QButtonGroup* group_ = nullptr;
  QGridLayout* grid_ = nullptr;
};

// Shows the field's display text; never edits.
class TDBText : public QLabel, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBText(QWidget* parent = nullptr);

 private:
  void ShowField();
};

enum TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh,
};

// Buttons that move through, edit and post the dataset of a data source.
class TDBNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  // Only these buttons show, packed side by side in the order of TNavigateBtn.
  void SetVisibleButtons(const std::vector<TNavigateBtn>& buttons);
  // Delete asks "Delete record?" first when set.
  bool ConfirmDelete = true;
  // The buttons' hints (the tooltips), in TNavigateBtn order; empty keeps the built-in one.
  void SetHints(const std::vector<std::string>& hints);

  QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
  // What a click on the button does (also when it is hidden or disabled).
  // Errors propagate; a click on the button itself hands them to the
  // application's handler.
  void BtnClick(TNavigateBtn button);
  // Enables the buttons for the dataset's position and state.
  void UpdateButtons();

  // Runs before a button acts; clearing `proceed` stops the button's own
  // action (a window puts its own confirmation or soft delete behind Delete
  // this way). Runs before the "Delete record?" question.
  std::function<void(TNavigateBtn button, bool& proceed)> BeforeAction;
  // Runs after a button acted.
  std::function<void(TNavigateBtn button)> OnClick;

 private:
  class Link : public TDataLink {
   public:
    explicit Link(TDBNavigator& owner) : owner_(owner) {}

   protected:
    void ActiveChanged() override { owner_.UpdateButtons(); }
    void DataSetChanged() override { owner_.UpdateButtons(); }
    void EditingChanged() override { owner_.UpdateButtons(); }

   private:
    TDBNavigator& owner_;
  };

  Link link_{*this};
  QToolButton* buttons_[nbRefresh + 1] = {};
};

}  // namespace dorvik
