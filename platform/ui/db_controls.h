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
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/field_data_link.h"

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

  TFieldDataLink link_;

 private:
  bool starting_edit_ = false;
};

// Writes a control's text into a field: empty text clears a field that is not
// a string field.
void WriteFieldText(TField& field, const std::string& text);

class TDBEdit : public QLineEdit, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // Writes the pending value now (what leaving the control does).
  void UpdateRecord() { link_.UpdateRecord(); }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UpdateReadOnly();
  bool read_only_ = false;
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

class TDBCheckBox : public QCheckBox, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  // For fields that are not Boolean: the texts that mean checked / unchecked.
  std::string ValueChecked = "True";
  std::string ValueUnchecked = "False";
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) {
    read_only_ = value;
    link_.SetReadOnly(value);
  }

 private:
  void ShowField();
  void UserToggled(bool checked);
  bool read_only_ = false;
};

class TDBComboBox : public QComboBox, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& items);
  std::string Text() const { return currentText().toStdString(); }
  void UpdateRecord() { link_.UpdateRecord(); }

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserChanged();
  bool showing_ = false;
};

// A date picker; a null field shows an empty box.
class TDBDateEdit : public QDateEdit, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBDateEdit(QWidget* parent = nullptr);

 private:
  void ShowField();
  void UserChanged(const QDate& date);
  bool showing_ = false;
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
  void SetVisibleButtons(const std::vector<TNavigateBtn>& buttons);
  // Delete asks "Delete record?" first when set.
  bool ConfirmDelete = true;

  QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
  // What a click on the button does (also when it is hidden or disabled).
  void BtnClick(TNavigateBtn button);
  // Enables the buttons for the dataset's position and state.
  void UpdateButtons();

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
