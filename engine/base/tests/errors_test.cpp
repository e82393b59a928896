/*
 * Checks how engine errors are raised, worded and remembered. Most tests go through the Raise
 * helper, which lets RaiseEngineError throw and returns the caught exception by value, so one
 * expression yields an object whose text and fields can be compared. The same raise leaves its
 * code and parameters in an error context that outlives the exception and is read back with
 * LastErrorCode and GetErrorContextParam. The operating system code is taken from errno at the
 * moment of raising, so tests that depend on it set errno just before. The last test raises from
 * two threads at once to show that their contexts stay apart.
 */
#include "engine/base/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::marl {
namespace {

// Raises through RaiseEngineError and hands back the exception.
EMarlEngineError Raise(uint16_t code, std::string remote = "", std::string user = "",
                       std::string database = "", std::string table = "", std::string field = "",
                       std::string index = "", std::string message = "") {
  try {
    RaiseEngineError(code, remote, user, database, table, field, index, message);
  } catch (const EMarlEngineError& e) {
    // Returning by value copies the exception, so callers can read its fields after the handler
    // has ended.
    return e;
  }
  // Reached only when nothing was thrown. The failure is recorded here, and an object with code 0
  // is returned because the function must still yield a value.
  ADD_FAILURE() << "RaiseEngineError returned";
  return EMarlEngineError(0);
}

TEST(EngineErrorsTest, MessagesFillTheirPlaceholdersFromTheContext) {
  struct Case {
    uint16_t code;
    std::string remote, user, database, table, field, index, message;
    std::string expected;
  };
  // Each expected text is the fixed prefix, the decimal code and the sentence for that code with
  // its placeholders filled in. MARL_KEYVIOL receives the database "Data" but names only index and
  // table, so a parameter may be recorded without being shown. Codes without a sentence of their
  // own, such as 12345 and 0, end in "An unknown error occurred".
  const Case cases[] = {
      {MARL_KEYVIOL, "", "", "Data", "Customer", "", "ByName", "",
       "Marl Engine Error # 9729 Duplicate key found in the index 'ByName' of the table "
       "'Customer'"},
      {MARL_EOF, "", "", "", "Orders", "", "", "",
       "Marl Engine Error # 8706 End of table 'Orders' unexpectedly encountered"},
      {MARL_INVALIDIDXDESC, "", "", "", "T", "F1", "I1", "",
       "Marl Engine Error # 10023 Invalid field number 'F1' specified in the index 'I1' for the "
       "table "
       "'T'"},
      {MARL_INVALIDFILTER, "", "", "", "Customers", "", "", "x",
       "Marl Engine Error # 10051 Filter error for the table 'Customers' - x"},
      {MARL_REMOTENOTAUTH, "server1", "bob", "Sales", "", "", "", "",
       "Marl Engine Error # 11288 The user 'bob' is not authorized to perform this operation with "
       "the database 'Sales' on the database server at 'server1'"},
      {MARL_REMOTEUNKNOWN, "host", "", "", "", "", "", "boom",
       "Marl Engine Error # 11279 An unknown error ('boom') occurred with the connection to the "
       "database server at 'host', please check the server log"},
      // Host recorded but not shown: the text has no placeholder.
      {MARL_REMOTEINVUSER, "host", "", "", "", "", "", "",
       "Marl Engine Error # 11290 The user name is either invalid or blank"},
      {MARL_NOTINITIALIZED, "", "", "", "T", "", "", "",
       "Marl Engine Error # 10758 The database engine is not initialized"},
      {MARL_SQLPARSE, "", "", "", "", "", "", "Expected FROM",
       "Marl Engine Error # 11949 SQL error - Expected FROM"},
      {MARL_REMOTECALLBACK, "", "", "", "T", "", "", "",
       "Marl Engine Error # 11284 An unknown error occurred"},
      {12345, "", "", "", "T", "", "", "", "Marl Engine Error # 12345 An unknown error occurred"},
      {MARL_NONE, "", "", "", "", "", "", "", "Marl Engine Error # 0 An unknown error occurred"},
  };
  for (const Case& c : cases) {
    EMarlEngineError e =
        Raise(c.code, c.remote, c.user, c.database, c.table, c.field, c.index, c.message);
    EXPECT_EQ(e.Message(), c.expected);
    EXPECT_STREQ(e.what(), c.expected.c_str());
    // The fields are compared with the raw inputs, so a parameter that the sentence leaves out
    // must still arrive in the exception.
    EXPECT_EQ(e.ErrorCode, c.code);
    EXPECT_EQ(e.ErrorRemoteHost, c.remote);
    EXPECT_EQ(e.ErrorUserName, c.user);
    EXPECT_EQ(e.ErrorDatabaseName, c.database);
    EXPECT_EQ(e.ErrorTableName, c.table);
    EXPECT_EQ(e.ErrorFieldName, c.field);
    EXPECT_EQ(e.ErrorIndexName, c.index);
    EXPECT_EQ(e.ErrorMessage, c.message);
    // The context still holds the code after the exception was caught and copied.
    EXPECT_EQ(LastErrorCode(), c.code);
  }
}

TEST(EngineErrorsTest, UnknownOsErrorShowsTheOsCode) {
  // Set directly before the raise, because library calls in between may overwrite errno.
  errno = 1117;
  EMarlEngineError e = Raise(MARL_OSUNKNOWN, "", "", "", "Customer");
  EXPECT_EQ(e.Message(),
            "Marl Engine Error # 11047 An unknown operating system error 1117 occurred with the "
            "table 'Customer'");
  EXPECT_EQ(e.OSErrorCode, 1117);
  // The context hands the code back as decimal text, while the exception carries it as a number.
  EXPECT_EQ(GetErrorContextParam(kErrOSCode), "1117");
}

// A name the operating system refuses as too long is said to be too long, under the same code.
TEST(EngineErrorsTest, NameTooLongSaysSo) {
  errno = ENAMETOOLONG;
  EMarlEngineError e = Raise(MARL_OSUNKNOWN, "", "", "", "Customer");
  // The sentence depends on the operating system code here: 1117 under the same engine code gives
  // the "unknown operating system error" wording with the number instead.
  EXPECT_EQ(e.Message(), "Marl Engine Error # 11047 The name is too long for the table 'Customer'");
  EXPECT_EQ(e.ErrorCode, MARL_OSUNKNOWN);
  EXPECT_EQ(e.OSErrorCode, ENAMETOOLONG);
}

TEST(EngineErrorsTest, NamesAndContextParams) {
  struct NameCase {
    uint16_t code;
    const char* name;
  };
  // Literal numbers stand on the left so that the pairing of number and name is pinned, not just
  // the constant. A code without a name gives an empty string, as 12345 and 1 do.
  const NameCase names[] = {{0, "MARL_NONE"},
                            {9729, "MARL_KEYVIOL"},
                            {8706, "MARL_EOF"},
                            {11284, "MARL_REMOTECALLBACK"},
                            {15878, "MARL_CANNOTLOADLDDRV"},
                            {12345, ""},
                            {1, ""}};
  for (const NameCase& c : names) EXPECT_EQ(EngineErrorName(c.code), c.name) << c.code;

  // A value left in errno by an earlier test would appear in the operating system slot, which is
  // expected to read "0".
  errno = 0;
  Raise(MARL_KEYVIOL, "h", "u", "d", "t", "f", "i", "m");
  // Slots 0 to 6 follow the order of Raise's arguments after the code, and 7 and 8 are numeric
  // slots that read "0" here. An index outside the range, 9 or -1, gives an empty string instead
  // of an error.
  const char* expected[] = {"h", "u", "d", "t", "f", "i", "m", "0", "0", "", ""};
  const int ns[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(GetErrorContextParam(ns[k]), expected[k]) << ns[k];

  // Until this call the table slot still holds "t" from the raise above.
  ClearErrorContext();
  EXPECT_EQ(LastErrorCode(), 0);
  EXPECT_EQ(GetErrorContextParam(kErrTableName), "");
}

TEST(EngineErrorsTest, LongTextsAreCut) {
  // 300 bytes exceed both limits: the stored name is cut to 255 bytes, and the sentence to 254
  // bytes not counting the prefix.
  const std::string long_table(300, 'T');
  EMarlEngineError e = Raise(MARL_KEYVIOL, "", "", "", long_table, "", "ByName");
  EXPECT_EQ(e.ErrorTableName.size(), 255u);
  const std::string prefix = "Marl Engine Error # 9729 ";
  // An ASSERT stops the test here, since the unsigned subtraction below means nothing unless the
  // message really starts with the prefix.
  ASSERT_EQ(e.Message().substr(0, prefix.size()), prefix);
  EXPECT_EQ(e.Message().size() - prefix.size(), 254u);

  // A cut never splits a UTF-8 character: 127 two-byte characters and one more.
  std::string umlauts;
  // 130 characters make 260 bytes. Byte 255 would be the first half of the 128th character, so the
  // cut backs up to 127 * 2 = 254.
  for (int i = 0; i < 130; ++i) umlauts += "\xC3\xA4";
  EMarlEngineError u = Raise(MARL_EOF, "", "", "", umlauts);
  EXPECT_EQ(u.ErrorTableName.size(), 254u);
}

TEST(EngineErrorsTest, EngineErrorCodeOfAnyException) {
  EXPECT_EQ(EngineErrorCode(Raise(MARL_TABLEOPEN, "", "", "", "T")), MARL_TABLEOPEN);
  // Exceptions that carry no engine code, a standard one or a plain EDatabaseError, are reported
  // as MARL_OSUNKNOWN.
  EXPECT_EQ(EngineErrorCode(std::runtime_error("x")), MARL_OSUNKNOWN);
  EXPECT_EQ(EngineErrorCode(EDatabaseError("x")), MARL_OSUNKNOWN);
}

TEST(EngineErrorsTest, RaiseEngineErrorCodeReadsTheContextAsItIs) {
  // The context is filled by hand. The two system codes differ, 5 and 6, so that swapping them
  // would be noticed.
  SetErrorContext(MARL_INVALIDFILTER, 5, 6, "", "", "", "Customers", "", "", "x");
  try {
    RaiseEngineErrorCode(MARL_INVALIDFILTER);
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    // The handler catches the base type, as general database code would. The reference cast throws
    // std::bad_cast if the object is no engine error, so the fields are never read from a wrong
    // type.
    const auto& engine = dynamic_cast<const EMarlEngineError&>(e);
    EXPECT_EQ(engine.ErrorTableName, "Customers");
    EXPECT_EQ(engine.ErrorMessage, "x");
    EXPECT_EQ(engine.OSErrorCode, 5);
    EXPECT_EQ(engine.SocketErrorCode, 6);
    EXPECT_EQ(e.Message(), "Marl Engine Error # 10051 Filter error for the table 'Customers' - x");
  }
}

TEST(EngineErrorsTest, OsErrorsMapOntoEngineCodes) {
  struct Case {
    int os;
    uint16_t engine;
  };
  // Several system codes share one engine code: EACCES, EPERM and EROFS all become MARL_OSEACCES.
  // EEXIST and EIO have no counterpart and fall back to MARL_OSUNKNOWN.
  const Case cases[] = {{ENOENT, MARL_OSENOENT}, {ENOTDIR, MARL_OSENOENT}, {EMFILE, MARL_OSEMFILE},
                        {ENFILE, MARL_OSEMFILE}, {EACCES, MARL_OSEACCES},  {EPERM, MARL_OSEACCES},
                        {EROFS, MARL_OSEACCES},  {EBADF, MARL_OSEBADF},    {ENOMEM, MARL_OSENOMEM},
                        {ENODEV, MARL_OSENODEV}, {EXDEV, MARL_OSENOTSAM},  {EEXIST, MARL_OSUNKNOWN},
                        {EIO, MARL_OSUNKNOWN}};
  for (const Case& c : cases) EXPECT_EQ(OSErrorToEngineError(c.os), c.engine) << c.os;
}

TEST(EngineErrorsTest, ErrorsOfTwoThreadsNeverMix) {
  // Each thread raises its own code with its own table; every exception must carry its own pair.
  std::vector<int> mixed(2, 0);
  auto raise_many = [&](int id) {
    const uint16_t code = id == 0 ? MARL_EOF : MARL_BOF;
    const std::string table = "Table" + std::to_string(id);
    for (int i = 0; i < 2000; ++i) {
      try {
        RaiseEngineError(code, "", "", "", table, "", "", "");
      } catch (const EMarlEngineError& e) {
        // The finished text is searched as well as the fields, so a message built from the other
        // thread's context counts as mixed even when the code and table are right.
        if (e.ErrorCode != code || e.ErrorTableName != table ||
            e.Message().find("'" + table + "'") == std::string::npos) {
          // Each thread writes only its own element, so the counters need no lock.
          ++mixed[id];
        }
      }
    }
  };
  std::thread first(raise_many, 0);
  std::thread second(raise_many, 1);
  // Both joins must come before the counters are read: they make the threads' writes visible here,
  // and destroying a thread that is still joinable would terminate the program.
  first.join();
  second.join();
  EXPECT_EQ(mixed[0], 0);
  EXPECT_EQ(mixed[1], 0);
}

}  // namespace
}  // namespace dorvik::marl
