#pragma once
// A table's redo journal: what a commit writes into the table's three files, gathered and
// appended to one file beside the table as one record, synced once, and only then written into
// the table files. A record that a kill or a power loss cut short fails its checksum and counts,
// with everything after it, as never written: the commit is absent, never torn. A journal left
// holding records (a crash after the record and before the table files had all of it) is applied
// again when the table opens next: each record holds whole byte ranges, so applying one twice
// gives the same bytes. The journal is emptied at checkpoints, after the table files are synced
// (and that emptying is synced before another record is appended: an old record must never come
// back to overwrite newer bytes).
//
// Each table has its own journal. A transaction that changed one table is that table's record
// alone. A transaction over several tables is atomic as a whole (commit_record.h): each table's
// part is a record tagged with the commit's id, synced, and the parts count only once the
// commit's marker beside the journals is made and synced, before any table file is written. A
// kill or a power loss during such a commit leaves every part whole or every part absent; replay
// anywhere (an open in any process, a read-only open's check, a checkpoint, an append after
// another process's records) skips a tagged record without its marker, and everything after it.
// Such a commit is always durable once it returns, with or without FLUSH.
//
// A journal is bound to the files it was written for. Its head names what the data file's header
// held when the journal began: the table's identity and the header's change counter. Its records
// are replayed only onto files whose header holds that, or what one of the records wrote there
// since (the records may have reached the files in part): not onto another table's files (a
// journal left beside a copied or restored folder), nor onto this table's files as they were
// before the journal began (a backup put back) or after a later one.
//
// The table files keep their format; the journal is a file of its own, in this layout (integers
// little-endian):
//   head:    "MRJH", the data file's header bytes 0-3 (change counter) and 124-126 (identity) as
//            stored when the journal began (7), CRC-32C of those 7 bytes (4); a journal an
//            earlier version wrote has none and starts with its first record
//   record:  "MRJ2", sequence (8), payload length (4), CRC-32C of sequence, length and payload
//            (4), payload; "MRJ1" records, the same with zlib's CRC-32, are read too
//   payload: entries of file (1: data, 2: index, 3: BLOB), offset (8), length (4), bytes; a
//            record of a commit over several tables starts with an entry of kind 4 whose offset
//            is the commit's id and whose length is 0; an entry of kind 5, 6 or 7 sets the end
//            of file 1, 2 or 3 (kind - 4) at its offset, with length 0 and no bytes (a file
//            cut or extended, in its place among the record's writes)
//
// Errors: file operations that fail raise EMarlEngineError (MARL_READERR, MARL_WRITEERR) with
// the journal's name; a commit too large for one record (over 2 GiB of writes) raises
// MARL_INTERNALLIMIT before anything is written; a damaged record is no error (it ends what the
// journal holds).

#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorvik::marl {

// The little-endian integers (`bytes` long, at most 8) of the journal's and the commit markers'
// layouts: appended to `out`, read from `in`.
namespace journal_bytes {
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes);
uint64_t Get(const uint8_t* in, int bytes);
}  // namespace journal_bytes

enum class TJournalTarget : uint8_t { kData = 1, kIndex = 2, kBlob = 3 };

struct TJournalWrite {
  TJournalTarget Target = TJournalTarget::kData;
  int64_t Offset = 0;
  std::vector<uint8_t> Bytes;
  // Not a write: the file's end is set at Offset (bytes past it go, a longer file reads zeros
  // up to it). Bytes is empty.
  bool SetsEnd = false;
};

struct TJournalRecord {
  uint64_t Sequence = 0;
  std::vector<TJournalWrite> Writes;
  // The commit over several tables this record is one table's part of (0: none).
  uint64_t Commit = 0;
};

// Whether a record counts as written (see TRedoJournal::SetRecordCheck).
using TJournalRecordCheck = std::function<bool(const TJournalRecord&)>;

// The bytes of a data file's header a journal is bound to, as the file stores them: the change
// counter (bytes 0-3) and the table's identity (bytes 124-126).
struct TJournalBinding {
  std::array<uint8_t, 4> Counter{};
  std::array<uint8_t, 3> Identity{};
  bool operator==(const TJournalBinding&) const = default;
};

// The binding of a data file whose first bytes are `header` (`length` of them; missing bytes
// read as zeros).
TJournalBinding BindingOfHeader(const uint8_t* header, size_t length);

// Whether `records`, of a journal whose head is `origin`, were written for files whose data
// header now holds `files`: the files hold the origin, or what the records wrote over it, record
// by record (each byte of the counter and identity as one of the records left it).
bool JournalBindingHolds(const TJournalBinding& origin, const std::vector<TJournalRecord>& records,
                         const TJournalBinding& files);

// The writes of one commit, in the order they are made. A later write over bytes an earlier one
// wrote wins when the record is applied, as it did in the files.
class TJournalBatch {
 public:
  // A write: its bytes are bytes_[From, From + Length).
  struct TSpan {
    TJournalTarget Target;
    int64_t Offset;
    size_t From;
    size_t Length;
    bool SetsEnd;
  };
  // A range of a write that the record holds.
  struct TPart {
    size_t Write;
    size_t From;
    size_t Length;
  };
  // A batch's memory goes on to later batches (redo_journal.cpp).
  TJournalBatch();
  TJournalBatch(const TJournalBatch&) = default;
  TJournalBatch& operator=(const TJournalBatch&) = default;
  TJournalBatch(TJournalBatch&&) = default;
  TJournalBatch& operator=(TJournalBatch&&) = default;
  ~TJournalBatch();
  void Add(TJournalTarget target, int64_t offset, const void* bytes, size_t length);
  // Sets the file's end at `length`, after the writes added so far.
  void AddEnd(TJournalTarget target, int64_t length);
  // Adds the write's `changed` ranges (start within the write, length; ascending, not
  // overlapping): the file holds the rest already. The record holds those ranges; what goes
  // into the file (Writes) holds them too, ranges close together joined with the bytes between
  // (which the file holds as well).
  void AddChanged(TJournalTarget target, int64_t offset, const void* bytes, size_t length,
                  const std::vector<std::pair<size_t, size_t>>& changed);
  bool Empty() const { return writes_.empty(); }
  // Write `index` as it goes into its file, in the batch's own bytes.
  struct TWriteView {
    TJournalTarget Target;
    int64_t Offset;
    const uint8_t* Bytes;
    size_t Length;
    bool SetsEnd;
  };
  size_t WriteCount() const { return writes_.size(); }
  TWriteView Write(size_t index) const;
  // The same writes with bytes of their own (copied when first asked for after a change).
  const std::vector<TJournalWrite>& Writes() const;
  size_t PayloadBytes() const;
  // Copies `length` bytes of write `index` from `from` within it to `out`.
  void ReadWrite(size_t index, size_t from, uint8_t* out, size_t length) const;
  // Past `limit` bytes of writes the batch keeps them in a file of its own in `folder` (no
  // file: in memory whatever their size), holding at most about `limit` bytes in memory: a
  // bulk commit's hundred megabytes are written to the journal and into the table files from
  // there, a piece at a time. The file has no name (nothing of it outlasts the process, nor is
  // anything in it ever replayed) and goes with the batch's bytes (Clear).
  void SpillPast(size_t limit, std::string folder);
  // Whether the batch's bytes went to its file (Write's bytes are then read with ReadWrite).
  bool Spilled() const { return bytes_.Spilled(); }
  // From now on (until Clear) the batch knows which of its writes last wrote each byte, for
  // Complete: a transaction's changes it holds before their commit are read back from it.
  // Ends of files set are not followed (the table drops such a batch, see TDataTable).
  void IndexWrites() { indexed_ = true; }
  bool HoldsWrites(TJournalTarget target) const {
    return indexed_ && !index_[size_t(target) - 1].empty();
  }
  // A read of `count` bytes at `offset` of file `target`, of which the file gave the first
  // `got`: the bytes the batch's writes left there go over them, and the count read is
  // returned, longer where the writes go past the file's end (zeros between).
  int64_t Complete(TJournalTarget target, int64_t offset, uint8_t* buffer, int64_t count,
                   int64_t got) const;
  // Marks the record as one table's part of the commit `commit` over several tables (0: none).
  void SetCommit(uint64_t commit) { commit_ = commit; }
  uint64_t Commit() const { return commit_; }
  void Clear();
  // The record of these writes under `sequence`.
  std::vector<uint8_t> Encode(uint64_t sequence) const;
  // The same record as pieces to write one after another: the record's head, the entries'
  // heads and their short ranges go into `heads` (which must outlive the pieces), long ranges
  // are the batch's own bytes (no copy). Requires: not Spilled.
  std::vector<struct iovec> Pieces(uint64_t sequence, std::vector<uint8_t>* heads) const;
  // The same record as `out` receives it: the payload in pieces of at most about `chunk`
  // bytes (each valid only during the call), then `head`, the record's first bytes, filled
  // in: its checksum is known only once the payload was read. For a Spilled batch.
  void StreamRecord(uint64_t sequence, size_t chunk,
                    const std::function<void(const uint8_t* bytes, size_t length)>& out,
                    std::array<uint8_t, 20>* head) const;

 private:
  // Joins the bytes to the last write when they continue it in the same file; its index.
  // `whole`: the record holds all of the bytes (else the parts added after say which).
  size_t Append(TJournalTarget target, int64_t offset, const uint8_t* bytes, size_t length,
                bool whole);
  // With IndexWrites, a write that falls within bytes an earlier whole write of the batch
  // holds, and that no later write touched, goes over them in place: a transaction spilling
  // the same index pages again and again keeps one copy of each. False when it cannot.
  bool WriteInPlace(TJournalTarget target, int64_t offset, const uint8_t* bytes, size_t length);
  // Adds a part of write `write` to the record (joined to the last part when it continues it).
  void AddPart(size_t write, size_t from, size_t length);

 public:
  // Bytes laid one after another. A large room is memory of its own from the system, asked for
  // in large pages, and grows in place or by moving its pages: a bulk commit's hundred
  // megabytes are neither copied again as the room grows nor touched page by page the first
  // time (redo_journal.cpp says what that costs).
  class TRoom {
   public:
    TRoom() = default;
    TRoom(const TRoom& other) { *this = other; }
    TRoom& operator=(const TRoom& other);
    TRoom(TRoom&& other) noexcept { Swap(other); }
    TRoom& operator=(TRoom&& other) noexcept {
      if (this != &other) {
        Free();
        Swap(other);
      }
      return *this;
    }
    ~TRoom() { Free(); }
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    size_t Capacity() const { return capacity_; }
    // Whether the room is memory of its own from the system (else the heap's).
    bool Mapped() const { return mapped_; }
    // Whether the bytes went to the room's file (MoveToFile): Data then holds those from
    // SpilledBytes on, and Read reads any of them.
    bool Spilled() const { return spill_fd_ >= 0; }
    size_t SpilledBytes() const { return spilled_; }
    // Empties the room; a file it had goes.
    void Clear();
    // The bytes [from, from + length), wherever they are. Raises MARL_READERR when the file
    // does not read.
    void Read(size_t from, uint8_t* out, size_t length) const;
    // Moves the bytes to a file without a name in `folder`: from then on Append keeps in
    // memory only what the capacity holds, and writes it to the file when it is full. Raises
    // MARL_WRITEERR when the file cannot be made or written.
    void MoveToFile(const std::string& folder);
    // Room for at least `capacity` bytes, the bytes held kept.
    void Reserve(size_t capacity);
    void Append(const uint8_t* bytes, size_t length);
    // Writes `length` bytes over those held from `at`. Requires: within the size.
    void Overwrite(size_t at, const uint8_t* bytes, size_t length);
    // Sets the size, the bytes up to the old size kept (new ones undefined). Requires: not
    // Spilled.
    void Resize(size_t size) {
      Reserve(size);
      size_ = size;
    }
    void Free();
    void Swap(TRoom& other) noexcept {
      std::swap(data_, other.data_);
      std::swap(size_, other.size_);
      std::swap(capacity_, other.capacity_);
      std::swap(mapped_, other.mapped_);
      std::swap(spill_fd_, other.spill_fd_);
      std::swap(spilled_, other.spilled_);
    }

   private:
    // Writes the bytes in memory to the file.
    void WriteOut();
    void CloseFile();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool mapped_ = false;
    // The room's file once the bytes went there: it holds [0, spilled_), data_ the rest.
    int spill_fd_ = -1;
    size_t spilled_ = 0;
  };

 private:
  // The writes, each a range of bytes_ (where they lie one after another).
  std::vector<TSpan> writes_;
  std::vector<TPart> parts_;
  TRoom bytes_;
  mutable std::vector<TJournalWrite> view_;
  mutable bool view_stale_ = false;
  size_t spill_limit_ = 0;
  std::string spill_folder_;
  // With IndexWrites, per file: where the bytes of its ranges lie in bytes_, by the range's
  // start. The ranges neither overlap nor are older than a write over them.
  struct TIndexed {
    int64_t End;
    size_t From;
    bool Whole;  // the record holds all of the range's bytes
  };
  bool indexed_ = false;
  // An end of a file was set: a write in place could then come before it.
  bool ends_set_ = false;
  std::array<std::map<int64_t, TIndexed>, 3> index_;
  void IndexWrite(TJournalTarget target, int64_t offset, size_t length, size_t from, bool whole);
  size_t payload_bytes_ = 0;
  uint64_t commit_ = 0;
};

// The intact records at the start of `bytes`, in order; `intact_bytes` (when given) receives how
// many bytes they take, the head's included. Stops at the first record that is cut short, fails
// its checksum or does not follow its predecessor's sequence, and at the first record `check`
// (when given) refuses. `origin` (when given) receives the journal's head; none for a journal
// without one (an earlier version's), and for one whose head is damaged, which holds nothing.
// `last_record_at` (when given) receives where the last intact record begins.
std::vector<TJournalRecord> DecodeJournal(const uint8_t* bytes, size_t length,
                                          size_t* intact_bytes = nullptr,
                                          const TJournalRecordCheck& check = nullptr,
                                          std::optional<TJournalBinding>* origin = nullptr,
                                          size_t* last_record_at = nullptr);

// A journal's head naming `origin`, as it starts the journal.
std::vector<uint8_t> EncodeJournalHead(const TJournalBinding& origin);

// The writes of `records` as each byte's last value, in ranges that do not overlap. Applied
// again over files that already hold them (a checkpoint, an open), the records so never take a
// byte back to an older value, which a process reading the table meanwhile could see. Where the
// records set a file's end, that file's entries start with its end set at the lowest of them and
// end with its last end, when the writes after it leave the file shorter: applied in order, the
// entries give the bytes and the length that applying every record in turn gives.
std::vector<TJournalWrite> MergeJournalRecords(const std::vector<TJournalRecord>& records);

// The intact records of the journal file at `path`, read without writing it (a table on
// read-only media); none when the file is missing. Raises MARL_READERR when it does not read.
// The records of commits over several tables count only when their commit marker is there
// (CommitRecordCheck, commit_record.h). `origin` as DecodeJournal's.
std::vector<TJournalRecord> ReadJournalFile(const std::string& path,
                                            std::optional<TJournalBinding>* origin = nullptr);

// The commits over several tables that the records of the journal file at `path` belong to, read
// from the records' heads alone (checksums unchecked, so a damaged record may add one); none
// when the file is missing or does not read.
std::vector<uint64_t> ReadJournalCommits(const std::string& path);

// The journal file of one table. Opened by the process that writes the table, beside its files;
// the table's write lock orders the processes that append.
class TRedoJournal {
 public:
  // Records of commits over several tables count only when their commit marker is there
  // (CommitRecordCheck, commit_record.h).
  explicit TRedoJournal(std::string path);
  ~TRedoJournal();
  TRedoJournal(const TRedoJournal&) = delete;
  TRedoJournal& operator=(const TRedoJournal&) = delete;

  const std::string& Path() const { return path_; }
  // Where the head of a journal begun by Append comes from: what the table's files hold then
  // (their data header's binding). Without one, Append writes records alone.
  void SetOriginSource(std::function<TJournalBinding()> source) {
    origin_source_ = std::move(source);
  }
  // Called after each change of the journal file (an append's writes, before their sync; a
  // cut): it lets the table's other users know to look at the journal again
  // (TDataTable::NoteJournalChange). What it raises fails the append or the cut as a failed
  // write would.
  void SetAfterChange(std::function<void()> hook) { after_change_ = std::move(hook); }
  // Called before an append's first write and before a cut: a process stopped between the
  // change and the after-change hook leaves what this one set, which must still make the
  // table's users look (TDataTable::ClearCommitMark).
  void SetBeforeChange(std::function<void()> hook) { before_change_ = std::move(hook); }
  // The head ReadRecords last found; none for a journal without one (or an empty one).
  const std::optional<TJournalBinding>& Origin() const { return origin_; }
  // Opens the journal, creating it empty when missing.
  void Open();
  // Opens the journal only when it exists, creating nothing (read-only where it cannot be
  // written): false when there is none. Append and the calls that change the file need Open.
  bool OpenExisting();
  void Close();
  bool Opened() const { return fd_ >= 0; }

  // The first bytes of a record: magic, sequence, length, checksum.
  using LastHeadBytes = std::array<uint8_t, 20>;
  // The largest payload one record may hold.
  static constexpr uint64_t kMaxRecordPayload = uint64_t{1} << 31;

  // Appends the batch as one record after the intact records and syncs it when `sync`; a
  // journal that holds none begins with its head (see SetOriginSource), written with the record.
  // The file keeps zeros past the records (written with a record that reaches past its end), so
  // its length is no measure of what it holds.
  // True when the journal held bytes this object did not write (another process's records, or a
  // cut record, which the new one replaces). A batch over the record limit raises
  // MARL_INTERNALLIMIT and writes nothing.
  // `known`: the caller knows the file holds exactly what this object knows of (it asked News
  // under the lock that orders the appending processes), so the file is not looked at again.
  bool Append(const TJournalBatch& batch, bool sync, bool known = false);
  // Lowers the record limit, so tests reach it without gigabytes.
  void LimitRecordsForTesting(uint64_t payload_bytes) { record_limit_ = payload_bytes; }
  // The intact records the journal holds (a damaged tail is left out, and overwritten by the
  // next Append).
  std::vector<TJournalRecord> ReadRecords();
  // What changed in the journal since this object last read or wrote it, learned without
  // writing it: false when nothing did (one read of its last record's head and what follows).
  // Otherwise `records` are the records appended since, or, with `restarted`, every record it
  // holds (it was emptied, or let go and another made at its name, or never read; a journal let
  // go and not made again is closed, holding none).
  bool News(std::vector<TJournalRecord>* records, bool* restarted);
  // Forgets what was read of the file: the next News or Append reads it whole.
  void Forget() {
    end_ = -1;
    size_ = -1;
    last_head_at_ = -1;
  }
  // Makes every record appended so far durable (records appended without a sync among them).
  void Sync();
  // Empties the journal, syncing the emptying when `sync`. Call only when the table files hold
  // every record's bytes (durably, for records that were synced).
  void Reset(bool sync = true);
  // The bytes of intact records the journal holds, as this object last knew them.
  int64_t Size();
  // The same without reading the file: -1 when this object does not know it.
  int64_t KnownSize() const { return end_; }
  // The journal file's size now, the zeros past the records included; 0 for an empty journal.
  int64_t FileSize();
  // Whether the file holds exactly what this object knows of (no other writer since).
  bool Known();
  // Where the last Append wrote (or was to write) its record; -1 when it failed before that.
  int64_t LastRecordAt() const { return last_record_at_; }
  // Cuts the file to `size` bytes (no sync) and forgets its end: the next use reads it again.
  // Takes back records appended since the journal was `size` bytes long, e.g. a commit over
  // several tables whose marker could not be written.
  void CutTo(int64_t size);
  // Whether records of commits over several tables were read or appended since the last call:
  // once the journal lets them go, their markers may be released (ReleaseCommitMarkers).
  bool TakeCommitsSeen() {
    const bool seen = commits_seen_;
    commits_seen_ = false;
    return seen;
  }

 private:
  void Raise(uint16_t code) const;
  // Finds the end of the intact records (after a crash the file may hold a cut record).
  void FindEnd();
  // Learns the end and the next sequence when the file (`size` long) may hold what this object
  // did not write; whether it did.
  bool CatchUp(int64_t size);
  // The records appended after what this object knows, read into `appended` (when given) with
  // the end and the next sequence learned: 1; 0 when there are none; -1 when the journal must
  // be read whole (emptied or replaced since, or never read).
  int ReadAppended(int64_t size, std::vector<TJournalRecord>* appended);
  // Whether the last record this object knows and the zeros (or nothing) past it are still
  // where it left them, read without asking the file's length.
  bool ProbeUnchanged();
  void NoteCommits(const std::vector<TJournalRecord>& records);
  // Notes the head of the last intact record: `at` (-1: none) and its first bytes.
  void NoteLastRecord(int64_t at, const uint8_t* head);
  // Reads the file (`size` long) from the last record's head on, a little past the end.
  void ReadProbe(int64_t size);
  // The `length` bytes at `at` of what ReadProbe read, reading more as far as needed; null
  // where the file ends first.
  const uint8_t* ProbeBytes(int64_t at, int64_t length, int64_t size);
  // Whether the head of the last record this object knows is still where it was.
  bool LastRecordHeld(int64_t size);
  // Whether a record's head past the end reads as zeros (the room past the records).
  bool ZerosPastEnd(int64_t size);
  // Whether nothing was written past the records this object knows, nor over its last one,
  // in the file now `size` long: no other writer since.
  bool NothingPastEnd(int64_t size);
  // Cuts off what lies past the records when it is not the room's zeros.
  void ClearPastEnd();

  std::string path_;
  TJournalRecordCheck check_;
  std::function<void()> after_change_;
  std::function<void()> before_change_;
  std::function<TJournalBinding()> origin_source_;
  std::optional<TJournalBinding> origin_;
  int fd_ = -1;
  int64_t end_ = -1;            // -1 until known
  int64_t size_ = -1;           // the file's length with the room past end_, as this object left it
  int64_t last_head_at_ = -1;   // where the last intact record begins; -1 for none
  LastHeadBytes last_head_{};   // its first bytes
  std::vector<uint8_t> probe_;  // what ReadProbe read, from probe_from_ on
  int64_t probe_from_ = 0;
  // The last record's head as ReadProbe read it alone (a long record is not read back whole);
  // whether it did.
  LastHeadBytes probe_head_{};
  bool probe_head_read_ = false;
  uint64_t next_sequence_ = 1;
  int64_t last_record_at_ = -1;
  // Where the records appended without a sync begin that have not been started for the disk.
  int64_t writeback_from_ = 0;
  // Opened by Open (not OpenExisting): a journal let go is made again at its name.
  bool creates_ = true;
  // Opened for writing (by Open, or by OpenExisting where the journal could be written).
  bool writable_ = true;
  std::vector<uint8_t> news_probe_;  // what ProbeUnchanged read
  // ReadRecords found bytes other than zeros past the intact records.
  bool dirty_tail_ = false;
  bool commits_seen_ = false;
  uint64_t record_limit_ = kMaxRecordPayload;
};

}  // namespace dorvik::marl
