// TRemoteCursor: the cursor of a remote session's directory. It holds no files: each operation is
// one request to the server (cursor_remote.cpp), next and prior served from the records the last
// reply fetched ahead. Made by TDataCursor::New for a remote directory; raises what the session
// raises (the server's codes with its texts, MARL_REMOTECOMMLOST, MARL_UNCOMPRESS for a reply
// that breaks its sizes).
#pragma once

#include <cstdint>

#include "engine/storage/data_cursor.h"

namespace dorvik::marl {

class TRemoteCursor final : public TDataCursor {
 public:
  // A closed cursor on the remote directory (not owned; must outlive the cursor).
  explicit TRemoteCursor(TDataDirectory* directory);

  void SetToBegin() override;
  void SetToEnd() override;
  uint16_t GetNextRecord(uint8_t* buffer) override;
  uint16_t GetPriorRecord(uint8_t* buffer) override;
  uint16_t GetCurrentRecord(uint8_t* buffer, bool lock = false) override;
  uint16_t CloneCurrentRecord(uint8_t* buffer) override;
  bool SetToRecordNumber(int32_t n) override;
  // The server's sequence number of the current record (0 when it has none).
  int32_t GetRecordNumber() const override;
  int32_t GetRecordId() const override;
  // The record count of the last cursor state.
  int32_t GetRecordCount() override;
  uint16_t SetToCursor(TDataCursor& other) override;
  void Refresh() override;
};

}  // namespace dorvik::marl
