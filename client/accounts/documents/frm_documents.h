// TfrmDocuments: "Documents", the files attached to one owner (a contact, or a project by its
// ProjectID), kept with their contents in the server table Documents so that every user of the
// account can open them on any machine. The opener has the data module list the owner's
// documents (OpenDocumentsOfContact: without their contents), sets ContactNo (a member or the Qt
// property) and shows the window modally.
//
// A document opens from a copy written under its base name into a private folder (0700, the
// file 0600, never executable); programs, scripts and desktop entries are refused with their
// reason, whatever name they were stored under.
#pragma once

#include <string>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmDocuments : public TForm {
  Q_OBJECT
  Q_PROPERTY(QString ContactNo READ ContactNoText WRITE SetContactNoText)

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmDocuments(QWidget* owner = nullptr);
  ~TfrmDocuments() override;

  TDBGrid* grdDocuments = nullptr;  // editable (the description)
  TButton* cmdAttach = nullptr;     // "Attach Doc..."
  TButton* cmdDelete = nullptr;     // "Delete"
  TButton* cmdSave = nullptr;       // "Save"
  TButton* cmdClose = nullptr;      // "Close" (OK)
  TOpenDialog OpenDialog1;
  TDataSource dsDocuments;

  // The owner key: a ContactNo, or a ProjectID.
  std::string ContactNo;

  // Picks a file and attaches it (asking "Synchronise Document ?" outside personal mode).
  void cmdAttachClick();
  // Attaches the file when it exists; a missing file is passed over.
  void AttachFile(const std::string& path, bool synchronise);
  // The current row's document from its stored contents, then the list again on that row.
  void grdDocumentsDblClick();
  void cmdDeleteClick();
  void cmdSaveClick();
  // The buttons for the dataset's state.
  void UpdateButtons();
  // A title click sorts by that column, descending first, then alternating.
  void TitleClick(TColumn& column);

 private:
  QString ContactNoText() const { return QString::fromStdString(ContactNo); }
  void SetContactNoText(const QString& v) { ContactNo = v.toStdString(); }

  TdmDbiSoloDorvik& dm_;
  bool sort_descending_ = false;
};

}  // namespace dorvik
