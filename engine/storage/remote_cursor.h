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
  // Closes while still a remote cursor (the close's own calls take the remote forms); never
  // raises.
  ~TRemoteCursor() override;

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

  void AppendRecord(const uint8_t* buffer, bool reposition) override;
  void ModifyRecord(const uint8_t* buffer, bool unlock, bool reposition) override;
  void CancelRecord() override;
  void DeleteRecord(const uint8_t* buffer, bool reposition) override;
  bool WriteLock() override;
  void WriteUnlock() override;
  // The open BLOBs of a remote cursor are the server's, unless this side holds them (a server
  // from 31100 on): reads, writes, truncation and sizes then need no request.
  uint16_t OpenBlob(int field, uint8_t* record, bool no_server_request, int32_t& size,
                    bool free_after_post, bool table_numbering, uint8_t mode) override;
  uint16_t GetBlob(int field, uint8_t* record, bool table_numbering, int32_t& count, int32_t length,
                   void* buffer, int32_t offset) override;
  uint16_t PutBlob(int field, uint8_t* record, bool table_numbering, int32_t offset, int32_t length,
                   const void* data) override;
  uint16_t TruncateBlob(int field, uint8_t* record, bool table_numbering,
                        int32_t new_size) override;
  uint16_t GetBlobSize(int field, uint8_t* record, bool table_numbering, int32_t& size) override;
  uint16_t FreeBlob(int field, uint8_t* record, bool table_numbering,
                    bool local_only = false) override;
  void FreeAllBlobs(bool all, bool local_only = false) override;
};

}  // namespace dorvik::marl
