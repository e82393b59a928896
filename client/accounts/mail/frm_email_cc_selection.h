// TfrmEMailCCSelection: "EMail Selection Dialog", picks contacts of the system as CC recipients.
// The search fills the data module's scratch query cdsLiveQuery with contacts that have an
// address (by surname when a text is given); OK replaces the data module's EMailCCList with the
// chosen addresses, Cancel leaves it as it was.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmEMailCCSelection : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmEMailCCSelection(QWidget* owner = nullptr);
  ~TfrmEMailCCSelection() override;

  QLineEdit* txtSearch = nullptr;
  TButton* cmdSearch = nullptr;  // "..."
  TDBGrid* grdContacts = nullptr;
  TButton* cmdAdd = nullptr;         // "Add >>"
  TButton* cmdRemove = nullptr;      // "<< Remove"
  QListWidget* lstSendTo = nullptr;  // "send to", sorted
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsLiveQuery;

  // The statement of a search text (empty: every contact with an address).
  static std::string SearchStatement(const std::string& search_text);
  void cmdSearchClick();
  // The grid's current contact joins the list (unless there); without an address, its message.
  void cmdAddClick();
  void cmdRemoveClick();
  void cmdOKClick();
  std::vector<std::string> ChosenAddresses() const;

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
