/*
 * Keeps one session's settings in plain members and passes the work that depends on where the data
 * lives to the installed side. The setters for progress, flushing, change detection and locking
 * store a value only when it differs, then notify the side, which may forward it to a server.
 * Passwords take the same route through the side. The side and the LAN flag can be changed only
 * while the session is not connected.
 */
#include "engine/storage/tables/engine_session.h"

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/files/page_budget.h"
#include "engine/storage/tables/database_directory.h"

namespace dorvik::marl {

namespace {

constexpr size_t kTextMax = 255;

// Cuts every byte up to and including the space, so tabs and line breaks go too. The cast to
// unsigned keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and so trim.
std::string Trimmed(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

// Trimmed, with one trailing "/" when not empty, within the text limit.
std::string AsDirectory(std::string_view text) {
  std::string dir = Trimmed(text);
  if (dir.empty()) return dir;
  if (dir.back() != '/') {
    // Leaves room for the slash: a 300-byte path is cut to at most 254 bytes, and the "/" brings
    // it to 255 at most.
    dir = CutUtf8(dir, kTextMax - 1);
    dir += '/';
  }
  return CutUtf8(dir, kTextMax);
}

}  // namespace

// Only the side's address is kept, so a side must outlive the sessions that use it.
TDataSession::TDataSession(bool server_side)
    : server_side_(server_side),
      working_directory_(AsDirectory(dorvik::marl::GetWorkingDirectory())),
      private_directory_(AsDirectory(GetTempDir())),
      side_(&LocalSessionSide()),
      page_budget_(std::make_unique<TPageBudget>()) {}

TDataSession::~TDataSession() {
  // A remote session does not log out its passwords: it disconnects (the link's destructor).
  owned_link_.reset();
  // Freeing a directory rolls back its transaction and closes its tables, which still use this
  // session, so it is done here while the other members, the page budget among them, are alive.
  directories_.reset();
}

void TDataSession::AdoptLink(std::unique_ptr<TSessionLink> link) { owned_link_ = std::move(link); }

// Friendship is not inherited: derived sides reach the private list only through this function.
std::vector<std::string>& TSessionSide::PasswordList(TDataSession& session) {
  return session.passwords_;
}

void TDataSession::ParamsChanged() { side_->ParamsChanged(*this); }

void TDataSession::SetSide(const TSessionSide& side) {
  if (!connection_.Connected) side_ = &side;
}

void TDataSession::SetLanConnection(bool lan) {
  if (!connection_.Connected) lan_ = lan;
}

std::string TDataSession::GetPrivateDirectory() const {
  return private_directory_.empty() ? working_directory_ : private_directory_;
}

void TDataSession::SetPrivateDirectory(std::string_view directory) {
  private_directory_ = directory.empty() ? std::string() : AsDirectory(directory);
}

// The value is stored before the side is told, so the side reads the new one; an equal value tells
// it nothing.
bool TDataSession::SetProgressSteps(uint16_t steps) {
  if (progress_steps_ == steps) return false;
  progress_steps_ = steps;
  ParamsChanged();
  return true;
}

uint16_t TDataSession::GetProgressInterval() const {
  // Integer division: 20 steps give 5, 30 give 3, and more than 100 give 0.
  return progress_steps_ == 0 ? 100 : static_cast<uint16_t>(100 / progress_steps_);
}

bool TDataSession::SetForceBufferFlush(bool value) {
  if (force_buffer_flush_ == value) return false;
  force_buffer_flush_ = value;
  ParamsChanged();
  return true;
}

bool TDataSession::SetStrictChangeDetection(bool value) {
  if (strict_change_detection_ == value) return false;
  strict_change_detection_ = value;
  ParamsChanged();
  return true;
}

bool TDataSession::SetLockRetryCount(uint8_t value) {
  if (lock_retry_count_ == value) return false;
  lock_retry_count_ = value;
  ParamsChanged();
  return true;
}

bool TDataSession::SetLockWaitTime(uint16_t value) {
  if (lock_wait_time_ == value) return false;
  lock_wait_time_ = value;
  ParamsChanged();
  return true;
}

bool TDataSession::SetLockProtocol(TLockProtocol value) {
  if (lock_protocol_ == value) return false;
  // Stored, and reported as changed, whatever the server's version; the default of 30300 is below
  // the limit, so nothing is sent until a newer version is known.
  lock_protocol_ = value;
  // Servers before 30400 know no lock protocol: nothing to tell them.
  if (connection_.ServerVersion >= 30400) ParamsChanged();
  return true;
}

void TDataSession::AddPassword(std::string_view password) { side_->AddPassword(*this, password); }

void TDataSession::RemovePassword(std::string_view password) {
  side_->RemovePassword(*this, password);
}

void TDataSession::RemoveAllPasswords() { side_->RemoveAllPasswords(*this); }

// Searches the session's own list without asking the side.
bool TDataSession::HasPassword(std::string_view password) const {
  return std::find(passwords_.begin(), passwords_.end(), password) != passwords_.end();
}

// The remote settings are only stored, with no call to the side.
void TDataSession::SetRemoteHost(std::string_view host) { remote_host_ = CutUtf8(host, kTextMax); }
void TDataSession::SetRemoteAddress(std::string_view address) {
  remote_address_ = CutUtf8(address, kTextMax);
}
void TDataSession::SetRemoteService(std::string_view service) {
  remote_service_ = CutUtf8(service, kTextMax);
}
void TDataSession::SetRemoteUser(std::string_view user) { remote_user_ = CutUtf8(user, kTextMax); }
void TDataSession::SetRemotePassword(std::string_view password) {
  remote_password_ = CutUtf8(password, kTextMax);
}

// Without a hook the name is left as it is, not even cut.
void TDataSession::CallDirectoryHook(std::string& directory) const {
  if (!directory_hook_) return;
  directory_hook_(directory);
  directory = CutUtf8(directory, kTextMax);
}

void TDataSession::CallTransactionHook(TDataDirectory* directory, int statement_kind) const {
  if (transaction_hook_) transaction_hook_(directory, statement_kind);
}

std::string TDataSession::GetServerName() const {
  return remote_host_.empty() ? remote_address_ : remote_host_;
}

}  // namespace dorvik::marl
