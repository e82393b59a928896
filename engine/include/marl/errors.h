#pragma once
// The engine's errors as callers see them: the 16-bit codes and EMarlEngineError.
//
// Every refusal of the engine (a missing table, a key violation, a lock conflict, bad SQL or
// filter text, ...) is raised as EMarlEngineError, an EDatabaseError whose message is
// "Marl Engine Error # <code> <message of the code>" and which carries the code and the names
// the engine recorded with it (table, field, index, database, user, remote host). The same code
// space holds the navigation statuses (MARL_BOF, MARL_EOF) that cursors answer with.

#include <cstdint>
#include <exception>
#include <string>

#include "platform/rtl/exceptions.h"

namespace dorvik::marl {

// The code's high byte is its category: 34 position, 35 corruption, 36 input/output, 37 limits,
// 38 integrity, 39 invalid requests, 40 locking, 41 rights, 42 BLOBs and engine state,
// 43 operating system, 44 remote server, 46 SQL, 47 version, 48 index definitions,
// 51 table existence, 58 compression, 62 language drivers.
inline constexpr uint16_t MARL_NONE = 0;
inline constexpr uint16_t MARL_BOF = 8705;
inline constexpr uint16_t MARL_EOF = 8706;
inline constexpr uint16_t MARL_KEYORRECDELETED = 8708;
inline constexpr uint16_t MARL_NOCURRREC = 8709;
inline constexpr uint16_t MARL_RECNOTFOUND = 8710;
inline constexpr uint16_t MARL_ENDOFBLOB = 8711;
inline constexpr uint16_t MARL_HEADERCORRUPT = 8961;
inline constexpr uint16_t MARL_FILECORRUPT = 8962;
inline constexpr uint16_t MARL_MEMOCORRUPT = 8963;
inline constexpr uint16_t MARL_INDEXCORRUPT = 8965;
inline constexpr uint16_t MARL_FOREIGNJOURNAL = 8966;
inline constexpr uint16_t MARL_READERR = 9217;
inline constexpr uint16_t MARL_WRITEERR = 9218;
inline constexpr uint16_t MARL_FILEDELETEFAIL = 9220;
inline constexpr uint16_t MARL_FILENOACCESS = 9221;
inline constexpr uint16_t MARL_RECTOOBIG = 9477;
inline constexpr uint16_t MARL_TABLEFULL = 9479;
inline constexpr uint16_t MARL_INTERNALLIMIT = 9482;
inline constexpr uint16_t MARL_INDEXLIMIT = 9487;
inline constexpr uint16_t MARL_FLDLIMIT = 9492;
inline constexpr uint16_t MARL_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t MARL_BLOBLIMIT = 9498;
inline constexpr uint16_t MARL_KEYVIOL = 9729;
inline constexpr uint16_t MARL_MINVALERR = 9730;
inline constexpr uint16_t MARL_MAXVALERR = 9731;
inline constexpr uint16_t MARL_REQDERR = 9732;
inline constexpr uint16_t MARL_OUTOFRANGE = 9985;
inline constexpr uint16_t MARL_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t MARL_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t MARL_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t MARL_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t MARL_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t MARL_INVALIDPASSWORD = 10015;
inline constexpr uint16_t MARL_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t MARL_INVALIDIDXDESC = 10023;
inline constexpr uint16_t MARL_INVALIDKEY = 10026;
inline constexpr uint16_t MARL_INDEXEXISTS = 10027;
inline constexpr uint16_t MARL_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t MARL_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t MARL_TABLEOPEN = 10031;
inline constexpr uint16_t MARL_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t MARL_NOSUCHFILTER = 10050;
inline constexpr uint16_t MARL_INVALIDFILTER = 10051;
inline constexpr uint16_t MARL_INVALIDINDEXDELETE = 10055;
inline constexpr uint16_t MARL_LOCKED = 10241;
inline constexpr uint16_t MARL_UNLOCKFAILED = 10242;
inline constexpr uint16_t MARL_LOCKTIMEOUT = 10249;
inline constexpr uint16_t MARL_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t MARL_RECLOCKFAILED = 10258;
inline constexpr uint16_t MARL_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t MARL_NOTABLOB = 10753;
inline constexpr uint16_t MARL_NOTINITIALIZED = 10758;
inline constexpr uint16_t MARL_OSENOENT = 11010;
inline constexpr uint16_t MARL_OSEMFILE = 11012;
inline constexpr uint16_t MARL_OSEACCES = 11013;
inline constexpr uint16_t MARL_OSEBADF = 11014;
inline constexpr uint16_t MARL_OSENOMEM = 11016;
inline constexpr uint16_t MARL_OSEINVMEM = 11017;
inline constexpr uint16_t MARL_OSENODEV = 11023;
inline constexpr uint16_t MARL_OSENOTSAM = 11025;
inline constexpr uint16_t MARL_OSUNKNOWN = 11047;
inline constexpr uint16_t MARL_REMOTECOMMLOST = 11276;
inline constexpr uint16_t MARL_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t MARL_REMOTECONNECT = 11280;
inline constexpr uint16_t MARL_REMOTENOLOGIN = 11281;
inline constexpr uint16_t MARL_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t MARL_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t MARL_REMOTECALLBACK = 11284;
inline constexpr uint16_t MARL_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t MARL_REMOTEVERSION = 11286;
inline constexpr uint16_t MARL_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t MARL_REMOTENOTAUTH = 11288;
inline constexpr uint16_t MARL_REMOTENOTADMIN = 11289;
inline constexpr uint16_t MARL_REMOTEINVUSER = 11290;
inline constexpr uint16_t MARL_REMOTENOUSER = 11291;
inline constexpr uint16_t MARL_REMOTEDUPUSER = 11292;
inline constexpr uint16_t MARL_REMOTEINVDB = 11293;
inline constexpr uint16_t MARL_REMOTENODB = 11294;
inline constexpr uint16_t MARL_REMOTEDUPDB = 11295;
inline constexpr uint16_t MARL_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t MARL_REMOTENODBUSER = 11297;
inline constexpr uint16_t MARL_REMOTEDUPDBUSER = 11298;
inline constexpr uint16_t MARL_REMOTEINVREQUEST = 11299;
inline constexpr uint16_t MARL_IMPORTERROR = 11300;
inline constexpr uint16_t MARL_EXPORTERROR = 11301;
inline constexpr uint16_t MARL_SQLPARSE = 11949;
inline constexpr uint16_t MARL_OLDVERSION = 12035;
inline constexpr uint16_t MARL_SEARCHCOLREQD = 12292;
inline constexpr uint16_t MARL_TABLEEXISTS = 13060;
inline constexpr uint16_t MARL_COMPRESS = 15001;
inline constexpr uint16_t MARL_UNCOMPRESS = 15002;
inline constexpr uint16_t MARL_CANNOTLOADLDDRV = 15878;

// The engine's exception. Built from the current error context (read, not cleared) for its code;
// its message is "Marl Engine Error # <code> <message of the code>".
class EMarlEngineError : public EDatabaseError {
 public:
  explicit EMarlEngineError(uint16_t code);
  const char* ClassName() const override { return "EMarlEngineError"; }

  uint16_t ErrorCode = 0;
  int32_t OSErrorCode = 0;
  int32_t SocketErrorCode = 0;
  std::string ErrorRemoteHost;
  std::string ErrorUserName;
  std::string ErrorDatabaseName;
  std::string ErrorTableName;
  std::string ErrorFieldName;
  std::string ErrorIndexName;
  std::string ErrorMessage;
};

// The message of the code formatted with the names of the last recorded error, at most 254
// bytes; "An unknown error occurred" for 0, 11284 and codes not in the table.
std::string EngineErrorMessage(uint16_t code);
// The code's name ("MARL_KEYVIOL"), "" for a code not in the table.
std::string EngineErrorName(uint16_t code);
// The code of the last engine error recorded in the process.
uint16_t LastErrorCode();
// The code of an EMarlEngineError; MARL_OSUNKNOWN for any other exception.
uint16_t EngineErrorCode(const std::exception& error);

}  // namespace dorvik::marl
