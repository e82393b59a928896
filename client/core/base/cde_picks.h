// What the picker windows of one module hand back to the windows of another. A module opens
// another module's picker through the window registry (CreateFormOfClass) and reads the pick
// through these interfaces, so that no module includes another module's window.
#pragma once

#include <string>

namespace dorvik {

class TRelayClientDataSet;

// The employee search window (TfrmEmpSearch): the employee chosen with OK.
class TEmployeePick {
 public:
  virtual ~TEmployeePick() = default;
  virtual std::string PickedEmployeeName() const = 0;
};

// The single-contact picker (TfrmSelectSingleContact): set before it is shown, read after OK.
class TContactPick {
 public:
  virtual ~TContactPick() = default;
  // An account may be taken without one of its contacts.
  virtual void SetContactOptional(bool optional) = 0;
  // An account is all that is required; the contact may be left empty.
  virtual void SetAccountOnly(bool account_only) = 0;
  // Starts on the account of that name and the contact of that number.
  virtual void SetPreset(const std::string& account_name, const std::string& contact_no) = 0;
  virtual std::string PickedAccountNo() const = 0;
  virtual std::string PickedAccountName() const = 0;
  virtual std::string PickedContactNo() const = 0;
  virtual std::string PickedContactName() const = 0;
};

// The to-do item's details (TfrmToDoPendingDetails): it shows and records the current row of the
// user's own open items (cdsToDo) unless, before it is shown, it is handed the dataset whose
// current row is the item (the account history's cdsPendingHistory, whose item may be assigned
// to someone else).
class TToDoItemDetails {
 public:
  virtual ~TToDoItemDetails() = default;
  virtual void SetItemDataSet(TRelayClientDataSet& item) = 0;
};

}  // namespace dorvik
