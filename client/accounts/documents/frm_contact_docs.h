// The contact's Word documents (cde_contact_docs.h does the work):
//   TfrmContactDocs      "MS Word Documents": a new document for a contact from a template of
//                        ContactDocs/ ("Send To Word"), stored in a new ContactDocs row ("Save &&
//                        Close"); also where templates are designed.
//   TfrmViewContactDocs  "MS Documents": a contact's stored documents, newest first; "Select"
//                        or a double click reopens one merged with today's data.
// Both are modal and freed by their openers; the opener sets the values below (as members or as
// the Qt properties of the same names) before showing.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <functional>
#include <string>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// A template list: filled afresh with the entries of its folder (ContactDocs/ unless given
// another) each time it drops down; the Delete key clears the choice.
class TTemplateComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TTemplateComboBox(QWidget* parent = nullptr);
  // `folder` gives the folder's path (ending in '/') each time the list is filled.
  TTemplateComboBox(std::function<std::string()> folder, QWidget* parent);
  // The regular files and folders of the folder, by name.
  void FillTemplates();
  void showPopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<std::string()> folder_;
};

class TfrmContactDocs : public TForm {
  Q_OBJECT
  Q_PROPERTY(QString ContactNo READ ContactNoText WRITE SetContactNoText)
  Q_PROPERTY(QString AccountNo READ AccountNoText WRITE SetAccountNoText)
  Q_PROPERTY(QString ContactName READ ContactNameText WRITE SetContactNameText)
  Q_PROPERTY(QString AccountName READ AccountNameText WRITE SetAccountNameText)

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmContactDocs(QWidget* owner = nullptr);
  ~TfrmContactDocs() override;

  TTemplateComboBox* cboTemplateFiles = nullptr;  // "MS Word Template Files"
  TDBEdit* txtTitle = nullptr;
  TDBEdit* txtAccountName = nullptr;      // read-only
  TDBEdit* txtContactName = nullptr;      // read-only
  TDBEdit* txtDate = nullptr;             // read-only
  TButton* cmdDesignTemplates = nullptr;  // "Design Word Templates"
  TButton* cmdSendToWord = nullptr;       // "Send To Word"
  TButton* cmdSaveAndClose = nullptr;     // "Save && Close", disabled at start; Cancel
  TButton* cmdCancel = nullptr;           // "Cancel"
  TDataSource dsContactDocs;

  std::string ContactNo, AccountNo, ContactName, AccountName;

  // The chosen template's name; empty when none is chosen.
  std::string TemplateName() const;

  // Showing: a new row of cdsContactDocs for the contact, or the failure message and the
  // window closes.
  void FormShow();
  void cmdSendToWordClick();
  // Keeps the window open (modal result None) when storing failed.
  void cmdSaveAndCloseClick();
  void cmdDesignTemplatesClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  // The checks Send To Word and Save && Close share; false after the failing one's message.
  bool CheckTitleAndTemplate();
  void CancelPendingInsert();

  QString ContactNoText() const { return QString::fromStdString(ContactNo); }
  void SetContactNoText(const QString& v) { ContactNo = v.toStdString(); }
  QString AccountNoText() const { return QString::fromStdString(AccountNo); }
  void SetAccountNoText(const QString& v) { AccountNo = v.toStdString(); }
  QString ContactNameText() const { return QString::fromStdString(ContactName); }
  void SetContactNameText(const QString& v) { ContactName = v.toStdString(); }
  QString AccountNameText() const { return QString::fromStdString(AccountName); }
  void SetAccountNameText(const QString& v) { AccountName = v.toStdString(); }

  TdmDbiSoloDorvik& dm_;
};

class TfrmViewContactDocs : public TForm {
  Q_OBJECT
  Q_PROPERTY(QString ContactNo READ ContactNoText WRITE SetContactNoText)

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmViewContactDocs(QWidget* owner = nullptr);
  ~TfrmViewContactDocs() override;

  TDBGrid* grdContactDocs = nullptr;  // read-only, on cdsLiveQuery
  TButton* cmdSelect = nullptr;       // "Select" (default)
  TButton* cmdClose = nullptr;        // "Close" (cancel)
  TDataSource dsLiveQuery;

  std::string ContactNo;

  // Showing: the layout of Data/DBGrids/ContactDocs.grd and the contact's live documents,
  // newest first (errors swallowed).
  void FormShow();
  // Reopens the current row's document.
  void cmdSelectClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  QString ContactNoText() const { return QString::fromStdString(ContactNo); }
  void SetContactNoText(const QString& v) { ContactNo = v.toStdString(); }

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
