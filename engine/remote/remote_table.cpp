#include "engine/remote/remote_table.h"

namespace dorvik::marl {

TRemoteTable::~TRemoteTable() {
  // Here, while the overrides still answer: the base's destructor would close the files.
  CloseForDestruction();
}

bool TRemoteTable::NoPrimaryKey() const { return Index().GetNoPrimaryKey(); }

void TRemoteTable::ReleaseFiles(bool /*release*/, bool /*keep*/) {
  UnlockRecords(false);
  ClearCursorLocks();
  SetFilesOpen(false);
}

bool TRemoteTable::TakeRecordLock(int32_t record_no) {
  MarkRecordHeld(static_cast<uint32_t>(record_no));
  return false;
}

}  // namespace dorvik::marl
