/*
 * Turns engine error codes into exceptions whose text names the table, field, user or server
 * involved. Raising an error stores the code, the system error number and the names in one
 * context, then throws; the exception's constructor copies them out and fills in the message that
 * the code table gives for the code. The context is shared by the whole process, so its lock stays
 * held from storing to copying. A code can also be raised alone, with the context as it stands,
 * and a separate switch maps system error numbers to engine codes.
 */
#include "engine/base/errors.h"

#include <cerrno>
#include <initializer_list>
#include <mutex>

#include "engine/base/text.h"

namespace dorvik::marl {
namespace {

// One row of the error table. The params follow the wording of the text, not the order of the
// context: 9729 names the index before the table, so it lists kErrIndexName and then
// kErrTableName. Rewording a text so that its placeholders change places means reordering its
// params too.
struct CodeEntry {
  uint16_t code;
  const char* name;
  const char* text;                   // nullptr: no message of its own
  // An initializer_list does not own its numbers. They last as long as the row here because each
  // row is written out in the initializer of a static object; a row filled from a local list would
  // be left pointing at numbers that are gone.
  std::initializer_list<int> params;  // context texts that fill the "%s" placeholders in order
};

// The message texts are the system's own, byte for byte.
const CodeEntry kCodes[] = {
    {0, "MARL_NONE", nullptr, {}},
    {8705, "MARL_BOF", "Beginning of table '%s' unexpectedly encountered", {kErrTableName}},
    {8706, "MARL_EOF", "End of table '%s' unexpectedly encountered", {kErrTableName}},
    {8708,
     "MARL_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {kErrTableName}},
    {8709, "MARL_NOCURRREC", "No current record in the table '%s'", {kErrTableName}},
    {8710, "MARL_RECNOTFOUND", "Record not found in the table '%s'", {kErrTableName}},
    {8711,
     "MARL_ENDOFBLOB",
     "End of blob data in the table '%s' reached prematurely",
     {kErrTableName}},
    {8961, "MARL_HEADERCORRUPT", "Header information corrupt in the table '%s'", {kErrTableName}},
    {8962, "MARL_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {kErrTableName}},
    {8963, "MARL_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {kErrTableName}},
    {8965, "MARL_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {kErrTableName}},
    {8966,
     "MARL_FOREIGNJOURNAL",
     "The journal of the table '%s' was written for other files and was not applied; it was kept "
     "as '%s'",
     {kErrTableName, kErrMessage}},
    {9217, "MARL_READERR", "Error reading from the table '%s'", {kErrTableName}},
    {9218, "MARL_WRITEERR", "Error writing to the table '%s'", {kErrTableName}},
    {9220, "MARL_FILEDELETEFAIL", "Cannot delete the table '%s'", {kErrTableName}},
    {9221,
     "MARL_FILENOACCESS",
     "Error accessing header information for the table '%s'",
     {kErrTableName}},
    {9477, "MARL_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {kErrTableName}},
    {9479,
     "MARL_TABLEFULL",
     "The table '%s' is full and cannot contain any more data",
     {kErrTableName}},
    {9482, "MARL_INTERNALLIMIT", "Too many filters defined for the table '%s'", {kErrTableName}},
    {9487,
     "MARL_INDEXLIMIT",
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table "
     "'%s'",
     {kErrTableName}},
    {9492,
     "MARL_FLDLIMIT",
     "Maximum or minimum limits on number of fields, auto-increment field value, or field size "
     "exceeded in the table '%s'",
     {kErrTableName}},
    {9494, "MARL_OPENBLOBLIMIT", "Too many blobs opened in the table '%s'", {kErrTableName}},
    {9498,
     "MARL_BLOBLIMIT",
     "Too many blob fields or invalid blob block size specified for the table '%s'",
     {kErrTableName}},
    {9729,
     "MARL_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {kErrIndexName, kErrTableName}},
    {9730,
     "MARL_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {kErrFieldName, kErrTableName}},
    {9731,
     "MARL_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {kErrFieldName, kErrTableName}},
    {9732,
     "MARL_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {kErrFieldName, kErrTableName}},
    {9985,
     "MARL_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {kErrFieldName, kErrTableName}},
    {9993,
     "MARL_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {kErrTableName}},
    {9998,
     "MARL_INVALIDBLOBOFFSET",
     "Invalid blob offset into the table '%s' specified",
     {kErrTableName}},
    {10000,
     "MARL_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {kErrFieldName, kErrTableName}},
    {10006,
     "MARL_INVALIDVCHKSTRUCT",
     "Invalid default, min or max validity check, or expression specified for the field '%s' in "
     "the table '%s'",
     {kErrFieldName, kErrTableName}},
    {10010,
     "MARL_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {kErrTableName}},
    {10015,
     "MARL_INVALIDPASSWORD",
     "Password provided for the table '%s' is invalid",
     {kErrTableName}},
    {10022,
     "MARL_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {kErrIndexName, kErrTableName}},
    {10023,
     "MARL_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {kErrFieldName, kErrIndexName, kErrTableName}},
    {10026,
     "MARL_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {kErrIndexName, kErrTableName}},
    {10027,
     "MARL_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {kErrIndexName, kErrTableName}},
    {10029, "MARL_INVALIDBLOBLEN", "Invalid blob length in the table '%s'", {kErrTableName}},
    {10030,
     "MARL_INVALIDBLOBHANDLE",
     "Invalid blob handle for the table '%s' specified",
     {kErrTableName}},
    {10031, "MARL_TABLEOPEN", "The table '%s' is already in use", {kErrTableName}},
    {10038,
     "MARL_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {kErrFieldName, kErrTableName}},
    {10050,
     "MARL_NOSUCHFILTER",
     "Invalid filter handle specified for the table '%s'",
     {kErrTableName}},
    {10051,
     "MARL_INVALIDFILTER",
     "Filter error for the table '%s' - %s",
     {kErrTableName, kErrMessage}},
    {10055,
     "MARL_INVALIDINDEXDELETE",
     "The primary index cannot be removed from the table '%s'",
     {kErrTableName}},
    {10241, "MARL_LOCKED", "The table '%s' is already locked by another user", {kErrTableName}},
    {10242,
     "MARL_UNLOCKFAILED",
     "Cannot unlock table or record in the table '%s'",
     {kErrTableName}},
    {10249, "MARL_LOCKTIMEOUT", "General lock failure with the table '%s'", {kErrTableName}},
    {10253, "MARL_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {kErrTableName}},
    {10258,
     "MARL_RECLOCKFAILED",
     "Record in the table '%s' is in use by another user",
     {kErrTableName}},
    {10498,
     "MARL_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {kErrTableName}},
    {10753,
     "MARL_NOTABLOB",
     "Invalid blob field '%s' specified for the table '%s'",
     {kErrFieldName, kErrTableName}},
    {10758, "MARL_NOTINITIALIZED", "The database engine is not initialized", {}},
    {11010, "MARL_OSENOENT", "Table '%s' does not exist", {kErrTableName}},
    {11012,
     "MARL_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {kErrTableName}},
    {11013, "MARL_OSEACCES", "Access denied to table '%s'", {kErrTableName}},
    {11014,
     "MARL_OSEBADF",
     "Invalid operating system file handle for the table '%s'",
     {kErrTableName}},
    {11016,
     "MARL_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {11017, "MARL_OSEINVMEM", "Invalid length for the in-memory table '%s'", {kErrTableName}},
    {11023,
     "MARL_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {kErrTableName}},
    {11025, "MARL_OSENOTSAM", "The table '%s' has been moved", {kErrTableName}},
    {11047,
     "MARL_OSUNKNOWN",
     "An unknown operating system error %s occurred with the table '%s'",
     {kErrOSCode, kErrTableName}},
    {11276,
     "MARL_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {kErrRemoteHost}},
    {11279,
     "MARL_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {kErrMessage, kErrRemoteHost}},
    {11280,
     "MARL_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {kErrRemoteHost}},
    {11281,
     "MARL_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {kErrRemoteHost}},
    {11282,
     "MARL_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "connections has been reached",
     {kErrRemoteHost}},
    {11283,
     "MARL_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {kErrRemoteHost}},
    {11284, "MARL_REMOTECALLBACK", nullptr, {}},
    {11285,
     "MARL_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {kErrRemoteHost}},
    {11286,
     "MARL_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {kErrRemoteHost}},
    {11287,
     "MARL_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {kErrRemoteHost}},
    {11288,
     "MARL_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {kErrUserName, kErrDatabaseName, kErrRemoteHost}},
    {11289,
     "MARL_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {kErrUserName, kErrRemoteHost}},
    {11290, "MARL_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291,
     "MARL_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {kErrUserName, kErrRemoteHost}},
    {11292,
     "MARL_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {kErrUserName, kErrRemoteHost}},
    {11293, "MARL_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294,
     "MARL_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {kErrDatabaseName, kErrRemoteHost}},
    {11295,
     "MARL_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {kErrDatabaseName, kErrRemoteHost}},
    {11296, "MARL_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297,
     "MARL_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {kErrUserName, kErrDatabaseName, kErrRemoteHost}},
    {11298,
     "MARL_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {kErrUserName, kErrDatabaseName, kErrRemoteHost}},
    {11299,
     "MARL_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {kErrRemoteHost}},
    {11300,
     "MARL_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {kErrTableName, kErrMessage}},
    {11301,
     "MARL_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {kErrTableName, kErrMessage}},
    {11949, "MARL_SQLPARSE", "SQL error - %s", {kErrMessage}},
    {12035, "MARL_OLDVERSION", "The table '%s' is not the correct version", {kErrTableName}},
    {12292,
     "MARL_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {kErrFieldName, kErrIndexName, kErrTableName}},
    {13060, "MARL_TABLEEXISTS", "The table '%s' already exists", {kErrTableName}},
    {15001, "MARL_COMPRESS", "Error compressing data", {}},
    {15002, "MARL_UNCOMPRESS", "Error uncompressing data", {}},
    {15878,
     "MARL_CANNOTLOADLDDRV",
     "The language driver for the table '%s' is not available or installed",
     {kErrTableName}},
};

constexpr char kUnknownErrorText[] = "An unknown error occurred";

// 11047 when the operating system refused a file name as too long: the user is told what is wrong
// with the name instead of an error number (the table name comes last, since a long one is cut).
const CodeEntry kNameTooLong = {
    MARL_OSUNKNOWN, "MARL_OSUNKNOWN", "The name is too long for the table '%s'", {kErrTableName}};

// Searches from the top, so the first row with a code wins and a second row under the same number
// would go unseen. Gives nullptr for a code without a row, which both callers test before they use
// the entry.
const CodeEntry* FindCode(uint16_t code) {
  for (const CodeEntry& entry : kCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// The details of the latest error, one set for all threads rather than one for each. The other
// fields are read and written with the lock held, and texts keeps its seven names in the order
// SetErrorContext lists them.
struct ErrorContext {
  // Recursive because the calls nest on one thread: RaiseEngineError holds it while the
  // exception's constructor takes it, which holds it while GetErrorContextParam takes it again. A
  // plain mutex would not allow that.
  std::recursive_mutex lock;
  uint16_t code = 0;
  int32_t os_code = 0;
  int32_t socket_code = 0;
  std::string texts[7];
};

// Made on first use, so an error raised while static objects are still being constructed finds it
// ready. C++ runs the initializer of a local static once, even when two threads arrive together.
ErrorContext& Context() {
  static ErrorContext* context = new ErrorContext;  // lives until exit: raised during shutdown too
  return *context;
}

// Holds the context's lock for a scope; the lock is recursive so the constructor of the exception
// can take it again inside RaiseEngineError.
class ContextGuard {
 public:
  ContextGuard() { EnterErrorContext(); }
  ~ContextGuard() { LeaveErrorContext(); }
  // A copied guard would release the lock a second time, without a matching lock call.
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;
};

}  // namespace

// Takes the lock that covers the whole context. Each call needs its own LeaveErrorContext on the
// same thread, and other threads wait until the outermost one is left. Hold it across several
// reads when they must describe the same error.
void EnterErrorContext() { Context().lock.lock(); }
void LeaveErrorContext() { Context().lock.unlock(); }

// Replaces the whole context in one step: a name passed empty wipes the earlier one, so nothing of
// a previous error shows up in the next message. It only records; the code is not looked up, and
// nothing is raised for it.
void SetErrorContext(uint16_t code, int32_t os_code, int32_t socket_code,
                     std::string_view remote_host, std::string_view user_name,
                     std::string_view database_name, std::string_view table_name,
                     std::string_view field_name, std::string_view index_name,
                     std::string_view message) {
  ContextGuard guard;
  ErrorContext& context = Context();
  context.code = code;
  context.os_code = os_code;
  context.socket_code = socket_code;
  // The positions must agree with the kErr constants, since GetErrorContextParam and the
  // exception's constructor index the stored texts by them. Swapping two names here would put,
  // say, the field where messages expect the index.
  const std::string_view texts[7] = {remote_host, user_name,  database_name, table_name,
                                     field_name,  index_name, message};
  // Cutting before storage bounds the names for the message and for the exception's own fields
  // alike.
  for (int i = 0; i < 7; ++i) context.texts[i] = CutUtf8(texts[i], kErrorContextTextMax);
}

// Puts back the starting state of zeros and empty texts. A caller that already holds the lock
// still holds it afterwards, because the guard gives up only the level it took.
void ClearErrorContext() {
  ContextGuard guard;
  ErrorContext& context = Context();
  context.code = 0;
  context.os_code = 0;
  context.socket_code = 0;
  for (std::string& text : context.texts) text.clear();
}

// Reads one item as text: 0 to 6 pick a stored name, the two numeric codes are converted to
// decimal, and any other number gives an empty string. The result is a copy made while the lock is
// held, so it stays valid when another error replaces the context.
std::string GetErrorContextParam(int n) {
  ContextGuard guard;
  ErrorContext& context = Context();
  if (n >= 0 && n < 7) return context.texts[n];
  if (n == kErrOSCode) return std::to_string(context.os_code);
  if (n == kErrSocketCode) return std::to_string(context.socket_code);
  return std::string();
}

// Reading does not reset the code; it stays until the next SetErrorContext or ClearErrorContext,
// from whichever thread. It is 0 before the first error. RaiseEngineErrorCode does not store its
// code, so this then still gives the earlier one.
uint16_t LastErrorCode() {
  ContextGuard guard;
  return Context().code;
}

// Builds the message from the code's text and the current context, so the same code can read
// differently later. Parameters are fetched one at a time, each under its own lock; hold the
// context lock around the call, as the exception's constructor does, to get them all from one
// error.
std::string EngineErrorMessage(uint16_t code) {
  const CodeEntry* entry = FindCode(code);
  // Covers a code without a row as well as rows that have no text, such as 0 and 11284.
  if (entry == nullptr || entry->text == nullptr) return kUnknownErrorText;
  // Only this code has a second wording. Switching the whole entry changes text and params
  // together: the usual text takes the system error number and the table, the replacement only the
  // table.
  if (code == MARL_OSUNKNOWN) {
    ContextGuard guard;
    if (Context().os_code == ENAMETOOLONG) entry = &kNameTooLong;
  }
  std::string result;
  // Moves on by one with each placeholder filled. With index 'ByName' and table 'Orders', 9729
  // gives "Duplicate key found in the index 'ByName' of the table 'Orders'". The names go straight
  // to the result and are not scanned again, so a "%s" inside a table name stays as it is.
  auto param = entry->params.begin();
  for (const char* p = entry->text; *p != '\0'; ++p) {
    // Looking one character ahead stays within the text, as a '%' at the very end is followed by
    // the zero byte. Any '%' not followed by 's' is copied as it is.
    if (p[0] == '%' && p[1] == 's') {
      // A placeholder beyond the end of params is dropped and leaves nothing in its place.
      if (param != entry->params.end()) result += GetErrorContextParam(*param++);
      // Steps over the 's'; the loop's own increment then passes it.
      ++p;
    } else {
      result += *p;
    }
  }
  // Bounds the finished message, since several names that fit singly can add up to a longer text.
  return CutUtf8(result, kEngineErrorMessageMax);
}

// Gives the symbolic name, or an empty string for a code without a row. The context plays no part.
std::string EngineErrorName(uint16_t code) {
  const CodeEntry* entry = FindCode(code);
  return entry == nullptr ? std::string() : std::string(entry->name);
}

// Finds the engine code in a caught exception, including one of a class derived from
// EMarlEngineError. Any other exception counts as 11047, so a caller gets a code in every case.
uint16_t EngineErrorCode(const std::exception& error) {
  if (const auto* engine_error = dynamic_cast<const EMarlEngineError*>(&error)) {
    return engine_error->ErrorCode;
  }
  return MARL_OSUNKNOWN;
}

// Copies the context into the exception, so that its details survive when the next error
// overwrites the context. ErrorCode comes from the argument, not from the context's stored code,
// and the two can differ when a code is raised alone.
EMarlEngineError::EMarlEngineError(uint16_t code) : EDatabaseError(std::string()) {
  ContextGuard guard;
  ErrorContext& context = Context();
  ErrorCode = code;
  OSErrorCode = context.os_code;
  SocketErrorCode = context.socket_code;
  ErrorRemoteHost = context.texts[kErrRemoteHost];
  ErrorUserName = context.texts[kErrUserName];
  ErrorDatabaseName = context.texts[kErrDatabaseName];
  ErrorTableName = context.texts[kErrTableName];
  ErrorFieldName = context.texts[kErrFieldName];
  ErrorIndexName = context.texts[kErrIndexName];
  ErrorMessage = context.texts[kErrMessage];
  // Still under the guard, so the message is filled from the same context as the fields above. For
  // 11010 and the table 'Orders' it reads "Marl Engine Error # 11010 Table 'Orders' does not
  // exist".
  SetMessage("Marl Engine Error # " + std::to_string(code) + " " + EngineErrorMessage(code));
}

// Throws with whatever the context holds at the moment. Call SetErrorContext first, or
// ClearErrorContext if the message should carry no names from an earlier error.
void RaiseEngineErrorCode(uint16_t code) { throw EMarlEngineError(code); }

// Records the error and throws it; it does not return. After a failed system call, keep errno
// unchanged until this call, building of the argument strings included, because the value found on
// entry becomes the recorded system code.
void RaiseEngineError(uint16_t code, std::string_view remote_host, std::string_view user_name,
                      std::string_view database_name, std::string_view table_name,
                      std::string_view field_name, std::string_view index_name,
                      std::string_view message) {
  // errno first: nothing below may change it before it is recorded. Sockets report through errno
  // on this platform, so the same number is the socket code.
  const int os_code = errno;
  // Held until the throw leaves this function, so no other thread can put its own error into the
  // context between storing the details and copying them.
  ContextGuard guard;
  ClearErrorContext();
  SetErrorContext(code, os_code, os_code, remote_host, user_name, database_name, table_name,
                  field_name, index_name, message);
  // The exception is fully built, copies included, before unwinding runs the guard's destructor
  // and releases the lock.
  RaiseEngineErrorCode(code);
}

// Shorthand for errors that concern a table only; the other names are left empty. The table comes
// first here but after the database in RaiseEngineError, and the compiler would not notice two
// swapped names, as both have the same type.
void RaiseTableError(uint16_t code, std::string_view table_name, std::string_view database_name) {
  RaiseEngineError(code, {}, {}, database_name, table_name, {}, {}, {});
}

// Maps a system error number to the nearest engine code. It takes the number as an argument and
// leaves errno alone, so the result can go straight to RaiseEngineError, which records errno
// itself.
uint16_t OSErrorToEngineError(int os_error) {
  switch (os_error) {
    case ENOENT:
    case ENOTDIR:
      return MARL_OSENOENT;
    case EMFILE:
    case ENFILE:
      return MARL_OSEMFILE;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    // POSIX lets a refused fcntl lock report either EACCES or EAGAIN, so both lead to the same
    // code. On Linux EWOULDBLOCK has the same value as EAGAIN, and a case of its own would not
    // compile.
    case EAGAIN:
      return MARL_OSEACCES;
    case EBADF:
      return MARL_OSEBADF;
    case ENOMEM:
      return MARL_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return MARL_OSENODEV;
    // The system gives this when a rename or link would cross from one file system to another.
    case EXDEV:
      return MARL_OSENOTSAM;
    // Also takes ENAMETOOLONG, which is why EngineErrorMessage looks for that number under 11047.
    // An argument of 0 ends here as well, so test for success before calling.
    default:
      return MARL_OSUNKNOWN;
  }
}

}  // namespace dorvik::marl
