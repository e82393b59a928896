// The record rules without a server: keys, the time shift and the stamps, on memory datasets
// with the data module's rules.
#include "client/core/data/record_rules.h"

#include <gtest/gtest.h>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/pending_changes.h"
#include "client/core/testing/startup_fixture.h"
#include "platform/os/processes.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

// Checks the rules a data module applies to records: how keys are made, how times are shifted and
// stamped, which datasets have rules, and how audited deletes become statements. Most tests need
// just a module and a memory dataset built by MakeStampedRows; the last one runs the setup program
// to get real tables. Exact comparisons with Now() work because the fixture's clock moves only
// when a test advances it. Time difference settings are written first and then loaded with
// ReadTimeDifference.
class RecordRules : public StartUpTest {
 protected:
  // A memory dataset with the stamp columns and one stamped field.
  static void MakeStampedRows(TRelayClientDataSet& rows) {
    rows.FieldDefs().Add("Name", ftString, 30);
    // The companion of Name, found by the suffix OU_D. CityOU_D has no City field beside it, so no
    // edit can stamp it, and IPLocation has no companion at all.
    rows.FieldDefs().Add("NameOU_D", ftDateTime);
    rows.FieldDefs().Add("CityOU_D", ftDateTime);
    rows.FieldDefs().Add("Insert_Date", ftDateTime);
    rows.FieldDefs().Add("Update_Date", ftDateTime);
    rows.FieldDefs().Add("IPLocation", ftString, 50);
    rows.CreateDataSet();
  }
};

TEST_F(RecordRules, KeysAreTheUserAndTheDateTimeNumber) {
  TdmDbiSoloDorvik dm;
  dm.CurrentUserName = "ALICE";
  const TDateTime now = Now();
  // The loop changes the process-wide format settings. They are restored after it, and the loop
  // uses only EXPECT, so a failed check cannot skip the restore and leave a comma for later tests.
  FormatSettings saved = DefaultFormatSettings();
  struct Case {
    const char* name;
    char locale_separator;
    std::optional<char> key_separator;  // the diary's own
    std::string number;                 // the first key's number
  };
  // The same number in three settings: 38354.75 would read "38354.75", then "38354,75" under a
  // comma locale, and again with the point when the caller passes its own separator.
  const Case cases[] = {
      {"point locale", '.', std::nullopt, FloatToStr(now, InvariantFormatSettings())},
      {"comma locale", ',', std::nullopt,
       StringReplace(FloatToStr(now, InvariantFormatSettings()), ".", ",", rfReplaceAll)},
      {"diary under a comma locale", ',', '.', FloatToStr(now, InvariantFormatSettings())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new module for each case, because a module that has already given out a key answers the
    // next request with a greater number than the clock's.
    TdmDbiSoloDorvik fresh;
    fresh.CurrentUserName = "ALICE";
    DefaultFormatSettings().DecimalSeparator = c.locale_separator;
    std::string first = c.key_separator ? fresh.Rules().NewRecordKey("ALICE", *c.key_separator)
                                        : fresh.Rules().NewRecordKey();
    EXPECT_EQ(first, "ALICE" + c.number);
    // The clock has not moved: the next key is still a greater one, in the same format.
    std::string second = c.key_separator ? fresh.Rules().NewRecordKey("ALICE", *c.key_separator)
                                         : fresh.Rules().NewRecordKey();
    EXPECT_NE(first, second);
    EXPECT_EQ(second.rfind("ALICE", 0), 0u);
    const char separator = c.key_separator.value_or(c.locale_separator);
    EXPECT_NE(second.find(separator), std::string::npos);
    FormatSettings read = InvariantFormatSettings();
    read.DecimalSeparator = separator;
    // Compared as numbers, since text of different lengths does not sort by value. substr(5) skips
    // the five letters of ALICE, and the separator must be the one the key was written with.
    EXPECT_GT(StrToFloat(second.substr(5), read), StrToFloat(first.substr(5), read));
  }
  DefaultFormatSettings() = saved;
  // Read with the default settings, so it has to follow the restore. The whole part is the day and
  // .75 of 24 hours is 18:00.
  EXPECT_EQ(StrToFloat(std::string("38354.75")), EncodeDateTime(2005, 1, 2, 18, 0, 0, 0));
}

TEST_F(RecordRules, TheTimeShift) {
  const TDateTime now = Now();
  struct Case {
    std::string unit;
    std::string hours;
    std::optional<double> shift_hours;  // nullopt: no time of day, the shift raises
  };
  // Only "-" subtracts; an empty or unknown unit adds. Hours count from 0 to 23, and text that is
  // no number counts as 0. For "-1" the low 16 bits are 65535, which is out of range, so it raises
  // like "24".
  const Case cases[] = {
      {"-", "5", -5},
      {"+", "2", 2},
      {"", "3", 3},
      {"x", "1", 1},
      {"+", "0", 0},
      {"+", "23", 23},
      {"+", "24", {}},
      {"-", "-1", {}},
      {"+", "65536", 0},  // only the low 16 bits
                          // count
      {"+", "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit + " " + c.hours);
    SetSetting("RunningOptions", "TimeDiffUnit", c.unit);
    SetSetting("RunningOptions", "TimeDiffHours", c.hours);
    TdmDbiSoloDorvik dm;
    dm.LocalIPAddress = "10.0.0.5";
    dm.Rules().ReadTimeDifference();
    TRelayClientDataSet rows;
    MakeStampedRows(rows);
    rows.Append();
    if (c.shift_hours) {
      // Date-times count in days, so -5 hours is -5/24, about -0.2083. The tolerance of 1e-9 days
      // is less than a tenth of a millisecond.
      EXPECT_NEAR(dm.Rules().Shifted(now), now + *c.shift_hours / 24, 1e-9);
      // The 7 is the value to return when the shift fails. Here it must not show; in the other
      // branch it is the whole answer.
      EXPECT_NEAR(dm.Rules().ServerAdjustedNow(7), now + *c.shift_hours / 24, 1e-9);
      dm.Rules().StampInsert(rows);
      EXPECT_NEAR(rows.FieldByName("Insert_Date").AsDateTime(), now + *c.shift_hours / 24, 1e-9);
      EXPECT_EQ(rows.FieldByName("IPLocation").AsString(), "10.0.0.5Offline");
    } else {
      EXPECT_THROW(dm.Rules().Shifted(now), EConvertError);
      EXPECT_EQ(dm.Rules().ServerAdjustedNow(7), 7) << "the fallback";
      EXPECT_THROW(dm.Rules().StampInsert(rows), EConvertError);
    }
    // A failed insert stamp leaves the row in insert state, so it can still be posted and then
    // edited for the update stamp.
    rows.Post();
    rows.Edit();
    // A marker that shows whether StampUpdate wrote the column. The mode changes to Online as
    // well, so a text left over from the insert would not match.
    rows.FieldByName("IPLocation").SetAsString("before");
    dm.ConnectionMode = "Online";
    dm.Rules().StampUpdate(rows);
    if (c.shift_hours) {
      EXPECT_NEAR(rows.FieldByName("Update_Date").AsDateTime(), now + *c.shift_hours / 24, 1e-9);
      EXPECT_EQ(rows.FieldByName("IPLocation").AsString(), "10.0.0.5Online");
    } else {
      // The two stamps differ on a bad time difference: StampInsert raises, while StampUpdate goes
      // on with the unshifted time and leaves IPLocation alone.
      EXPECT_NEAR(rows.FieldByName("Update_Date").AsDateTime(), now, 1e-9) << "unshifted";
      EXPECT_EQ(rows.FieldByName("IPLocation").AsString(), "before");
    }
  }
}

TEST_F(RecordRules, ChangeStampsOnEditsAndOnNewRows) {
  TdmDbiSoloDorvik dm;
  TRelayClientDataSet rows;
  MakeStampedRows(rows);
  dm.Rules().AttachChangeStamps(rows);
  EXPECT_TRUE(rows.FieldByName("Name").OnChange != nullptr);
  EXPECT_FALSE(rows.FieldByName("IPLocation").OnChange != nullptr) << "no companion column";

  rows.Append();
  rows.FieldByName("Name").SetAsString("new");
  EXPECT_TRUE(rows.FieldByName("NameOU_D").IsNull()) << "nothing stamped on a new row";
  dm.Rules().StampNewRowChanges(rows);
  // Both companions are filled, although only Name was set: on a new row the stamping does not
  // look at which fields changed.
  EXPECT_EQ(rows.FieldByName("NameOU_D").AsDateTime(), Now());
  EXPECT_EQ(rows.FieldByName("CityOU_D").AsDateTime(), Now());
  rows.Post();

  // Without this step the new stamp would equal the one from the insert, and the check could not
  // tell whether the edit had written it.
  clock_->Advance(60000);
  rows.Edit();
  rows.FieldByName("Name").SetAsString("changed");
  EXPECT_EQ(rows.FieldByName("NameOU_D").AsDateTime(), Now()) << "the edit stamps its column";
  EXPECT_LT(rows.FieldByName("CityOU_D").AsDateTime(), Now());
  dm.Rules().AllTablesFieldNameChangeProcedure(nullptr);  // no field: nothing
  dm.Rules().AllTablesFieldNameChangeProcedure(&rows.FieldByName("IPLocation"));  // no companion
  rows.Post();
}

TEST_F(RecordRules, EveryRuleBelongsToACataloguedDataSet) {
  TdmDbiSoloDorvik dm;
  // The exact counts here and below make any added or removed rule fail the test, so the change
  // has to be confirmed by adjusting them.
  EXPECT_EQ(TDorvikRecordRules::RecordRules().size(), 47u);
  int change_stamped = 0;
  for (const auto& rule : TDorvikRecordRules::RecordRules()) {
    const TRelayClientDataSet& dataset = dm.*rule.member;
    EXPECT_NE(dm.FindRemoteDataSet(dataset.Name()), nullptr) << dataset.Name();
    change_stamped += rule.change_stamps ? 1 : 0;
  }
  // The history's pending items are edited through the to-do dialogs too.
  EXPECT_EQ(change_stamped, 17);
  // A dataset without a rule yields a null pointer, so the result of RuleOf must be checked before
  // use.
  EXPECT_EQ(dm.Rules().RuleOf(dm.cdsUsers), nullptr);
  EXPECT_EQ(dm.Rules().RuleOf(dm.cdsDiary)->after_post, TDorvikRecordRules::TAfterPost::kGuarded);
}

TEST_F(RecordRules, AuditedDeletesNameOnlyTheSystemsTablesAndBindTheKey) {
  TdmDbiSoloDorvik dm;
  // The local database's tables as the installation makes them.
  ASSERT_EQ(StartProgramAndWait(DORVIK_SETUP_PROGRAM, {Root()}), 0);
  struct Case {
    std::string table, key, record;
    std::string sql;  // empty: refused
  };
  // Names match without regard to case, and the statement uses the catalogue's spelling, not the
  // one in the audit row. Table and key must both be known, since they go into the SQL as text.
  const Case cases[] = {
      {"Contacts", "ContactNo", "AB'12", "Delete From Contacts Where ContactNo = :RecordID"},
      {"contacts", "contactno", "X1", "Delete From Contacts Where ContactNo = :RecordID"},
      {"Contacts; Drop Table Users", "ContactNo", "X1", ""},
      {"Contacts", "ContactNo = ContactNo Or 1", "X1", ""},
      {"NoSuchTable", "ContactNo", "X1", ""},
      {"Contacts", "NoSuchColumn", "X1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + "." + c.key);
    auto names = TDorvikPendingChanges::SystemTableAndKey(c.table, c.key);
    EXPECT_EQ(names.has_value(), !c.sql.empty());
  }
  dm.TempTables.SetDirectory(Root() + "Data/Marl/");
  dm.tblAuditDeletes.SetTableName("AuditDeletes");
  dm.tblAuditDeletes.Open();
  for (const Case& c : cases) {
    dm.tblAuditDeletes.Insert();
    dm.tblAuditDeletes.FieldByName("TableName").SetAsString(c.table);
    dm.tblAuditDeletes.FieldByName("PrimaryKeyName").SetAsString(c.key);
    dm.tblAuditDeletes.FieldByName("RecordID").SetAsString(c.record);
    dm.tblAuditDeletes.Post();
    std::vector<TRelayStatement> statements;
    if (c.sql.empty()) {
      EXPECT_THROW(dm.PendingChanges().AuditedDeleteStatements(), EDatabaseError) << c.table;
    } else {
      statements = dm.PendingChanges().AuditedDeleteStatements();
      ASSERT_EQ(statements.size(), 1u);
      EXPECT_EQ(statements[0].sql, c.sql);
      // The apostrophe in AB'12 arrives unchanged and undoubled, because the key travels as a
      // parameter and is never part of the SQL text.
      EXPECT_EQ(statements[0].params.ParamByName("RecordID").AsString(), c.record);
    }
    // Removes the case's row so that the next one starts with an empty table. Otherwise the count
    // of one statement would fail, or a refused row would make later cases raise.
    dm.tblAuditDeletes.First();
    dm.tblAuditDeletes.Delete();
  }
}

}  // namespace
}  // namespace dorvik
