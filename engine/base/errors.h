#pragma once
// Engine errors inside the engine: the process-wide error context and the routines that record
// an error there and raise EMarlEngineError (the codes and the exception: marl/errors.h).
//
// Every failure inside the engine is reported one way: the failing routine records a code and up to
// seven names in the error context and raises EMarlEngineError, whose constructor reads the context
// back. The same code space carries the navigation statuses (MARL_BOF, MARL_EOF, ...) that cursors
// return as values, and the negated codes that directory operations return.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/include/marl/errors.h"

namespace dorvik::marl {

// The longest name text the context keeps (bytes; a cut never splits a UTF-8 character) and the
// longest formatted message.
inline constexpr size_t kErrorContextTextMax = 255;
inline constexpr size_t kEngineErrorMessageMax = 254;

// Index of each text in the context, as GetErrorContextParam numbers them.
enum ErrorContextParam : int {
  kErrRemoteHost = 0,
  kErrUserName = 1,
  kErrDatabaseName = 2,
  kErrTableName = 3,
  kErrFieldName = 4,
  kErrIndexName = 5,
  kErrMessage = 6,
  kErrOSCode = 7,
  kErrSocketCode = 8,
};

// Records the code with the OS error of the calling thread (errno) and the seven texts (each cut
// to 255 bytes) in the error context and raises EMarlEngineError. Pass "" for unknown names.
[[noreturn]] void RaiseEngineError(uint16_t code, std::string_view remote_host,
                                   std::string_view user_name, std::string_view database_name,
                                   std::string_view table_name, std::string_view field_name,
                                   std::string_view index_name, std::string_view message);
// Shorthand for the common case: a table and its database's name or directory.
[[noreturn]] void RaiseTableError(uint16_t code, std::string_view table_name,
                                  std::string_view database_name = {});

// Builds EMarlEngineError for the code from the context as it is and raises it.
[[noreturn]] void RaiseEngineErrorCode(uint16_t code);

// Context texts 0-6; 7 and 8 the OS and socket codes in decimal; "" otherwise.
std::string GetErrorContextParam(int n);

// Primitives. The context's lock is recursive; hold it from recording to building the exception so
// that two threads' errors never mix.
void EnterErrorContext();
void LeaveErrorContext();
void SetErrorContext(uint16_t code, int32_t os_code, int32_t socket_code,
                     std::string_view remote_host, std::string_view user_name,
                     std::string_view database_name, std::string_view table_name,
                     std::string_view field_name, std::string_view index_name,
                     std::string_view message);
void ClearErrorContext();

// An operating-system error number (errno) as an engine code: ENOENT/ENOTDIR 11010,
// EMFILE/ENFILE 11012, EACCES/EPERM/EROFS/ETXTBSY/EAGAIN/EWOULDBLOCK 11013, EBADF 11014,
// ENOMEM 11016, ENODEV/ENXIO 11023, EXDEV 11025, anything else 11047 (whose message says "The
// name is too long for the table ..." for ENAMETOOLONG instead of showing the number).
uint16_t OSErrorToEngineError(int os_error);

}  // namespace dorvik::marl
