/*
 * Reads and writes one BLOB field of a record buffer by passing each call to the cursor with the
 * stream's own position. The constructor checks the mode, opens the engine BLOB and sets opened_;
 * without that flag the other methods do nothing and report 0. Writing or truncating sets
 * modified_, which decides in the destructor whether the BLOB is freed or left in the record for
 * the post. ReadWholeBlob works without a stream and opens, reads and frees the BLOB in one call.
 */
#include "engine/components/marl_blob_stream.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/base/errors.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"

namespace dorvik::marl {

namespace {

constexpr uint8_t kOpenRead = 1;
constexpr uint8_t kOpenReadWrite = 2;

bool BlobIsNull(TDataCursor& cursor, const uint8_t* record, int field_no) {
  bool is_null = true;
  // The null destination asks for the null flag alone, so no value is copied.
  cursor.GetField(field_no, record, is_null, nullptr);
  return is_null;
}

}  // namespace

bool BlobModified(const TField& field) {
  const auto* blob = dynamic_cast<const TBlobField*>(&field);
  return blob != nullptr && blob->Modified();
}

TMarlBlobStream::TMarlBlobStream(TDataCursor& cursor, uint8_t* record, TField& field,
                                 TBlobStreamMode mode, bool editing,
                                 std::function<void()> on_modified, int field_no)
    : cursor_(cursor),
      record_(record),
      field_(field),
      field_no_(field_no != 0 ? field_no : field.FieldNo()),
      on_modified_(std::move(on_modified)) {
  // Both refusals come before the record is touched, so a rejected write mode leaves the BLOB as
  // it was.
  if (mode != bmRead) {
    if (field.ReadOnly()) DatabaseErrorFmt(kSFieldReadOnly, {field.DisplayName()});
    if (!editing) DatabaseError(kSNotEditing);
  }
  if (record_ == nullptr) return;
  // An empty BLOB read opens nothing.
  if (mode == bmRead && !BlobModified(field) && BlobIsNull(cursor_, record_, field_no_)) return;
  int32_t size = 0;
  uint16_t status = cursor_.OpenBlob(field_no_, record_, false, size, false, false,
                                     mode == bmRead ? kOpenRead : kOpenReadWrite);
  if (status == MARL_KEYORRECDELETED) {
    // Changed by another user since it was read: once more on the fresh record.
    cursor_.CheckFieldError(cursor_.GetCurrentRecord(record_, false), field.FieldName());
    status = cursor_.OpenBlob(field_no_, record_, false, size, false, false,
                              mode == bmRead ? kOpenRead : kOpenReadWrite);
  }
  // Checks whichever open came last: a record that is still reported changed or deleted after the
  // one re-read raises here.
  cursor_.CheckFieldError(status, field.FieldName());
  opened_ = true;
  // The position is still 0, so this cuts the whole value. It also sets modified_, so a bmWrite
  // stream closed without a single Write still counts as a change.
  if (mode == bmWrite) Truncate();
}

TMarlBlobStream::~TMarlBlobStream() {
  if (!opened_) return;
  try {
    // The field is marked before on_modified_ runs, so the callback already sees BlobModified
    // return true.
    if (modified_) {
      if (auto* blob = dynamic_cast<TBlobField*>(&field_)) blob->SetModified(true);
    } else {
      cursor_.FreeBlob(field_no_, record_, false);
    }
    if (modified_ && on_modified_) on_modified_();
  } catch (...) {
    // A destructor reports nothing; the record's post or cancel meets the same state again.
  }
}

int64_t TMarlBlobStream::Read(void* buffer, int64_t count) {
  if (!opened_ || count <= 0) return 0;
  int32_t read = 0;
  // The engine takes 32-bit lengths, so a larger request is served in part; callers must go by the
  // returned count.
  const int32_t length =
      static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
  const uint16_t status = cursor_.GetBlob(field_no_, record_, false, read, length, buffer,
                                          static_cast<int32_t>(position_));
  // End of BLOB and an offset past it are ordinary ends of reading: the position moves by what was
  // delivered, possibly 0.
  if (status != 0 && status != MARL_ENDOFBLOB && status != MARL_INVALIDBLOBOFFSET) {
    cursor_.CheckFieldError(status, field_.FieldName());
  }
  position_ += read;
  return read;
}

int64_t TMarlBlobStream::Write(const void* buffer, int64_t count) {
  if (!opened_ || count <= 0) return 0;
  const int32_t length =
      static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
  cursor_.CheckFieldError(
      cursor_.PutBlob(field_no_, record_, false, static_cast<int32_t>(position_), length, buffer),
      field_.FieldName());
  // Reached only when the engine took the bytes; a failed write leaves the position and modified_
  // as they were.
  position_ += length;
  modified_ = true;
  return length;
}

int64_t TMarlBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ += offset;
      break;
    case soEnd:
      position_ = Size() + offset;
      break;
  }
  // A position before the start becomes 0: with a size of 100, soEnd and -120 give -20, then 0.
  // There is no upper limit here, so a position past the end is kept.
  if (position_ < 0) position_ = 0;
  return position_;
}

// Cuts the value at the current position, which stays where it is.
void TMarlBlobStream::Truncate() {
  if (!opened_) return;
  cursor_.CheckFieldError(
      cursor_.TruncateBlob(field_no_, record_, false, static_cast<int32_t>(position_)),
      field_.FieldName());
  modified_ = true;
}

int64_t TMarlBlobStream::Size() {
  if (!opened_) return 0;
  int32_t size = 0;
  cursor_.CheckFieldError(cursor_.GetBlobSize(field_no_, record_, false, size), field_.FieldName());
  return size;
}

int64_t ReadWholeBlob(TDataCursor& cursor, uint8_t* record, int field_no,
                      std::vector<uint8_t>& buffer) {
  // A null BLOB returns 0 and leaves the buffer untouched.
  if (record == nullptr || BlobIsNull(cursor, record, field_no)) return 0;
  for (int attempt = 1;; ++attempt) {
    int32_t size = 0;
    const uint16_t status = cursor.OpenBlob(field_no, record, false, size, false, false, kOpenRead);
    // Attempts 1 to 4 re-read the record and try again; on the fifth the same status falls through
    // to CheckError and raises.
    if (status == MARL_KEYORRECDELETED && attempt < kBlobReadAttempts) {
      cursor.CheckError(cursor.GetCurrentRecord(record, false));
      continue;
    }
    cursor.CheckError(status);
    // The buffer only grows, so a reused one may hold older bytes past the end of this value; the
    // returned count is the value's length.
    if (static_cast<int64_t>(buffer.size()) < size) buffer.resize(static_cast<size_t>(size));
    int32_t read = 0;
    const uint16_t read_status =
        size > 0 ? cursor.GetBlob(field_no, record, false, read, size, buffer.data(), 0) : 0;
    // Freed before the read status is checked, so a failed read does not leave the BLOB open in
    // the record.
    cursor.FreeBlob(field_no, record, false);
    if (read_status != 0 && read_status != MARL_ENDOFBLOB) cursor.CheckError(read_status);
    return read;
  }
}

}  // namespace dorvik::marl
