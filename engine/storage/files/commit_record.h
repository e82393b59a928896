#pragma once
// Commits over several tables. Each table's part of such a commit goes into that table's redo
// journal (redo_journal.h) as one record tagged with the commit's id, and every part is synced
// there; only then is the commit's marker written and synced: a small file "<id>.CMT" beside the
// journals, naming the tables. The parts go into the table files after that. Replaying a journal
// (an open after a crash, in this process or another, a checkpoint, a read-only open's check)
// counts a tagged record only when the marker of its commit is there and whole: a crash before
// the marker leaves every part absent, one after it every part whole.
//
// The rules that make this hold:
// - A marker is made only after every tagged record of its commit is synced in its journal, and
//   the folder is synced after the marker (so that the marker's name lasts too).
// - A tagged record without its marker is absent together with everything after it in its
//   journal. Nothing follows it there: the table's write lock stays held from the record to the
//   marker, and a writer that fails to make the marker cuts its records off again.
// - A marker goes only when no journal in its folder holds a record of its commit; a journal
//   lets a record go only once the table files hold its bytes durably (a checkpoint syncs them).
//   A renamed table takes its journal along, and the folder is listed twice around the search,
//   so a journal renamed meanwhile keeps its commits' markers; a journal moved to another folder
//   takes copies of its commits' markers there (CarryCommitMarkers).
//
// Marker layout (integers little-endian): "MCM1", commit id (8), table count (4), each table's
// journal file name as length (2) and bytes, CRC-32 of everything before it (4).
//
// Tables in different folders get one marker per folder; the parts are atomic per folder only.
//
// Errors: WriteCommitMarker raises EMarlEngineError MARL_WRITEERR with the marker's name (and
// removes what it made); the other calls raise nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/files/redo_journal.h"

namespace dorvik::marl {

// A new commit id: random, never 0.
uint64_t NewCommitId();

// The folder part of a file name, with its trailing "/" (empty for a bare name).
std::string FolderOf(std::string_view path);

// Syncs a folder (with its trailing "/", or empty for the working folder), so that a file made,
// renamed into or removed from it lasts. False when it cannot be opened or synced.
bool SyncFolder(const std::string& folder);

// The name of the marker of `commit` in `folder` (with its trailing "/", or empty).
std::string CommitMarkerPath(std::string_view folder, uint64_t commit);

// Makes the marker of `commit` naming `journals` (their file names) in `folder`, synced, and
// syncs the folder. Raises MARL_WRITEERR (and removes the marker) when any step fails.
void WriteCommitMarker(const std::string& folder, uint64_t commit,
                       const std::vector<std::string>& journals);

// The journal file names a whole marker of `commit` in `folder` names; false when there is no
// marker, or one cut short or damaged.
bool ReadCommitMarker(const std::string& folder, uint64_t commit,
                      std::vector<std::string>* journals = nullptr);

// The check a journal at `journal_path` applies to its records: a record of a commit over
// several tables counts only when that commit's marker is beside the journal.
TJournalRecordCheck CommitRecordCheck(const std::string& journal_path);

// Removes the markers in `folder` whose commits no journal there holds a record of. Quietly
// leaves them when the journals change while it looks (a later call takes them).
void ReleaseCommitMarkers(const std::string& folder);

// Before the journal at `from` moves to `to` in another folder: copies the markers of the
// commits it holds records of into that folder (synced). Raises MARL_WRITEERR.
void CarryCommitMarkers(const std::string& from, const std::string& to);

}  // namespace dorvik::marl
