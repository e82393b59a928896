/*
 * Ties a dataset to a session and a database by name and holds the database while at least one
 * flag bit is set. SetDatabaseFlag does the holding: the first bit opens and attaches the
 * database, clearing the last detaches and closes it. Opening and closing a cursor both go through
 * it.
 */
#include "engine/include/marl/db_dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

TMarlDBDataSet::TMarlDBDataSet(TComponentOwner owner) : owner_(owner) {
  if (TMarlSession* session = Sessions().FindAutoSession(owner)) {
    session_name_ = session->SessionName();
  }
  Sessions().RegisterDataSet(this);
}

TMarlDBDataSet::~TMarlDBDataSet() {
  Destroying();
  // A prepared statement or a running maintenance operation may still hold the database.
  for (int flag = 0; flag < 16; ++flag) {
    if (flags_ & (1u << flag)) {
      try {
        // In a destructor this reaches this class's version, not a derived override, so a derived
        // destructor must release its own statement first.
        SetDatabaseFlag(flag, false);
      } catch (const std::exception& error) {
        HandleDataException(error);
      }
    }
  }
  if (TMarlSessionList* list = SessionsIfAny()) list->UnregisterDataSet(this);
}

bool TMarlDBDataSet::InMemory() const { return SameText(database_name_, "Memory"); }

TMarlSession& TMarlDBDataSet::DBSession() const { return Sessions().GetSession(session_name_); }

void TMarlDBDataSet::SetDatabaseName(std::string_view value) {
  if (value == database_name_) return;
  CheckInactive();
  // An inactive dataset can still hold the old database through a prepared statement's flag.
  if (flags_ != 0) DatabaseError(kSDatabaseOpen);
  database_name_ = value;
  PropertyChanged();
}

void TMarlDBDataSet::SetSessionName(std::string_view value) {
  CheckInactive();
  session_name_ = value;
  PropertyChanged();
}

void TMarlDBDataSet::CloseDataSet() { Close(); }

void TMarlDBDataSet::OpenCursor(bool info_query) {
  SetDatabaseFlag(kCursorOpen, true);
  try {
    TMarlDataSet::OpenCursor(info_query);
  } catch (...) {
    // The framework closes the cursor after a failed open, which clears the flag; a failure
    // before the framework's part leaves it to us.
    if (!IsCursorOpen()) SetDatabaseFlag(kCursorOpen, false);
    throw;
  }
}

void TMarlDBDataSet::CloseCursor() {
  TMarlDataSet::CloseCursor();
  // Must follow the cursor's close, since clearing the last flag closes the database.
  SetDatabaseFlag(kCursorOpen, false);
}

TMarlDatabase* TMarlDBDataSet::OpenDatabase() {
  return DBSession().OpenDatabase(database_name_, owner_);
}

// Moves a database found only in the default session to the dataset's named session.
void TMarlDBDataSet::BindDefaultDatabase() {
  if (database_name_.empty() || session_name_.empty()) return;
  TMarlSession* session = Sessions().FindSession(session_name_);
  if (session == nullptr || session->FindDatabase(database_name_) != nullptr) return;
  TMarlDatabase* database = Sessions().DefaultSession().FindDatabase(database_name_);
  if (database == nullptr) return;
  database->SetSessionName(session->SessionName());
}

void TMarlDBDataSet::SetDatabaseFlag(int flag, bool value) {
  const uint16_t bit = static_cast<uint16_t>(1u << flag);
  if (((flags_ & bit) != 0) == value) return;
  if (value) {
    if (flags_ == 0) {
      BindDefaultDatabase();
      database_ = OpenDatabase();
      database_->AddDataSet(this);
    }
    // Set after opening, so a failed open leaves the flags at 0.
    flags_ |= bit;
    return;
  }
  flags_ &= static_cast<uint16_t>(~bit);
  // Flags 0 and 2 make 5; clearing flag 0 leaves 4 and keeps the database, clearing flag 2 closes
  // it.
  if (flags_ == 0 && database_ != nullptr) {
    TMarlDatabase* database = database_;
    database_ = nullptr;
    database->RemoveDataSet(this);
    database->Session().CloseDatabase(database);
  }
}

}  // namespace dorvik::marl
