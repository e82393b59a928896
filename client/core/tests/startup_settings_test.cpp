// The start-up's settings readers, the exception log, the user's formats, the coded parameter
// list, the SQL literals of the sockets and the record keys.
#include <gtest/gtest.h>

#include <QLocale>
#include <fstream>
#include <regex>
#include <sstream>

#include "client/core/data/cde_exception_log.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/record_rules.h"
#include "client/core/shell/cde_start_settings.h"
#include "client/core/testing/startup_fixture.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/timer.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// Checks the data module without a server: a test puts values in the settings file or a small ini
// file, calls a reader or an event handler directly, and compares the answer, the module's fields,
// the stored settings and the recorded prompts. The static readers need no module, while rights,
// mode, clock offset and keys belong to a TdmDbiSoloDorvik instance. Unhandled errors go from
// Application through OnException to the module, then to Except.txt and a message.
// DefaultFormatSettings and OnException are shared by the process, so tests that change them put
// them back or clear them before they end.
class StartUpSettings : public StartUpTest {};

// Opened in binary so that CR LF pairs arrive unchanged, which the log test depends on. A file
// that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(StartUpSettings, ServerAddressArgument) {
  for (const ServerAddressArgumentCase& c : ServerAddressArguments()) {
    SCOPED_TRACE(c.argument);
    // Without this, an address stored for the preceding argument could pass for one stored by this
    // argument.
    std::filesystem::remove(settings_path_);
    TdmDbiSoloDorvik::StoreServerAddressArgument(c.argument);
    EXPECT_EQ(Setting("ConnectionSettings", "IPAddress"), c.stored);
  }
}

TEST_F(StartUpSettings, ReadersAnswerTheirDefaultsAndStoredValues) {
  using D = TdmDbiSoloDorvik;
  // Nothing has been written yet, so this block shows the defaults. They differ in direction:
  // first-time use and strategic editing start true, the other switches false.
  EXPECT_EQ(D::ReadRegion(), "No Region Setup");
  EXPECT_TRUE(D::ReadFirstTimeUse());
  EXPECT_FALSE(D::ReadShowOfflinePassword());
  EXPECT_FALSE(D::ReadEMailClientAsOutlook());
  EXPECT_FALSE(D::EMailClientSettingExists());
  EXPECT_EQ(D::ReadDefaultCountry(), "England");
  EXPECT_TRUE(D::ReadStrategicEditing());
  EXPECT_FALSE(D::ReadUseWholeNumbers());
  EXPECT_EQ(D::ReadInvitesInterval(), 30000);

  // Two switches with opposite defaults read the same text, which separates parsing from falling
  // back. "7" makes both true and "0" both false, while "yes" and the empty text are no numbers
  // and leave each at its own default.
  struct BoolCase {
    const char* text;
    bool first_time_use;  // default true
    bool show_password;   // default false
  };
  for (const BoolCase& c :
       {BoolCase{"0", false, false}, BoolCase{"1", true, true}, BoolCase{"7", true, true},
        BoolCase{"yes", true, false}, BoolCase{"", true, false}}) {
    SCOPED_TRACE(c.text);
    SetSetting("StartupOptions", "FirstTimeUse", c.text);
    SetSetting("StartupOptions", "ShowOfflinePassword", c.text);
    EXPECT_EQ(D::ReadFirstTimeUse(), c.first_time_use);
    EXPECT_EQ(D::ReadShowOfflinePassword(), c.show_password);
  }
  // Clearing stores "0" and does not remove the entry, because an absent entry would read as true
  // again.
  D::ClearFirstTimeUse();
  EXPECT_EQ(Setting("StartupOptions", "FirstTimeUse"), "0");

  SetSetting("StartupOptions", "EMailClientAsOutlook", "0");
  EXPECT_TRUE(D::EMailClientSettingExists()) << "the value exists although it is false";
  EXPECT_FALSE(D::ReadEMailClientAsOutlook());

  // A text that is no number gives the default of 30000, but "0" is a number and is answered with
  // 10000, so an interval of zero never reaches the caller.
  struct IntervalCase {
    const char* text;
    int interval;
  };
  for (const IntervalCase& c : {IntervalCase{"45000", 45000}, IntervalCase{"0", 10000},
                                IntervalCase{"half a minute", 30000}, IntervalCase{"", 30000}}) {
    SCOPED_TRACE(c.text);
    SetSetting("RunningOptions", "InvitesInterval", c.text);
    EXPECT_EQ(D::ReadInvitesInterval(), c.interval);
  }

  TdmDbiSoloDorvik dm;
  // Writing the region changes the module's field and the file together; the static reader then
  // sees the stored value.
  dm.WriteRegion("North");
  EXPECT_EQ(dm.ServerRegion, "North");
  EXPECT_EQ(D::ReadRegion(), "North");
  D::WriteStrategicEditing(false);
  EXPECT_EQ(Setting("StartupOptions", "StrategicEditing"), "0");
  EXPECT_FALSE(D::ReadStrategicEditing());
}

TEST_F(StartUpSettings, CompanyDetails) {
  using D = TdmDbiSoloDorvik;
  // There is no CompDetails.ini at this point: a missing file means another company and an empty
  // name, not an error.
  EXPECT_FALSE(D::IsCarrowdenCompany());
  EXPECT_EQ(D::ReadCompanyName(), "");
  struct Case {
    const char* content;
    bool carrowden;
    const char* name;
  };
  // The comparison ignores case but takes the whole value, so "Carrowden Ltd" does not match. The
  // name is looked up in its own section only and is returned as it was written.
  const Case cases[] = {
      {"[CompanyDetails]\nName=carrowden\n", true, "carrowden"},
      {"[CompanyDetails]\nName=Carrowden\n", true, "Carrowden"},
      {"[CompanyDetails]\nName=Carrowden Ltd\n", false, "Carrowden Ltd"},
      {"[Other]\nName=Carrowden\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The temporary stream replaces the old content and closes at the end of the statement, so the
    // file is complete before it is read.
    std::ofstream(Root() + "CompDetails.ini") << c.content;
    EXPECT_EQ(D::IsCarrowdenCompany(), c.carrowden);
    EXPECT_EQ(D::ReadCompanyName(), c.name);
  }
}

TEST_F(StartUpSettings, DefaultQuoteTemplates) {
  // With no template files present, the three settings receive a hint for the user in place of a
  // path, and the template folder is created.
  TdmDbiSoloDorvik::SetDefaultQuoteTemplates();
  EXPECT_EQ(Setting("QuotationsScreen", "MainQuoteDoc"), "You need to set up a Quotation Template");
  EXPECT_EQ(Setting("QuotationsScreen", "QuoteDetailDoc"),
            "You need to set up a Product Table Template");
  EXPECT_EQ(Setting("QuotationsScreen", "EndingNotesDoc"),
            "You need to set up an Ending Notes Template");
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "QuoteTemplates/Quotations"));

  // This path lies in the folder the first call created; opening a stream for writing does not
  // create missing folders.
  const std::string example = Root() + "QuoteTemplates/Quotations/Example Quote Template 1.docx";
  std::ofstream(example) << "x";
  const std::string own = Root() + "my ending.docx";
  std::ofstream(own) << "x";
  SetSetting("QuotationsScreen", "EndingNotesDoc", own);
  // The second call meets three situations. MainQuoteDoc holds a hint, which is no file, so the
  // example now found replaces it. QuoteDetailDoc has no example and keeps its hint.
  // EndingNotesDoc names a file that exists and is left alone.
  TdmDbiSoloDorvik::SetDefaultQuoteTemplates();
  EXPECT_EQ(Setting("QuotationsScreen", "MainQuoteDoc"), example);
  EXPECT_EQ(Setting("QuotationsScreen", "QuoteDetailDoc"),
            "You need to set up a Product Table Template");
  EXPECT_EQ(Setting("QuotationsScreen", "EndingNotesDoc"), own) << "an existing file is kept";
}

TEST_F(StartUpSettings, LocalIpAddress) {
  // An empty optional leaves the setting out of the file. For first_time_use that reads as true,
  // so the first row is a personal first start and the other three are later ones.
  struct Case {
    const char* name;
    bool personal;
    std::optional<std::string> first_time_use;
    std::optional<std::string> stored;
    bool warns;
  };
  const Case cases[] = {
      {"personal first use detects it", true, std::nullopt, std::nullopt, false},
      {"stored address", false, "0", "10.1.2.3", false},
      {"personal later reads it", true, "0", "10.1.2.3", false},
      {"none stored", false, "0", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(settings_path_);
    driver_->ClearPrompts();
    if (c.first_time_use) SetSetting("StartupOptions", "FirstTimeUse", *c.first_time_use);
    if (c.stored) SetSetting("ConnectionSettings", "LocalIPAddress", *c.stored);
    TdmDbiSoloDorvik dm;
    dm.PersonalMode = c.personal;
    dm.ReadLocalIPAddress();
    // The detected address depends on the machine, so the test can only ask that there is some
    // text and that the same text was stored.
    if (c.personal && !c.first_time_use) {
      EXPECT_FALSE(dm.LocalIPAddress.empty()) << "an address or NoIPAddress";
      EXPECT_EQ(Setting("ConnectionSettings", "LocalIPAddress"), dm.LocalIPAddress);
    } else {
      EXPECT_EQ(dm.LocalIPAddress, c.stored.value_or(""));
    }
    // Only the row without a stored address may warn. No dialog runs here, so the warning is the
    // first entry.
    ASSERT_EQ(driver_->Prompts().size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(driver_->Prompts()[0].text,
                "The IP Address for this machine is invalid\rYou need to go to Preferences to put "
                "in your IP Address before changing any data");
      EXPECT_EQ(driver_->Prompts()[0].caption, "Dorvik");
    }
  }
}

TEST_F(StartUpSettings, StateHelpers) {
  TdmDbiSoloDorvik dm;
  EXPECT_TRUE(dm.ConnectionMode.empty());
  EXPECT_FALSE(dm.IsOnline());
  // Personal mode gives full rights whatever was received. Otherwise the received rights count
  // only while online, and an empty text or another mode gives NoRightsSetup.
  struct Case {
    bool personal;
    std::string mode;
    std::string received;
    std::string rights;
  };
  const Case cases[] = {
      {true, "Offline", "", "FullAccessRights"},
      {false, "Online", "SalesRights", "SalesRights"},
      {false, "Online", "", "NoRightsSetup"},
      {false, "Offline", "SalesRights", "NoRightsSetup"},
      {false, "NoIPAddress", "", "NoRightsSetup"},
  };
  // One module serves all the rows, so the SalesRights of the second row must not survive into the
  // third, where nothing was received.
  for (const Case& c : cases) {
    dm.PersonalMode = c.personal;
    dm.ConnectionMode = c.mode;
    dm.SetAccessRights(c.received);
    EXPECT_EQ(dm.GetAccessRights(), c.rights);
  }
  dm.SetConnectionMode(true);
  EXPECT_EQ(dm.ConnectionMode, "Online");
  dm.SetConnectionMode(false);
  EXPECT_EQ(dm.ConnectionMode, "Offline");

  dm.CurrentUserName = "ALICE";
  dm.PersonalMode = false;
  EXPECT_EQ(dm.UserNameForServer(), "ALICE");
  dm.PersonalMode = true;
  EXPECT_EQ(dm.UserNameForServer(), "PersonalVersion");
  // The stored name is the user's own even in personal mode; "PersonalVersion" is used only
  // towards the server.
  dm.SaveUserName();
  EXPECT_EQ(Setting("RunningOptions", "UserName"), "ALICE");
  dm.CurrentUserName.clear();
  dm.SaveUserName();
  EXPECT_EQ(Setting("RunningOptions", "UserName"), "ALICE") << "an empty name is not saved";
  dm.ReadUserName();
  EXPECT_EQ(dm.CurrentUserName, "ALICE");
  // With the setting gone, reading must replace the "ALICE" still held in memory by the
  // placeholder and not keep the old name.
  std::filesystem::remove(settings_path_);
  dm.ReadUserName();
  EXPECT_EQ(dm.CurrentUserName, "NoUserNameFound");
  dm.PicklistLocks[3] = true;
  dm.ClearPicklistLocks();
  for (bool lock : dm.PicklistLocks) EXPECT_FALSE(lock);
}

// The values are taken by position: rights, strategic editing, deleting history, all forecasts,
// server time, online reports. The expected flags below stand in another order than the list, so
// take care when adding a row.
TEST_F(StartUpSettings, CodedParameterListOfTheCentralServer) {
  struct Case {
    const char* name;
    int id;
    std::vector<Variant> values;
    std::string rights;
    // Empty means that the setting must not exist at all, which is the case for a message with
    // another id.
    std::optional<std::string> strategic;
    bool all_forecasts, report_online, delete_history;
    bool clock_message;
    // The offset is in days. The server time of 12:30 with an expected 2.0 / 24 puts the client's
    // clock at 10:30; adding the offset to the client's time gives the server's time.
    double offset_days;
  };
  const TDateTime server_time = EncodeDateTime(2026, 3, 14, 12, 30, 0, 0);
  // A right is granted only by its exact text: "allowstrategicediting" and a plain "Yes" count as
  // refused. A time that cannot be read leaves the offset at 0 and brings up a message, but the
  // rights beside it still take effect. An id other than 1000 changes nothing.
  const Case cases[] = {
      {"all granted",
       1000,
       {Variant("FullAccessRights"), Variant("AllowStrategicEditing"),
        Variant("DeleteToDoHistoryYes"), Variant("AccessAllForecasts"),
        Variant::FromDateTime(server_time), Variant("ReportOnlineYes")},
       "FullAccessRights",
       "1",
       true,
       true,
       true,
       false,
       2.0 / 24},
      {"comparisons are exact",
       1000,
       {Variant(""), Variant("allowstrategicediting"), Variant("DeleteToDoHistoryNo"),
        Variant("accessallforecasts"), Variant::FromDateTime(server_time), Variant("Yes")},
       "NoRightsSetup",
       "0",
       false,
       false,
       false,
       false,
       2.0 / 24},
      {"a clock that is no time",
       1000,
       {Variant("SalesRights"), Variant("AllowStrategicEditing"), Variant(""), Variant(""),
        Variant("half past twelve"), Variant("")},
       "SalesRights",
       "1",
       false,
       false,
       false,
       true,
       0},
      {"another message",
       1001,
       {Variant("FullAccessRights")},
       "",
       std::nullopt,
       false,
       false,
       false,
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(settings_path_);
    driver_->ClearPrompts();
    TdmDbiSoloDorvik dm;
    // Received rights count only while online; without this line the first row would end in
    // NoRightsSetup.
    dm.ConnectionMode = "Online";
    TParams params;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      params.CreateParam(ftUnknown, "P" + std::to_string(i), ptInput).SetValue(c.values[i]);
    }
    // The handler is called directly with a hand-made list, so no connection is needed.
    dm.Connection().RelayClientSocket1CodedParamList(dm.Connection().RelayClientSocket1, c.id,
                                                     params);
    EXPECT_EQ(dm.AccessRights, c.rights);
    EXPECT_EQ(Setting("StartupOptions", "StrategicEditing"), c.strategic);
    EXPECT_EQ(dm.AccessAllForecasts, c.all_forecasts);
    EXPECT_EQ(dm.ReportOnline, c.report_online);
    EXPECT_EQ(dm.DeleteToDoHistory, c.delete_history);
    if (c.id == 1000) {
      // The region is stored as an empty text, so the entry exists after message 1000 and is
      // absent after the other one.
      EXPECT_EQ(Setting("StartupOptions", "Region"), "") << "the list carries no region";
    } else {
      EXPECT_FALSE(Setting("StartupOptions", "Region").has_value());
    }
    // The tolerance of 1e-9 days is about 86 microseconds, enough for rounding but not for a clock
    // that moves on between the two readings.
    EXPECT_NEAR(dm.ServerClockOffset, c.offset_days, 1e-9);
    EXPECT_NEAR(dm.ServerNow(), Now() + c.offset_days, 1e-9);
    ASSERT_EQ(driver_->Prompts().size(), c.clock_message ? 1u : 0u);
    if (c.clock_message) {
      EXPECT_EQ(driver_->Prompts()[0].text,
                "Unable to synchronize the system times from the Main Server");
    }
  }
}

TEST_F(StartUpSettings, SqlLiteralsComeFromTheValues) {
  TdmDbiSoloDorvik dm;
  TRelayClientDataSet rows;
  rows.FieldDefs().Add("Amount", ftFloat);
  rows.FieldDefs().Add("Price", ftCurrency);
  rows.FieldDefs().Add("Day", ftDate);
  rows.FieldDefs().Add("At", ftTime);
  rows.FieldDefs().Add("Stamp", ftDateTime);
  rows.FieldDefs().Add("Name", ftString, 20);
  rows.CreateDataSet();
  rows.AppendRecord({Variant(1234567.5), Variant(Currency::FromDouble(12.5)),
                     Variant::FromDateTime(EncodeDate(2026, 3, 4)),
                     Variant::FromDateTime(EncodeTime(9, 5, 7, 250)),
                     Variant::FromDateTime(EncodeDateTime(2026, 3, 4, 14, 0, 0, 0)),
                     Variant("O'Neil")});
  // A second record of nulls, used by the loop after Next.
  rows.AppendRecord({Variant(), Variant(), Variant(), Variant(), Variant(), Variant()});
  FormatSettings saved = DefaultFormatSettings();
  // Separators as in German formats. SQL needs a point regardless of the user's settings, so
  // 1234567.5 must not become 1234567,5 or gain thousand separators.
  DefaultFormatSettings().DecimalSeparator = ',';
  DefaultFormatSettings().ThousandSeparator = '.';
  struct Case {
    const char* field;
    bool handled;
    std::string literal;
  };
  // The literal follows the field type: a time keeps its milliseconds, while a date with time
  // stops at the minutes. Strings are declined, which leaves "O'Neil" and its quote to the
  // middleware.
  const Case cases[] = {
      {"Amount", true, "1234567.5"},         {"Price", true, "12.5"},
      {"Day", true, "'2026-03-04'"},         {"At", true, "'09:05:07.250'"},
      {"Stamp", true, "'2026-03-04 14:00'"}, {"Name", false, ""},
  };
  rows.First();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::string text;
    bool handled = false;
    dm.Connection().RelayClientSocketCustomSQLSyntax(&rows, rows.FieldByName(c.field), text,
                                                     handled);
    EXPECT_EQ(handled, c.handled);
    // The text means something only when the handler took the field.
    if (c.handled) {
      EXPECT_EQ(text, c.literal);
    }
  }
  rows.Next();
  for (const Case& c : cases) {
    std::string text;
    bool handled = false;
    dm.Connection().RelayClientSocketCustomSQLSyntax(&rows, rows.FieldByName(c.field), text,
                                                     handled);
    EXPECT_FALSE(handled) << c.field << ": a null is left to the middleware";
  }
  // These settings are shared by the process, so the later tests need the old values back.
  DefaultFormatSettings() = saved;
}

TEST_F(StartUpSettings, RecordKeysAlwaysIncrease) {
  TdmDbiSoloDorvik dm;
  FormatSettings saved = DefaultFormatSettings();
  // The number in a key is written with the user's decimal separator, so both common ones are
  // tried.
  for (char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    DefaultFormatSettings().DecimalSeparator = separator;
    std::string first = dm.Rules().NewRecordKey("ALICE");
    std::string second = dm.Rules().NewRecordKey("ALICE");  // the clock has not moved
    ASSERT_EQ(first.rfind("ALICE", 0), 0u);
    // Five characters for "ALICE"; the rest of the key is the number.
    std::string number = first.substr(5);
    EXPECT_NE(number.find(separator), std::string::npos) << number;
    EXPECT_LE(number.size(), 16u) << "15 significant digits and the separator";
    // StrToFloat reads with the same separator the key was written with, so the comparison has to
    // happen before the settings are restored.
    double a = StrToFloat(first.substr(5)), b = StrToFloat(second.substr(5));
    // With the clock standing still, the time alone would give the same number twice, so the
    // generator has to step past its last key.
    EXPECT_GT(b, a);
    EXPECT_NE(first, second);
  }
  DefaultFormatSettings() = saved;
  dm.CurrentUserName = "BOB";
  // The detail key takes its prefix from CurrentUserName, whereas NewRecordKey is given the name.
  EXPECT_EQ(dm.NewDetailKey().rfind("BOB", 0), 0u);
}

TEST_F(StartUpSettings, ExceptionReportLines) {
  MemoryStatus memory;
  memory.memory_load = 42;
  // 3221225472 less 4294967296 gives the -1073741824 expected below.
  memory.total_physical = 3ull << 30;  // 3 GB: negative as a signed 32-bit figure
  memory.available_physical = 1ull << 30;
  memory.total_virtual = 6ull << 30;  // above 4 GB: the 32-bit figure stops at -1
  // The largest figure that still prints as positive. The next one, 2147483648, is one higher and
  // wraps to -2147483648.
  memory.available_virtual = 2147483647;
  memory.total_page_file = 2147483648ull;
  memory.available_page_file = 0;
  // The line break inside the message goes into the report unchanged, so such a record has more
  // lines than usual.
  EConvertError error("'abc' is not a valid integer value\r\nsecond line");
  std::string report = ExceptionReport(error, EncodeDateTime(2026, 3, 14, 15, 4, 5, 0), memory);
  EXPECT_EQ(report,
            "Saturday, March 14, 2026 at 3:04:05 PM\r\n"
            "  Class:  EConvertError\r\n"
            "  Message:  'abc' is not a valid integer value\r\nsecond line\r\n"
            "  Operating System Memory Information:\r\n"
            "  ====================================\r\n"
            "    - Memory Load:  42\r\n"
            "    - Total Physical:  -1073741824\r\n"
            "    - Available Physical:  1073741824\r\n"
            "    - Total Virtual:  -1\r\n"
            "    - Available Virtual:  2147483647\r\n"
            "    - Total Page File:  -2147483648\r\n"
            "    - Available Page File:  0\r\n"
            "\r\n"
            "\r\n");
  // An exception from the standard library is named with its namespace, unlike EConvertError
  // above.
  EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "std::runtime_error");
}

TEST_F(StartUpSettings, AnErrorInAHandlerAppendsItsRecordAndIsShown) {
  TdmDbiSoloDorvik dm;
  // The handler keeps a reference to the local module, so it has to be cleared before the module
  // is destroyed.
  Application().OnException = [&dm](const std::exception& error) {
    dm.UnhandledAppException(error);
  };
  TTimer timer;
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  timer.OnTimer = [] { throw EDatabaseError("Field 'Surname' not found"); };
  // Ticked as Qt would tick it, through the timer's own signal.
  QMetaObject::invokeMethod(&timer, [&timer] {
    // Caught inside the call because Qt does not support exceptions passing through its own event
    // code.
    try {
      timer.Tick();
    } catch (const std::exception& error) {
      Application().HandleException(error);
    }
  });
  TApplication::ProcessMessages();
  // A second error with another class and text shows that the log is appended to and not replaced.
  timer.OnTimer = [] { throw Exception("second"); };
  try {
    timer.Tick();
  } catch (const std::exception& error) {
    Application().HandleException(error);
  }
  Application().OnException = nullptr;

  std::string log = ReadFile(Root() + "Except.txt");
  std::vector<std::string> lines;
  // Cuts the log at CR LF and steps 2 characters past it. Text after the last pair fails the
  // assertion, so an unfinished line cannot go unnoticed.
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  // A record has the time, class and message, two heading lines, seven memory figures and two
  // blank lines: 3 + 2 + 7 + 2 = 14. This holds because neither message contains a line break.
  ASSERT_EQ(lines.size(), 28u) << "two records of 14 lines";
  const std::string when = FormatDateTime("dddddd\" at \"tt", Now());
  // The minus sign is optional because large memory sizes print as negative 32-bit figures. The
  // values depend on the machine, so only their form is checked.
  const std::regex figure(R"(    - [A-Za-z ]+:  -?\d+)");
  const char* names[] = {"Memory Load",        "Total Physical",    "Available Physical",
                         "Total Virtual",      "Available Virtual", "Total Page File",
                         "Available Page File"};
  for (int record = 0; record < 2; ++record) {
    const std::string* l = &lines[static_cast<std::size_t>(record * 14)];
    EXPECT_EQ(l[0], when);
    EXPECT_EQ(l[1], record == 0 ? "  Class:  EDatabaseError" : "  Class:  Exception");
    EXPECT_EQ(l[2], record == 0 ? "  Message:  Field 'Surname' not found" : "  Message:  second");
    EXPECT_EQ(l[3], "  Operating System Memory Information:");
    EXPECT_EQ(l[4], "  ====================================");
    for (int i = 0; i < 7; ++i) {
      EXPECT_TRUE(std::regex_match(l[5 + i], figure)) << l[5 + i];
      EXPECT_EQ(l[5 + i].rfind(std::string("    - ") + names[i] + ":  ", 0), 0u) << l[5 + i];
    }
    EXPECT_EQ(l[12], "");
    EXPECT_EQ(l[13], "");
  }
  ASSERT_EQ(driver_->Prompts().size(), 2u) << "each error is still shown";
  EXPECT_EQ(driver_->Prompts()[0].text, "Field 'Surname' not found");
  EXPECT_EQ(driver_->Prompts()[0].icon, TMsgIcon::Error);
}

TEST_F(StartUpSettings, AnAbortIsNeitherLoggedNorShown) {
  TdmDbiSoloDorvik dm;
  Application().OnException = [&dm](const std::exception& error) {
    dm.UnhandledAppException(error);
  };
  // EAbort ends an operation silently, so it must leave neither a log file nor a message even with
  // the handler installed.
  Application().HandleException(EAbort());
  Application().OnException = nullptr;
  EXPECT_FALSE(std::filesystem::exists(Root() + "Except.txt"));
  EXPECT_TRUE(driver_->Prompts().empty());
}

TEST_F(StartUpSettings, AnUnwritableLogStillShowsTheError) {
  TdmDbiSoloDorvik dm;
  // The log cannot be opened as a file while a folder has its name. The failure must not keep the
  // original error from the user or replace its text.
  std::filesystem::create_directory(Root() + "Except.txt");  // a folder where the file goes
  dm.UnhandledAppException(Exception("still shown"));
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text, "still shown");
}

// Uses no fixture: the formats are passed as an argument, so neither the settings file nor the
// shared formats are touched.
TEST(LocaleFormats, UsersFormatsBecomeTheSystemsFormats) {
  struct Case {
    const char* locale;
    char decimal, thousand, date_separator;
    const char* short_date;
    TDateTime sample;
    const char* shown;  // FormatDateTime("ddddd t", sample)
  };
  const TDateTime sample = EncodeDateTime(2026, 3, 4, 14, 5, 0, 0);
  // One moment in three notations: en_GB pads the day and month and writes four year digits, de_DE
  // writes two, and en_US puts the month first, unpadded, with a 12-hour clock.
  const Case cases[] = {
      {"en_GB", '.', ',', '/', "dd/mm/yyyy", sample, "04/03/2026 14:05"},
      {"de_DE", ',', '.', '.', "dd/mm/yy", sample, "04.03.26 14:05"},
      {"en_US", '.', ',', '/', "m/d/yy", sample, "3/4/26 2:05 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    FormatSettings fs = FormatSettingsFromLocale(QLocale(c.locale));
    EXPECT_EQ(fs.DecimalSeparator, c.decimal);
    EXPECT_EQ(fs.ThousandSeparator, c.thousand);
    EXPECT_EQ(fs.DateSeparator, c.date_separator);
    EXPECT_EQ(fs.ShortDateFormat, c.short_date);
    EXPECT_EQ(FormatDateTime("ddddd t", c.sample, fs), c.shown);
    // Written and read with the same formats. With a two-digit year, "04.03.26" has to come back
    // as 2026 and not 1926.
    EXPECT_EQ(StrToDate(DateToStr(EncodeDate(2026, 3, 4), fs), fs), EncodeDate(2026, 3, 4))
        << "dates read back";
  }
  FormatSettings french = FormatSettingsFromLocale(QLocale("fr_FR"));
  EXPECT_EQ(french.DecimalSeparator, ',');
  EXPECT_EQ(french.ThousandSeparator, ' ') << "a narrow no-break space becomes a blank";
  // Month names count from 0, so index 2 is March.
  EXPECT_EQ(french.LongMonthNames[2], "mars");
  // The C locale takes the short date of the US English formats.
  FormatSettings c = FormatSettingsFromLocale(QLocale::c());
  EXPECT_EQ(c.ShortDateFormat, UsEnglishFormatSettings().ShortDateFormat);
}

}  // namespace
}  // namespace dorvik
