#pragma once
// TMarlDBDataSet: a TMarlDataSet that names its database (a TMarlDatabase of the session named
// SessionName, a directory path that gets a temporary database, or "Memory") instead of holding
// an engine directory. It holds the database only while one of its usage flags is set (cursor
// open, statement prepared, maintenance running, definitions being read), so a database opens
// with its first dataset and may close when the last one lets go.
//
// An unknown SessionName raises "Session name %s is not valid."; a database that cannot be opened
// raises its session's or database's error; in both cases the usage flag stays clear.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/include/marl/database.h"
#include "engine/include/marl/dataset.h"
#include "engine/include/marl/session.h"

namespace dorvik::marl {

class TMarlDBDataSet : public TMarlDataSet {
 public:
  // Usage flags.
  static constexpr int kCursorOpen = 0;
  static constexpr int kStatementPrepared = 1;
  static constexpr int kMaintenance = 3;
  static constexpr int kReadingFieldDefs = 4;
  static constexpr int kReadingIndexDefs = 5;

  // Takes the name of the owner's automatically named session, when there is one.
  explicit TMarlDBDataSet(TComponentOwner owner = nullptr);
  ~TMarlDBDataSet() override;

  TComponentOwner Owner() const { return owner_; }
  const std::string& DatabaseName() const { return database_name_; }
  // An unchanged value does nothing; otherwise requires a closed dataset and no bound database
  // ("Cannot perform this operation on an open database.").
  void SetDatabaseName(std::string_view value);
  const std::string& SessionName() const { return session_name_; }
  // Requires a closed dataset.
  void SetSessionName(std::string_view value);
  // The name is "Memory" (any case): an in-memory table.
  bool InMemory() const;

  // The database bound while any usage flag is set; null otherwise.
  TMarlDatabase* Database() const { return database_; }
  uint16_t DatabaseFlags() const { return flags_; }
  // The session SessionName names (raises when unknown).
  TMarlSession& DBSession() const;

  // Closes the dataset; the database uses it to close all its datasets.
  virtual void CloseDataSet();
  // Setting the first flag binds and opens the database; clearing the last releases it.
  virtual void SetDatabaseFlag(int flag, bool value);

 protected:
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  // Opens DatabaseName through the named session for the dataset's owner.
  TMarlDatabase* OpenDatabase();
  // When the named session lacks the database but the default session has it, that database
  // is bound to the named session.
  void BindDefaultDatabase();
  // Sent after a property change.
  virtual void PropertyChanged() { DataEvent(dePropertyChange, 0); }

 private:
  TComponentOwner owner_;
  uint16_t flags_ = 0;
  TMarlDatabase* database_ = nullptr;
  std::string database_name_;
  std::string session_name_;
};

}  // namespace dorvik::marl
