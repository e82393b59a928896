#include "engine/storage/files/file_handler.h"

#include <cerrno>

#include "engine/storage/engine_errors.h"
#include "engine/storage/engine_globals.h"

namespace dorvik::marl {

TFileHandler::~TFileHandler() {
  if (opened_) Close();
}

void TFileHandler::RaiseFileError(uint16_t code) const {
  RaiseEngineError(code, {}, {}, {}, FileName, {}, {}, {});
}

void TFileHandler::Open() {
  if (opened_) return;
  TFileList& list = FileList();
  TAbstractFile* file = nullptr;
  const int32_t result = list.OpenFile(FileName, InMemory, Exclusive, Temporary, &file, &ReadOnly,
                                       &ReadOnlyAttribute, &parked_);
  if (result < 0) {
    // Whatever keeps a name that is not a file (missing, a directory, an unreadable folder on
    // the way) from opening is reported as a missing file; asked only when the open fails,
    // since every table open comes here. A name too long to look up is reported as such.
    const int open_error = errno;
    if (open_error != ENAMETOOLONG && !list.FileExists(FileName, InMemory)) {
      RaiseFileError(MARL_OSENOENT);
    }
    errno = open_error;
    RaiseFileError(static_cast<uint16_t>(-result));
  }
  file_ = file;
  handle_ = result;
  opened_ = true;
}

void TFileHandler::Close() {
  if (handle_ != 0 && file_ != nullptr) FileList().CloseFile(file_, InMemory, handle_);
  file_ = nullptr;
  handle_ = 0;
  opened_ = false;
  parked_.reset();
}

void TFileHandler::CloseKeepingDescriptor() {
  parked_.reset();
  if (handle_ != 0 && file_ != nullptr) FileList().CloseFile(file_, InMemory, handle_, &parked_);
  file_ = nullptr;
  handle_ = 0;
  opened_ = false;
}

void TFileHandler::CreateFile() {
  parked_.reset();
  TAbstractFile* file = nullptr;
  const int32_t result = FileList().CreateFile(FileName, InMemory, Temporary, &file);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
  file_ = file;
  handle_ = result;
  ReadOnly = false;
  ReadOnlyAttribute = false;
  opened_ = true;
}

void TFileHandler::DeleteFile() {
  parked_.reset();
  const int32_t result = FileList().DeleteFile(FileName, InMemory);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TFileHandler::RenameFile(std::string_view new_name) {
  parked_.reset();
  const int32_t result = FileList().RenameFile(FileName, InMemory, new_name);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
  FileName = std::string(new_name);
}

void TFileHandler::CopyToFile(std::string_view destination, bool compress,
                              const TProgressEvent& progress, int progress_step) {
  if (!opened_) return;
  const int32_t result = FileList().CopyToFile(file_, handle_, progress_step, progress, compress,
                                               destination, InMemory);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TFileHandler::CopyFromFile(std::string_view source, bool compress,
                                const TProgressEvent& progress, int progress_step) {
  if (!opened_) return;
  const int32_t result =
      FileList().CopyFromFile(file_, handle_, progress_step, progress, compress, source, InMemory);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

int64_t TFileHandler::Read(void* buffer, int64_t count, bool allow_short) {
  if (file_ == nullptr) RaiseFileError(MARL_READERR);
  const int64_t moved = file_->Read(handle_, buffer, count);
  if (moved < count && !allow_short) RaiseFileError(MARL_READERR);
  return moved;
}

int64_t TFileHandler::ReadAt(int64_t offset, void* buffer, int64_t count, bool allow_short) {
  if (file_ == nullptr) RaiseFileError(MARL_READERR);
  const int64_t moved = file_->ReadAt(handle_, offset, buffer, count);
  if (moved < count && !allow_short) RaiseFileError(MARL_READERR);
  return moved;
}

int64_t TFileHandler::Write(const void* buffer, int64_t count) {
  if (file_ == nullptr) RaiseFileError(MARL_WRITEERR);
  if (capture_ != nullptr && count >= 0) {
    const int64_t at = file_->Seek(handle_, 1, 0);
    if (count == 0) {
      capture_->AddEnd(capture_target_, at);
    } else {
      capture_->Add(capture_target_, at, buffer, static_cast<size_t>(count));
    }
    file_->Seek(handle_, 0, at + count);
    return count;
  }
  if (before_direct_write_) before_direct_write_();
  unsynced_direct_writes_ = true;
  const int64_t moved = file_->Write(handle_, buffer, count);
  if (moved != count) RaiseFileError(MARL_WRITEERR);
  return moved;
}

void TFileHandler::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (file_ == nullptr) RaiseFileError(MARL_WRITEERR);
  file_->Enter();
  int64_t moved = -1;
  try {
    file_->Seek(handle_, 0, offset);
    moved = file_->Write(handle_, buffer, count);
  } catch (...) {
    file_->Leave();
    throw;
  }
  file_->Leave();
  if (moved != count) RaiseFileError(MARL_WRITEERR);
}

void TFileHandler::SetEndAt(int64_t length) { WriteAt(length, nullptr, 0); }

void TFileHandler::Flush() {
  if (capture_ != nullptr) return;
  if (file_ == nullptr || !file_->Flush()) RaiseFileError(MARL_WRITEERR);
  unsynced_direct_writes_ = false;
}

int64_t TFileHandler::Seek(int origin, int64_t distance) {
  if (file_ == nullptr) return 0;
  return file_->Seek(handle_, origin, distance);
}

int64_t TFileHandler::GetSize() {
  if (file_ == nullptr) return 0;
  file_->Enter();
  const int64_t position = file_->Seek(handle_, 1, 0);
  const int64_t size = file_->Seek(handle_, 2, 0);
  file_->Seek(handle_, 0, position);
  file_->Leave();
  return size;
}

bool TFileHandler::LockRange(bool lock, int64_t offset, int64_t length) {
  if (file_ == nullptr) return false;
  return lock ? file_->LockRange(offset, length) : file_->UnlockRange(offset, length);
}

bool TFileHandler::UnlockByteRun(int64_t offset, int64_t count) {
  if (file_ == nullptr) return false;
  return file_->UnlockByteRun(offset, count);
}

size_t TFileHandler::UnlockByteRuns(const std::vector<std::pair<int64_t, int64_t>>& runs) {
  if (file_ == nullptr) return 0;
  return file_->UnlockByteRuns(runs);
}

bool TFileHandler::LockByteRun(int64_t offset, int64_t count) {
  if (file_ == nullptr) return false;
  return file_->LockByteRun(offset, count);
}

bool TFileHandler::FileExists() { return FileList().FileExists(FileName, InMemory); }

void TFileHandler::Enter() {
  if (file_ != nullptr) file_->Enter();
}

void TFileHandler::Leave() {
  if (file_ != nullptr) file_->Leave();
}

}  // namespace dorvik::marl
