#pragma once
// TMarlBlobStream: a BLOB, memo or graphic field of one record buffer read and written piece by
// piece through the engine's BLOB operations. The engine BLOB opens with the stream; a stream
// that wrote leaves it open in the record buffer until the record is posted or cancelled, and
// tells its owner (on_modified) so that the field counts as changed.
//
// A record changed by another user since it was read is re-read once and the BLOB opened again;
// reading past the end returns fewer bytes. Engine errors raise EMarlEngineError naming the
// field.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/cursors/data_cursor.h"
#include "platform/db/db_types.h"
#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace dorvik::marl {

class TMarlBlobStream : public TStream {
 public:
  // `record` (the dataset's buffer of the current state) and `cursor` outlive the stream.
  // bmWrite empties the BLOB; the write modes require `editing` ("Table is not in edit or insert
  // mode.") and a field that is not read-only ("Field %s cannot be modified.").
  // `field_no` is the cursor's number of the field when it differs from the field's own (0: the
  // same).
  TMarlBlobStream(TDataCursor& cursor, uint8_t* record, TField& field, TBlobStreamMode mode,
                  bool editing, std::function<void()> on_modified, int field_no = 0);
  ~TMarlBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void Truncate() override;
  int64_t Size() override;

 private:
  TDataCursor& cursor_;
  uint8_t* record_;
  TField& field_;
  int field_no_;
  bool opened_ = false;
  bool modified_ = false;
  int64_t position_ = 0;
  std::function<void()> on_modified_;
};

// Whether a stream wrote the BLOB field in the current edit.
bool BlobModified(const TField& field);

// Times the whole-value read re-reads a record that another user changes under it before it
// gives up with MARL_KEYORRECDELETED (a deleted record would otherwise be retried forever).
inline constexpr int kBlobReadAttempts = 5;

// The whole value of BLOB field `field_no` of `record` into `buffer` (resized to fit); returns
// the bytes read. A record changed since it was read is re-read and the read retried, at most
// kBlobReadAttempts times.
int64_t ReadWholeBlob(TDataCursor& cursor, uint8_t* record, int field_no,
                      std::vector<uint8_t>& buffer);

}  // namespace dorvik::marl
