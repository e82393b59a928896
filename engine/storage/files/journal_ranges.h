#pragma once
// TJournalRanges: the bytes of a table's three files that its journal's records wrote and the
// files do not hold yet, as the records left them.
//
// A commit is its journal record (synced, or without FLUSH appended); the bytes it changes go
// into the table files later, at a checkpoint or when these ranges hold too much, many commits
// at once, each byte once however many commits wrote it. Until then every read of the files
// goes through this index: bytes a record wrote come from here, every other byte from the file.
// Each process (each open table) keeps its own, built from its own commits and from the
// records other processes appended, which it reads under the table's locks before it reads the
// files (TDataTable::CatchUpJournal).
//
// The ranges are what the records wrote, joined where they overlap or one grows at its end: a
// commit's writes of records and pages close together (with the bytes between, which the file
// holds as well), or the changed ranges alone of another process's record. Nothing is read from
// the file to hold them, and a checkpoint writes them as they are, ranges that meet as one
// write.
//
// A record may also set a file's end (a cut or an extension): bytes of the file past the lowest
// end set read as zeros from then on, and the file's length is what the records left it.
//
// Used by one thread at a time, under its table's session.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/storage/files/redo_journal.h"

namespace dorvik::marl {

class TJournalRanges {
 public:
  TJournalRanges() = default;
  TJournalRanges(const TJournalRanges&) = delete;
  TJournalRanges& operator=(const TJournalRanges&) = delete;

  // A record's write.
  void Write(TJournalTarget target, int64_t offset, const uint8_t* bytes, size_t length);
  // A record's end of a file: bytes past `length` are gone, and the file is `length` long.
  void SetEnd(TJournalTarget target, int64_t length);
  // Bytes written into the file itself: the ranges that hold any of them take them too, so that
  // the index never serves older bytes than the file's (past an end a record set, where the
  // file's bytes do not count, they enter as a write).
  void Patch(TJournalTarget target, int64_t offset, const uint8_t* bytes, size_t length);

  // Whether reads of the file must go through the index (it holds bytes or an end of it).
  bool Holds(TJournalTarget target) const { return files_[Slot(target)].held; }
  bool Empty() const { return !files_[0].held && !files_[1].held && !files_[2].held; }
  // A read of `count` bytes at `offset` of which the file gave the first `got`: the buffer is
  // made to hold what the records left there, and the count it holds is returned (less than
  // `count` only where the file as the records leave it ends).
  int64_t Complete(TJournalTarget target, int64_t offset, uint8_t* buffer, int64_t count,
                   int64_t got) const;
  // Copies the `count` bytes at `offset` when one range holds them all, as Complete would leave
  // them, without the file's: true. False, the buffer untouched, otherwise.
  bool TakeWhole(TJournalTarget target, int64_t offset, uint8_t* buffer, int64_t count) const;
  // The file's length as the records leave it, the file itself being `file_size` long.
  int64_t Size(TJournalTarget target, int64_t file_size) const;

  // The bytes the ranges hold.
  size_t MemoryBytes() const { return bytes_; }

  // What a checkpoint writes into one file, in order: the cut first (where a record cut it,
  // else -1), then every range (ForEachRange), then the length the file must have (-1: as the
  // writes leave it).
  struct TFilePlan {
    int64_t cut_first = -1;
    int64_t final_length = -1;
  };
  TFilePlan Plan(TJournalTarget target) const;
  // Visits the ranges of the file (itself `file_size` long) in ascending order, each with its
  // bytes up to where the file ends as the records leave it; ranges that meet come as one.
  void ForEachRange(
      TJournalTarget target, int64_t file_size,
      const std::function<void(int64_t offset, const uint8_t* bytes, size_t length)>& visit) const;

  // Forgets every range (the files hold them now, or the journal is to be read again).
  void Clear();

 private:
  struct TFile {
    // Ranges by where they start; they do not overlap (they may meet).
    std::map<int64_t, std::vector<uint8_t>> ranges;
    bool held = false;
    // The highest end a write reached.
    int64_t written_end = 0;
    // A record set the file's end: the lowest end set (file bytes past it read as zeros), and
    // the length the records leave.
    bool end_set = false;
    int64_t lowest_end = 0;
    int64_t length = 0;
  };
  static size_t Slot(TJournalTarget target) { return size_t(target) - 1; }
  // The most bytes ForEachRange gathers from ranges that meet into one write.
  static constexpr size_t kJoinedWrite = size_t{1} << 20;

  TFile files_[3];
  size_t bytes_ = 0;
};

}  // namespace dorvik::marl
