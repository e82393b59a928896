// TRemoteTable: an open table of a remote database (TRemoteDirectory makes them). Its files are
// the server's, which opens, writes, locks and checks them: here the table only counts its opens,
// keeps which records its cursors hold (the server locked them) and holds the copies of the
// headers the server sent (TRemoteCursor loads them). Every file, lock and buffer step of
// TDataTable is nothing here; nothing is raised by them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

class TRemoteTable final : public TDataTable {
 public:
  explicit TRemoteTable(TDataDirectory* directory) : TDataTable(directory) {}
  // The last close gives up the records held here; nothing is raised.
  ~TRemoteTable() override;

  // The server's word on the table's files, from an open reply (the attribute implies
  // read-only).
  void SetServerReadOnly(bool read_only, bool attribute) { SetReadOnlyState(read_only, attribute); }
  // The server's word, held in the copy of its index header.
  bool NoPrimaryKey() const override;

  void DeleteFiles() override {}
  void RenameFiles(std::string_view /*new_name*/, bool /*backup*/) override {}
  // The server empties its files; `also` is not run.
  void TruncateFiles(const std::function<void()>& /*also*/ = nullptr) override {}
  void CheckFiles() override {}
  void CheckVersions() override {}
  void FlushBuffers(const TFlushOptions& /*options*/) override {}
  void FlushDurably(TFlushOptions /*options*/) override {}
  void DiscardBuffers(bool /*release*/, bool /*reread*/) override {}
  bool CheckForChanges() override { return false; }
  // The server commits; nothing goes through a journal here.
  bool CaptureCommit(bool /*end*/, bool /*flush*/) override { return false; }

 protected:
  void OpenFiles() override { SetFilesOpen(true); }
  void MakeFiles(const TTableStructure& /*structure*/) override {}
  void ReleaseFiles(bool release, bool keep) override;
  bool NoFileLocks() const override { return true; }
  // The server locked the record: it is only marked held.
  bool TakeRecordLock(int32_t record_no) override;
  bool ReleaseRecordLock(int32_t /*record_no*/) override { return true; }
  void WriteBeforeTransaction() override {}
};

}  // namespace dorvik::marl
