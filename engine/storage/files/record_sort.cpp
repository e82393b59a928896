// Sorting the records of a data file in place: result tables of the SQL engine put in order, with
// duplicates removed, groups folded into one row each, or cut to a number of rows.

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/key_bytes.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/data_file_internal.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/formats/field_key.h"

namespace dorvik::marl {

using namespace data_format;
using data_file_internal::Grow;
using data_file_internal::kIoBufferStep;

namespace {

// Upper limit for the bytes of one merge run; with records of 100 bytes, a run holds at most 10485
// of them.
constexpr int64_t kMaxRunBytes = 1048576;

// The rows a sort emits, collected in a buffer and written at the data file's records in order.
class SortOutput {
 public:
  // The capacity is at least one row, so Emit has room even when it is built for an empty input.
  SortOutput(TDataFile& file, std::vector<uint8_t>& buffer, int32_t capacity)
      : file_(file),
        buffer_(buffer),
        record_size_(file.RecordSize()),
        capacity_(std::max<int32_t>(1, capacity)),
        write_offset_(DataStart(file.FieldCount())) {
    Grow(buffer_, static_cast<size_t>(capacity_) * record_size_, kIoBufferStep);
  }

  int32_t Count() const { return count_; }
  // LastRow may be used only while this is true: after Flush the count stays, but the buffer holds
  // no row.
  bool HasRow() const { return count_ > 0 && position_ > 0; }
  uint8_t* LastRow() { return Row(position_ - 1); }

  void Emit(const uint8_t* record) {
    // Every row in the buffer is final by the time a new one comes, so a full buffer can go out.
    if (position_ == capacity_) Flush();
    uint8_t* row = Row(position_);
    std::copy(record, record + record_size_, row);
    ++count_;
    ++position_;
    // Rows are renumbered from 1 as they come out, so the third row emitted carries 3 as both its
    // number and its id, whatever it had before.
    PutI32(row + kRecNumberOrNextFree, count_);
    PutI32(row + kRecId, count_);
  }

  // Gives back the row's number too, so the next row emitted takes its place without a gap. The
  // row must still be in the buffer.
  void TakeBack() {
    --position_;
    --count_;
  }

  void Flush() {
    if (position_ == 0) return;
    const int64_t bytes = int64_t{position_} * record_size_;
    if (file_.Encrypted()) {
      // Scrambles the rows in place. The buffer counts as empty after this write, so they are not
      // read again in that form.
      for (int32_t i = 0; i < position_; ++i) file_.ScrambleRecordBytes(Row(i));
    }
    {
      FileSection section(file_);
      file_.Seek(0, write_offset_);
      file_.Write(buffer_.data(), bytes);
    }
    file_.Table()->MarkWritten();
    write_offset_ += bytes;
    position_ = 0;
  }

 private:
  uint8_t* Row(int32_t i) { return buffer_.data() + int64_t{i} * record_size_; }

  TDataFile& file_;
  std::vector<uint8_t>& buffer_;
  const uint16_t record_size_;
  const int32_t capacity_;
  int64_t write_offset_;
  int32_t count_ = 0;
  int32_t position_ = 0;
};

// Emits or folds each record in sorted order and applies the row limit.
class SortFolder {
 public:
  SortFolder(const TDataFile& file, const TSortRequest& request, SortOutput& output)
      : file_(file), request_(request), output_(output) {}

  // False once the row limit says stop.
  bool Take(TRecord& record) {
    if (request_.Limit == 0) return false;
    // A stored key is never empty, since it ends in four bytes of record id; an empty one
    // therefore marks the first record.
    const bool first = previous_key_.empty();
    // The record id is left out of this comparison, otherwise every record would look like a new
    // key and nothing would be folded.
    const bool new_key =
        first || file_.CompareSortKeys(record.Key(), previous_key_.data(), false) != 0;
    if (request_.Distinct) {
      if (new_key) output_.Emit(record.Data());
    } else if (request_.Group) {
      if (first) {
        request_.Step(true, record.Data(), record.Data());
        output_.Emit(record.Data());
      } else if (new_key) {
        // Must run before the new record is emitted, while LastRow is still the row of the group
        // that ends here.
        request_.Step(true, output_.LastRow(), record.Data());
        CompleteLastGroup();
        output_.Emit(record.Data());
      } else {
        // The first record of a group stands for it in the output; later ones reach Step together
        // with that row and are not emitted themselves.
        request_.Step(false, record.Data(), output_.LastRow());
      }
    } else {
      output_.Emit(record.Data());
    }
    // The key is copied because SortByMerge loads the next record of a run into the same record
    // object.
    previous_key_.assign(record.Key(), record.Key() + record.KeyLength);
    return !LimitReached();
  }

  // Completes the last group (grouping only).
  void Finish() {
    if (request_.Group && output_.HasRow()) CompleteLastGroup();
  }

 private:
  // Finish runs before Filter, so the filter judges the completed row. A rejected row is taken
  // back and no longer counts towards the limit.
  void CompleteLastGroup() {
    if (request_.FinishOn) request_.Finish(output_.LastRow());
    if (request_.FilterOn && !request_.Filter(output_.LastRow())) output_.TakeBack();
  }

  bool LimitReached() {
    // A negative limit means no limit.
    if (request_.Limit < 0 || output_.Count() < request_.Limit) return false;
    if (request_.FilterOn && output_.HasRow()) return request_.Filter(output_.LastRow());
    return true;
  }

  const TDataFile& file_;
  const TSortRequest& request_;
  SortOutput& output_;
  std::vector<uint8_t> previous_key_;
};

// The temporary files of the runs of a merge; closed and removed on every way out.
struct RunFile {
  std::unique_ptr<TFileHandler> file;
  int32_t taken = 0;
  int32_t count = 0;
};

// Copying is disabled because the destructor deletes the files, and two owners would delete the
// same ones.
class RunFiles {
 public:
  RunFiles() = default;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  ~RunFiles() {
    for (RunFile& run : runs) {
      try {
        run.file->Close();
        // A run is listed before its file is created, so the file may be absent here after an
        // early error.
        if (run.file->FileExists()) run.file->DeleteFile();
      } catch (...) {
        // Leaving after an error: the first failure is the one the caller sees.
      }
    }
  }
  std::vector<RunFile> runs;
};

}  // namespace

void TDataFile::ScrambleRecordBytes(uint8_t* bytes) const { Scramble(bytes, RecordSize()); }

// The key holds, for each sort field, a not-null byte and the value's key image, then four bytes
// of record id. A single field of 4 key bytes gives 1 + 4 + 4 = 9 bytes. This layout must agree
// with the length set in SortRecords and the steps taken in CompareSortKeys.
void TDataFile::BuildSortKey(TRecord& record) const {
  static const uint8_t kZeroValue[256] = {};
  record.SetKeyLength(sort_key_length_);
  uint8_t* key = record.Key();
  const uint8_t* data = record.Data();
  size_t pos = 0;
  for (const TFieldDesc& field : sort_fields_) {
    const uint8_t width = GetKeyDataSize(field);
    uint8_t not_null = 1;
    const uint8_t* value = data + kRecId;
    // An auto-increment field is read from the record id and has no null flag of its own, so the
    // flag stays 1.
    if (!field.IsAutoInc()) {
      not_null = data[field.Offset()];
      value = data + field.Offset() + 1;
    }
    key[pos] = not_null;
    // A null field's value bytes play no part: all nulls compare equal.
    BuildFieldKeyImage(field, not_null ? value : kZeroValue, key + pos, sort_case_insensitive_,
                       field.SortDescending(), LanguageId(), SortId());
    pos += width + 1u;
  }
  OrderedInt32(record.RecordId(), key + pos);
}

// Goes through the fields in order and returns at the first difference. Both keys must come from
// BuildSortKey under the same sort settings, since the field positions are worked out from
// sort_fields_.
int TDataFile::CompareSortKeys(const uint8_t* a, const uint8_t* b, bool with_id) const {
  const uint16_t language = LanguageId();
  size_t pos = 0;
  for (const TFieldDesc& field : sort_fields_) {
    const uint8_t width = GetKeyDataSize(field);
    const bool descending = field.SortDescending();
    int result = 0;
    if (language != 0 && field.Type() == field_type::kString) {
      // The null flag is settled first; the text is compared by locale only when both flags agree.
      result = CompareBytes(a + pos, b + pos, 1, descending);
      if (result == 0) {
        // Text that fills its field has no ending zero, so the length scan is bounded by the field
        // width and by what is left of the key.
        const size_t room = std::min<size_t>(width, sort_key_length_ - pos - 1);
        const char* text_a = reinterpret_cast<const char*>(a + pos + 1);
        const char* text_b = reinterpret_cast<const char*>(b + pos + 1);
        result =
            LocaleCompareStr(language, SortId(), std::string_view(text_a, strnlen(text_a, room)),
                             false, 0, std::string_view(text_b, strnlen(text_b, room)));
        // The locale comparison is not told the direction, so a descending field turns its result
        // round here.
        if (descending) result = -result;
      }
    } else {
      // Without a language, descending fields are already inverted in the key.
      result = CompareBytes(a + pos, b + pos, static_cast<uint16_t>(width + 1),
                            language != 0 && descending);
    }
    if (result != 0) return result;
    pos += width + 1u;
  }
  // Folding stops here and treats the records as equal; sorting goes on to the record id, which
  // settles ties.
  if (!with_id) return 0;
  return CompareBytes(a + pos, b + pos, static_cast<uint16_t>(sort_key_length_ - pos), false);
}

void TDataFile::SortRecords(const TSortRequest& request) {
  // The sort settings live in the file object because BuildSortKey and CompareSortKeys read them
  // there. They are cleared on every way out, exceptions included.
  sort_fields_ = request.Fields;
  sort_case_insensitive_ = request.CaseInsensitive;
  // Starts at four for the record id; each field then adds its width and one byte for the null
  // flag.
  size_t key_length = 4;
  for (const TFieldDesc& field : sort_fields_) key_length += GetKeyDataSize(field) + 1u;
  sort_key_length_ = static_cast<uint16_t>(key_length);
  struct SortStateReset {
    TDataFile* file;
    ~SortStateReset() {
      file->sort_fields_.clear();
      file->sort_key_length_ = 0;
    }
  } reset{this};

  // Also keeps a record size of zero from reaching the division in SortByMerge.
  if (header_.RecordSize() == 0) return;
  // Record numbers start at 1, so three records in memory and a next number of 4 mean the whole
  // file is loaded. Otherwise the records are sorted through temporary files.
  if (static_cast<int64_t>(sorted_.size()) + 1 == header_.NextRecordNo()) {
    SortInMemory(request);
  } else {
    SortByMerge(request);
  }
}

// Cuts the file after the output and counts it, when the output can be shorter than the input.
void TDataFile::CutSortOutput(const TSortRequest& request, int32_t count) {
  // A plain sort without a limit emits every record it takes, so the file keeps its length and
  // count.
  if (!request.Distinct && !request.Group && request.Limit < 0) return;
  {
    FileSection section(*this);
    // The first byte after the kept rows: with 3 rows, the offset of record 4. The empty write
    // there ends the file.
    Seek(0, RecordOffset(count + 1));
    Write(nullptr, 0);
  }
  header_.SetNextRecordNo(count + 1);
  MarkHeaderChanged();
  table_->SetIndexRecordCount(count);
}

void TDataFile::SortInMemory(const TSortRequest& request) {
  struct BufferReset {
    TDataFile* file;
    // The loaded records still have their old order and numbers once the file is rewritten, so
    // they are dropped, also after an error.
    ~BufferReset() { file->ClearBuffers(); }
  } reset{this};
  std::vector<TRecord*> order;
  order.reserve(sorted_.size());
  for (const auto& [number, record] : sorted_) order.push_back(record);
  for (TRecord* record : order) BuildSortKey(*record);
  std::stable_sort(order.begin(), order.end(), [this](const TRecord* a, const TRecord* b) {
    return CompareSortKeys(a->Key(), b->Key(), true) < 0;
  });
  // With room for every record, nothing is written to the data file before the final Flush.
  SortOutput output(*this, write_buffer_, static_cast<int32_t>(order.size()));
  SortFolder folder(*this, request, output);
  for (TRecord* record : order) {
    if (!folder.Take(*record)) break;
  }
  folder.Finish();
  output.Flush();
  CutSortOutput(request, output.Count());
}

// Sorts the file in runs that fit in memory, writes each to a temporary file, then merges the runs
// back over the data file. With 25 records and a run size of 10, the runs hold 10, 10 and 5.
void TDataFile::SortByMerge(const TSortRequest& request) {
  struct BufferRelease {
    TDataFile* file;
    ~BufferRelease() {
      file->read_buffer_.clear();
      file->read_buffer_.shrink_to_fit();
      file->write_buffer_.clear();
      file->write_buffer_.shrink_to_fit();
    }
  } release{this};
  // Changes held in memory must reach the file first, because the runs are read back from it.
  WriteRecords();
  ClearBuffers();
  const uint16_t record_size = header_.RecordSize();
  const int32_t run_size = std::max<int32_t>(
      1, static_cast<int32_t>(std::min<int64_t>(table_->BufferLimits().MaxDataBufferCount,
                                                kMaxRunBytes / record_size)));
  const int32_t total = PhysicalRecordCount();
  const std::string directory = table_->PrivateDirectory();

  RunFiles runs;
  std::vector<std::unique_ptr<TRecord>> records;
  int32_t done = 0;
  while (done < total) {
    const int32_t count = std::min(run_size, total - done);
    const int64_t bytes = int64_t{count} * record_size;
    Grow(read_buffer_, static_cast<size_t>(bytes), kIoBufferStep);
    {
      FileSection section(*this);
      Seek(0, RecordOffset(done + 1));
      Read(read_buffer_.data(), bytes, false);
    }
    // The record objects are reused from run to run; only the first pass has to create them.
    while (records.size() < static_cast<size_t>(count)) {
      records.push_back(std::make_unique<TRecord>(this));
    }
    std::vector<TRecord*> order;
    for (int32_t i = 0; i < count; ++i) {
      TRecord* record = records[static_cast<size_t>(i)].get();
      record->SetRecordSize(record_size);
      record->RecordNo = done + i + 1;
      record->LoadFrom(read_buffer_.data() + int64_t{i} * record_size);
      BuildSortKey(*record);
      order.push_back(record);
    }
    std::stable_sort(order.begin(), order.end(), [this](const TRecord* a, const TRecord* b) {
      return CompareSortKeys(a->Key(), b->Key(), true) < 0;
    });
    Grow(write_buffer_, static_cast<size_t>(bytes), kIoBufferStep);
    for (int32_t i = 0; i < count; ++i) {
      order[static_cast<size_t>(i)]->StoreTo(write_buffer_.data() + int64_t{i} * record_size);
    }
    RunFile run;
    run.file = std::make_unique<TFileHandler>();
    run.file->InMemory = InMemory;
    run.file->Exclusive = true;
    run.file->Temporary = true;
    run.file->FileName = UniqueFileName(directory, ".TMP", InMemory);
    run.count = count;
    // Listed before CreateFile, so that RunFiles cleans up even if creating or writing the file
    // fails.
    runs.runs.push_back(std::move(run));
    TFileHandler& file = *runs.runs.back().file;
    file.CreateFile();
    file.Seek(0, 0);
    file.Write(write_buffer_.data(), bytes);
    done += count;
  }
  records.clear();

  // One head record per run; the smallest key comes out first.
  std::vector<std::unique_ptr<TRecord>> heads;
  // Reads a single record, so the merge keeps only one record per run in memory. The key is built
  // again because the run files store records without their keys.
  auto load_next = [&](size_t index, TRecord& record) {
    RunFile& run = runs.runs[index];
    TFileHandler& file = *run.file;
    Grow(read_buffer_, record_size, kIoBufferStep);
    file.Seek(0, int64_t{run.taken} * record_size);
    file.Read(read_buffer_.data(), record_size, false);
    ++run.taken;
    record.RecordNo = run.taken;
    record.LoadFrom(read_buffer_.data());
    record.RunIndex = static_cast<int32_t>(index);
    BuildSortKey(record);
  };
  // A priority_queue puts its largest element on top, so the comparison is reversed to bring out
  // the smallest key.
  auto greater = [this](const TRecord* a, const TRecord* b) {
    return CompareSortKeys(a->Key(), b->Key(), true) > 0;
  };
  std::priority_queue<TRecord*, std::vector<TRecord*>, decltype(greater)> queue(greater);
  // Each run has at least one record, so loading its first needs no check.
  for (size_t i = 0; i < runs.runs.size(); ++i) {
    heads.push_back(std::make_unique<TRecord>(this));
    load_next(i, *heads.back());
    queue.push(heads.back().get());
  }

  // Output rows need a buffer of their own, since load_next overwrites read_buffer_ while they
  // wait to be written.
  std::vector<uint8_t> output_buffer;
  // Flushes during the merge overwrite the data file from its first record on; by now the run
  // files hold all of its input.
  SortOutput output(*this, output_buffer, run_size);
  SortFolder folder(*this, request, output);
  while (!queue.empty()) {
    TRecord* record = queue.top();
    queue.pop();
    if (!folder.Take(*record)) break;
    const size_t index = static_cast<size_t>(record->RunIndex);
    if (runs.runs[index].taken < runs.runs[index].count) {
      // The record is changed only after it has left the queue; a new key on a queued record would
      // break the queue's order. A run with nothing left is simply not queued again.
      load_next(index, *record);
      queue.push(record);
    }
  }
  folder.Finish();
  output.Flush();
  CutSortOutput(request, output.Count());
}

}  // namespace dorvik::marl
