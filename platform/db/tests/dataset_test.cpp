/*
 * Drives the dataset framework over an in-memory dataset and checks what a caller can observe:
 * current record, state, event order, error texts and stored rows. The fixture queues four rows on
 * a closed dataset, so a test opens it and hooks the event log at the point where listening should
 * begin. Fields read the active buffer while Stored reads the store, which tells a pending edit
 * from a posted one. Data sources with recording links show the notifications, and subclasses near
 * the end expose buffers and alter field definitions.
 */
#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/testing/memory_dataset.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

using testing::Column;
using testing::TMemoryDataSet;
using Log = std::vector<std::string>;

// Field numbers count from 1 in this order, so City is FieldNo 3, while Stored takes a column
// index from 0, so City is column 2 there. A null ID is numbered when the row is stored.
std::vector<Column> People() {
  return {{"ID", ftAutoInc}, {"Name", ftString, 20}, {"City", ftString, 20}, {"Amount", ftFloat}};
}

// Records every dataset event by name.
void Hook(TDataSet& ds, Log& log) {
  // The inner handler runs long after Hook has returned. It refers to the caller's log and copies
  // the pointer to the name, which is fine because the names are string literals.
  auto note = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
  ds.BeforeOpen = note("BeforeOpen");
  ds.AfterOpen = note("AfterOpen");
  ds.BeforeClose = note("BeforeClose");
  ds.AfterClose = note("AfterClose");
  ds.BeforeInsert = note("BeforeInsert");
  ds.AfterInsert = note("AfterInsert");
  ds.BeforeEdit = note("BeforeEdit");
  ds.AfterEdit = note("AfterEdit");
  ds.BeforePost = note("BeforePost");
  ds.AfterPost = note("AfterPost");
  ds.BeforeCancel = note("BeforeCancel");
  ds.AfterCancel = note("AfterCancel");
  ds.BeforeDelete = note("BeforeDelete");
  ds.AfterDelete = note("AfterDelete");
  ds.BeforeScroll = note("BeforeScroll");
  ds.AfterScroll = note("AfterScroll");
  ds.BeforeRefresh = note("BeforeRefresh");
  ds.AfterRefresh = note("AfterRefresh");
  ds.OnNewRecord = note("OnNewRecord");
}

// The dataset starts closed without handlers, so a test can add persistent fields, rows or hooks
// before the first Open.
class DataSetTest : public ::testing::Test {
 protected:
  // AddRow on a closed dataset only queues the values; InternalOpen writes them. The null IDs then
  // become 1 to 4, and the next inserted row gets 5.
  void SetUp() override {
    ds_.AddRow({Variant(), "Ann", "Oslo", 10.0});
    ds_.AddRow({Variant(), "Bob", "Bergen", 20.0});
    ds_.AddRow({Variant(), "Cid", "Oslo", 30.0});
    ds_.AddRow({Variant(), "Dan", "Roma", 40.0});
  }
  // Walks the visible rows, so the filter applies. It moves the cursor: afterwards Eof is true and
  // the last visible row is current, so a test that needs another position must move there itself.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (ds_.First(); !ds_.Eof(); ds_.Next()) names.push_back(ds_.FieldByName("Name").AsString());
    return names;
  }
  std::string Name() { return ds_.FieldByName("Name").AsString(); }

  TMemoryDataSet ds_{People()};
  Log log_;
};

// Opening reports AfterScroll without a BeforeScroll, because there was no record to leave, and
// closing reports no scroll at all. The hooks go in before Open so that the opening events are
// logged too.
TEST_F(DataSetTest, OpenAndCloseRunTheirEventsInOrder) {
  Hook(ds_, log_);
  ds_.Open();
  EXPECT_TRUE(ds_.Active());
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_EQ(Name(), "Ann");
  EXPECT_TRUE(ds_.Bof());
  ds_.Close();
  EXPECT_EQ(ds_.State(), dsInactive);
  EXPECT_EQ(log_, (Log{"BeforeOpen", "AfterOpen", "AfterScroll", "BeforeClose", "AfterClose"}));
  EXPECT_EQ(ds_.FieldCount(), 0);  // default fields go with the close
  EXPECT_THROW(ds_.First(), EDatabaseError);
}

// The persistent field has no matching column, so binding fails after BeforeOpen has run. The
// dataset must fall back to closed, with neither AfterOpen nor the close events reported.
TEST_F(DataSetTest, FailedOpenCleansUpAndReportsTheField) {
  ds_.CreateField(ftString, "Nope", 5);
  Hook(ds_, log_);
  try {
    ds_.Open();
    // FAIL ends the test function at once, so a missing exception is reported here instead of
    // passing unnoticed beyond the catch.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Nope' not found");
  }
  EXPECT_FALSE(ds_.Active());
  EXPECT_EQ(log_, (Log{"BeforeOpen"}));
}

// EAbort leaves Open like other exceptions. The second Open, without the handler, shows that the
// aborted one left nothing behind that blocks a later opening.
TEST_F(DataSetTest, AbortInBeforeOpenLeavesItClosed) {
  ds_.BeforeOpen = [](TDataSet&) { Abort(); };
  EXPECT_THROW(ds_.Open(), EAbort);
  EXPECT_FALSE(ds_.Active());
  ds_.BeforeOpen = nullptr;
  ds_.Open();
  EXPECT_TRUE(ds_.Active());
}

// Eof becomes true when a move runs past the last row, while the last row stays current. MoveBy
// returns the distance really covered: from Cid, the third row, MoveBy(-5) can go back only two
// rows, so it returns -2 and sets Bof.
TEST_F(DataSetTest, NavigationSetsBofAndEof) {
  ds_.Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan"}));
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(Name(), "Dan");
  ds_.Last();
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(ds_.RecNo(), 4);
  ds_.Prior();
  EXPECT_EQ(Name(), "Cid");
  EXPECT_FALSE(ds_.Eof());
  EXPECT_EQ(ds_.MoveBy(-5), -2);
  EXPECT_TRUE(ds_.Bof());
  EXPECT_EQ(Name(), "Ann");
  EXPECT_EQ(ds_.MoveBy(2), 2);
  EXPECT_EQ(Name(), "Cid");
  EXPECT_EQ(ds_.RecordCount(), 4);
}

// With no row there is no record buffer to read, yet a field read answers null instead of raising.
// Delete does raise, while Edit turns into an insert.
TEST_F(DataSetTest, EmptyDatasetIsBofAndEof) {
  TMemoryDataSet empty(People());
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.RecordCount(), 0);
  EXPECT_TRUE(empty.FieldByName("Name").IsNull());
  try {
    empty.Delete();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an empty dataset");
  }
  empty.Edit();  // an edit of nothing inserts
  EXPECT_EQ(empty.State(), dsInsert);
}

// Moving off Bob happens before Hook, so the log begins with the insert. The insert reports a
// scroll because another record becomes current; the post that follows reports none.
TEST_F(DataSetTest, InsertPostAndCancelRunEventsInOrder) {
  ds_.Open();
  ds_.Next();
  Hook(ds_, log_);
  ds_.Insert();
  EXPECT_EQ(ds_.State(), dsInsert);
  EXPECT_TRUE(ds_.FieldByName("Name").IsNull());
  ds_.FieldByName("Name").SetAsString("Eve");
  EXPECT_TRUE(ds_.Modified());
  ds_.Post();
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_EQ(Name(), "Eve");
  // The number is assigned in InternalPost, not by Insert. Rows 1 to 4 took theirs on opening, so
  // this one gets 5, and a cancelled insert uses up no number.
  EXPECT_EQ(ds_.FieldByName("ID").AsInteger(), 5);
  EXPECT_EQ(log_, (Log{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                       "BeforePost", "AfterPost"}));
  log_.clear();
  ds_.Append();
  EXPECT_TRUE(ds_.Eof());
  // Cancelling an insert leaves the new row for another record, hence the scroll events around it.
  // Cancelling an edit stays on the same record and reports none.
  ds_.Cancel();
  EXPECT_EQ(log_, (Log{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                       "BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(ds_.RecordCount(), 5);
  EXPECT_EQ(ds_.StoredRows(), 5);
}

// Stored(0, 2) reads City of the first row from the store, so it proves that the post arrived
// there. The cancelled "Lima" must give way to the posted "Paris". Deleting Ann makes the
// following row, Bob, current and leaves 4 - 1 = 3 rows.
TEST_F(DataSetTest, EditPostCancelAndDeleteRunEventsInOrder) {
  ds_.Open();
  Hook(ds_, log_);
  ds_.Edit();
  ds_.FieldByName("City").SetAsString("Paris");
  ds_.Post();
  EXPECT_EQ(ds_.Stored(0, 2), Variant("Paris"));
  ds_.Edit();
  ds_.FieldByName("City").SetAsString("Lima");
  ds_.Cancel();
  EXPECT_EQ(ds_.FieldByName("City").AsString(), "Paris");
  ds_.Delete();
  EXPECT_EQ(Name(), "Bob");
  EXPECT_EQ(log_, (Log{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeEdit",
                       "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeDelete", "BeforeScroll",
                       "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(ds_.RecordCount(), 3);
}

// Leaving a record settles its pending state first. A changed edit is posted, so the store holds
// 11 after Next; an appended row with no field set is cancelled, so the store still has 4 rows
// after First.
TEST_F(DataSetTest, ScrollingPostsAModifiedEditAndCancelsAnUnmodifiedOne) {
  ds_.Open();
  ds_.Edit();
  ds_.FieldByName("Amount").SetAsFloat(11);
  ds_.Next();
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_EQ(ds_.Stored(0, 3), Variant(11.0));
  ds_.Append();
  ds_.First();  // nothing typed: the new row is dropped
  EXPECT_EQ(ds_.StoredRows(), 4);
}

TEST_F(DataSetTest, AbortInBeforePostIsSilentAndKeepsTheEdit) {
  ds_.Open();
  Hook(ds_, log_);
  // Replaces the handler that Hook installed, so it logs its own name to keep the event list
  // complete.
  ds_.BeforePost = [this](TDataSet&) {
    log_.push_back("BeforePost");
    if (ds_.FieldByName("City").AsString().empty()) Abort();
  };
  ds_.Edit();
  ds_.FieldByName("City").SetAsString("");
  // The abort stops the post before the store is touched: the state stays dsEdit, the field keeps
  // the empty text and the store keeps "Oslo". The second attempt passes, which gives two
  // BeforePost entries but a single AfterPost.
  EXPECT_THROW(ds_.Post(), EAbort);
  EXPECT_EQ(ds_.State(), dsEdit);
  EXPECT_EQ(ds_.Stored(0, 2), Variant("Oslo"));
  EXPECT_EQ(ds_.FieldByName("City").AsString(), "");
  ds_.FieldByName("City").SetAsString("Rome");
  ds_.Post();
  EXPECT_EQ(ds_.Stored(0, 2), Variant("Rome"));
  EXPECT_EQ(log_, (Log{"BeforeEdit", "AfterEdit", "BeforePost", "BeforePost", "AfterPost"}));
}

// The handler fails after it has already set a field. Insert must undo the half-made row, return
// to Bob in browse state and let the original exception through to the caller.
TEST_F(DataSetTest, FailingNewRecordHandlerCancelsTheInsert) {
  ds_.Open();
  ds_.Next();
  ds_.OnNewRecord = [](TDataSet& ds) {
    ds.FieldByName("Name").SetAsString("half");
    throw EConvertError("Invalid argument to time encode");
  };
  EXPECT_THROW(ds_.Insert(), EConvertError);
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_EQ(Name(), "Bob");
  EXPECT_EQ(ds_.RecordCount(), 4);
  EXPECT_EQ(ds_.StoredRows(), 4);
}

// The handler clears the very property it was called from, so the dataset must not depend on that
// property while the call runs. The second Next finds no handler, and the count stays at 1.
TEST_F(DataSetTest, HandlersCanBeReplacedAndRemovedWhileRunning) {
  ds_.Open();
  int calls = 0;
  ds_.AfterScroll = [&calls](TDataSet& ds) {
    ++calls;
    ds.AfterScroll = nullptr;  // removes itself while it runs
  };
  ds_.Next();
  ds_.Next();
  EXPECT_EQ(calls, 1);
}

// The handler's action decides what Post does with the error: daFail lets the error through,
// daAbort raises EAbort instead, and daRetry posts again. After a failure or an abort the record
// is still being edited.
TEST_F(DataSetTest, PostErrorHandlerChoosesFailRetryOrAbort) {
  ds_.Open();
  struct Case {
    TDataAction action;
    int failures;
    bool throws_abort;
    bool throws_error;
  };
  // With daRetry and two failures, the first two attempts call the handler and the third succeeds,
  // so the handler is seen twice and the state ends as dsBrowse. The other two actions stop at the
  // first failure.
  const Case cases[] = {
      {daFail, 1, false, true}, {daRetry, 2, false, false}, {daAbort, 1, true, false}};
  for (const Case& c : cases) {
    int seen = 0;
    ds_.OnPostError = [&seen, &c](TDataSet&, EDatabaseError& e, TDataAction& action) {
      EXPECT_EQ(e.Message(), "post failed");
      ++seen;
      action = c.action;
    };
    // The order matters: the edit must carry a change, and the failures are armed just before
    // Post, because InternalPost is what uses them up.
    ds_.Edit();
    ds_.FieldByName("Amount").SetAsFloat(1);
    ds_.FailNextPosts(c.failures);
    if (c.throws_abort) {
      EXPECT_THROW(ds_.Post(), EAbort);
    } else if (c.throws_error) {
      EXPECT_THROW(ds_.Post(), EDatabaseError);
    } else {
      ds_.Post();
    }
    EXPECT_EQ(seen, c.failures);
    EXPECT_EQ(ds_.State(), c.throws_abort || c.throws_error ? dsEdit : dsBrowse);
    // Leaves the edit that a failed or aborted post kept open, so the next case starts from browse
    // state. After the successful retry the dataset is already browsing.
    ds_.Cancel();
  }
}

// Checks the refusals from the narrowest to the widest: a write outside edit state, a missing
// required value, a read-only field, and finally a read-only dataset. The Cancel between them
// returns to browse state.
TEST_F(DataSetTest, RequiredReadOnlyAndStateChecks) {
  TMemoryDataSet ds({{"Key", ftString, 10, true}, {"Note", ftString, 10}});
  ds.AddRow({"k1", "n"});
  ds.Open();
  try {
    ds.FieldByName("Note").SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Table is not in edit or insert mode.");
  }
  EXPECT_THROW(ds.Post(), EDatabaseError);
  // A null Key is accepted while the row is being filled; it is Post that checks required fields.
  // The failed post leaves the insert pending, so it has to be cancelled.
  ds.Append();
  ds.FieldByName("Note").SetAsString("x");
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Key' must have a value");
  }
  ds.Cancel();
  // A read-only field does not prevent Edit; the refusal comes with the assignment. A read-only
  // dataset, checked below, already refuses Edit.
  ds.FieldByName("Note").SetReadOnly(true);
  ds.Edit();
  try {
    ds.FieldByName("Note").SetAsString("y");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field Note cannot be modified.");
  }
  ds.Cancel();
  ds.SetReadOnly(true);
  try {
    ds.Edit();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot modify a read-only dataset");
  }
}

// The filter text and the handler are combined, and both count only while Filtered is on.
// RecordCount runs the same row test as navigation, so the two must agree.
TEST_F(DataSetTest, FiltersAndRecordCount) {
  ds_.Open();
  ds_.SetFilter("City = 'Oslo'");
  EXPECT_EQ(ds_.RecordCount(), 4);  // text alone does not filter
  ds_.SetFiltered(true);
  EXPECT_EQ(ds_.RecordCount(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Cid"}));
  ds_.SetFilterOptions(foCaseInsensitive);
  ds_.SetFilter("City = 'OSLO'");
  EXPECT_EQ(ds_.RecordCount(), 2);

  int calls = 0;
  // The handler sees the candidate row through the fields because the state is dsFilter. "OSLO"
  // without regard to case leaves Ann with 10 and Cid with 30, and the amount limit of 15 then
  // leaves Cid alone.
  ds_.SetOnFilterRecord([&calls](TDataSet& ds, bool& accept) {
    ++calls;
    EXPECT_EQ(ds.State(), dsFilter);
    accept = ds.FieldByName("Amount").AsFloat() > 15;
  });
  // Nobody has navigated since the handler was set, so a call here shows that setting it on a
  // filtered dataset rereads the rows at once.
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cid"}));
  EXPECT_EQ(ds_.RecordCount(), 1);
  // Without the text the handler decides alone: the amounts 20, 30 and 40 pass and Ann's 10 does
  // not.
  ds_.SetFilter("");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Bob", "Cid", "Dan"}));
  ds_.SetFiltered(false);
  EXPECT_EQ(ds_.RecordCount(), 4);
  EXPECT_TRUE(ds_.Bof());
}

// An exception in the filter handler does not leave the navigation call. It goes to the data
// exception handler, and the row is shown: Bob from Bergen appears in the list although the city
// test would have dropped him.
TEST_F(DataSetTest, FilterRecordExceptionIsReportedAndTheRecordKept) {
  std::vector<std::string> reported;
  SetDataExceptionHandler([&reported](const std::exception& e) { reported.push_back(e.what()); });
  ds_.Open();
  ds_.SetOnFilterRecord([](TDataSet& ds, bool& accept) {
    if (ds.FieldByName("Name").AsString() == "Bob") throw EConvertError("bad row");
    accept = ds.FieldByName("City").AsString() == "Oslo";
  });
  ds_.SetFiltered(true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  EXPECT_FALSE(reported.empty());
  EXPECT_EQ(reported[0], "bad row");
  // The installed handler refers to the local list, so it must be removed before the list goes
  // away and later tests run.
  SetDataExceptionHandler(nullptr);
}

// The posted row no longer matches the filter, so it disappears from view and the next matching
// row becomes current. Of Ann and Cid, only Cid is left.
TEST_F(DataSetTest, FilteredEditsLeaveTheFilteredRows) {
  ds_.Open();
  ds_.SetFilter("City = 'Oslo'");
  ds_.SetFiltered(true);
  ds_.Edit();
  ds_.FieldByName("City").SetAsString("Roma");
  ds_.Post();
  EXPECT_EQ(Name(), "Cid");
  EXPECT_EQ(ds_.RecordCount(), 1);
}

// A bookmark belongs to a row, not to a position: deleting Ann moves Cid from third to second
// place, and Cid's bookmark still finds it.
TEST_F(DataSetTest, BookmarksSurviveEditsAndOtherRowsDeletion) {
  ds_.Open();
  ds_.MoveBy(2);
  TBookmark cid = ds_.GetBookmark();
  ASSERT_FALSE(cid.empty());
  EXPECT_TRUE(ds_.BookmarkValid(cid));
  ds_.First();
  TBookmark ann = ds_.GetBookmark();
  // The comparison follows row order and treats an empty bookmark as coming after a real one; two
  // empty ones are equal.
  EXPECT_EQ(ds_.CompareBookmarks(ann, cid), -1);
  EXPECT_EQ(ds_.CompareBookmarks(cid, ann), 1);
  EXPECT_EQ(ds_.CompareBookmarks(cid, TBookmark()), -1);
  EXPECT_EQ(ds_.CompareBookmarks(TBookmark(), cid), 1);
  EXPECT_EQ(ds_.CompareBookmarks(TBookmark(), TBookmark()), 0);
  ds_.Edit();
  ds_.FieldByName("Name").SetAsString("Anna");
  ds_.Post();
  ds_.Delete();
  ds_.GotoBookmark(cid);
  EXPECT_EQ(Name(), "Cid");
  ds_.Edit();
  ds_.FieldByName("Amount").SetAsFloat(31);
  ds_.Post();
  ds_.Last();
  ds_.GotoBookmark(cid);
  EXPECT_EQ(ds_.FieldByName("Amount").AsFloat(), 31);
  EXPECT_FALSE(ds_.BookmarkValid(ann));
  try {
    ds_.GotoBookmark(ann);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Record not found");
  }
  ds_.Insert();
  // A row being inserted is not stored yet, so there is nothing a bookmark could refer to.
  EXPECT_TRUE(ds_.GetBookmark().empty());
  ds_.Cancel();
}

// Each case starts on Bob, so a failed search can be told from a successful one by the current row
// as well as by the result. A failed search still reports BeforeScroll, but no AfterScroll.
TEST_F(DataSetTest, LocateWithOptions) {
  ds_.Open();
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    const char* found;  // nullptr: not found
  };
  // Partial keys match a prefix, and the two options combine. Values are compared across kinds:
  // the stored amount 30.0 matches both 30 and "30". Oslo with 20 finds nothing because the only
  // row with 20 is in Bergen. A single field also accepts an array of one value.
  const Case cases[] = {
      {"Name", Variant("Cid"), 0, "Cid"},
      {"Name", Variant("cid"), 0, nullptr},
      {"Name", Variant("cid"), loCaseInsensitive, "Cid"},
      {"Name", Variant("Ci"), 0, nullptr},
      {"Name", Variant("Ci"), loPartialKey, "Cid"},
      {"Name", Variant("ci"), loPartialKey | loCaseInsensitive, "Cid"},
      {"City;Amount", Variant::FromArray({"Oslo", 30}), 0, "Cid"},
      {"City;Amount", Variant::FromArray({"Oslo", "30"}), 0, "Cid"},
      {"City;Amount", Variant::FromArray({"Oslo", 20}), 0, nullptr},
      {"ID", Variant(4), 0, "Dan"},
      {"ID", Variant::FromArray({Variant(2)}), 0, "Bob"},
  };
  for (const Case& c : cases) {
    ds_.First();
    ds_.Next();  // on Bob
    // From the second case on, the hooks are already in place, so First and Next above have logged
    // their own events. These must go before the search is observed.
    log_.clear();
    Hook(ds_, log_);
    bool found = ds_.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.found != nullptr) << c.fields;
    EXPECT_EQ(Name(), c.found ? c.found : "Bob") << c.fields;
    EXPECT_EQ(log_, found ? (Log{"BeforeScroll", "AfterScroll"}) : (Log{"BeforeScroll"}));
  }
  // The window follows the located record, and stays put when nothing is found.
  ds_.Locate("Name", Variant("Cid"), 0);
  // Moving one row in each direction proves that the neighbouring rows were loaded around the
  // found record and not left from the old position.
  ds_.Prior();
  EXPECT_EQ(Name(), "Bob");
  ds_.Locate("Name", Variant("Zed"), 0);
  ds_.Next();
  EXPECT_EQ(Name(), "Cid");
  EXPECT_THROW(ds_.Locate("Nope", Variant(1), 0), EDatabaseError);
}

// A null search value matches the row whose City is null. Under the filter a search sees visible
// rows only, so Bob from Bergen is not found although he is stored.
TEST_F(DataSetTest, LocateRespectsTheFilterAndFindsNulls) {
  ds_.AddRow({Variant(), "Nul", Variant(), 50.0});
  ds_.Open();
  EXPECT_TRUE(ds_.Locate("City", Variant(), 0));
  EXPECT_EQ(Name(), "Nul");
  ds_.SetFilter("City = 'Oslo'");
  ds_.SetFiltered(true);
  EXPECT_FALSE(ds_.Locate("Name", Variant("Bob"), 0));
  EXPECT_TRUE(ds_.Locate("Name", Variant("Cid"), 0));
}

// One result field gives a plain value, several give an array in the order they were named, and no
// match gives null. The lookup fires no events, and Next from Bob still leads to Cid, so the
// loaded rows are undisturbed too.
TEST_F(DataSetTest, LookupReturnsValuesWithoutMoving) {
  ds_.Open();
  ds_.Next();
  Hook(ds_, log_);
  EXPECT_EQ(ds_.Lookup("Name", Variant("Dan"), "City"), Variant("Roma"));
  Variant both = ds_.Lookup("Name", Variant("Cid"), "City;Amount");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0], Variant("Oslo"));
  EXPECT_EQ(both[1], Variant(30.0));
  EXPECT_TRUE(ds_.Lookup("Name", Variant("Zed"), "City").IsNull());
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(Name(), "Bob");
  ds_.Next();
  EXPECT_EQ(Name(), "Cid");
}

TEST_F(DataSetTest, CalculatedFieldsFollowEdits) {
  // Reads the column definitions while the dataset is still closed. Once persistent fields exist,
  // no default fields are made, so the loop must create the data fields itself next to the
  // calculated ones.
  ds_.FieldDefs().Update();
  for (const TFieldDef& def : ds_.FieldDefs()) ds_.CreateField(def.DataType, def.Name, def.Size);
  ds_.CreateField(ftString, "Label", 40, fkCalculated);
  ds_.CreateField(ftFloat, "Double", 0, fkCalculated);
  int calcs = 0;
  ds_.OnCalcFields = [&calcs](TDataSet& ds) {
    ++calcs;
    EXPECT_EQ(ds.State(), dsCalcFields);
    ds.FieldByName("Label").SetAsString(ds.FieldByName("Name").AsString() + "/" +
                                        ds.FieldByName("City").AsString());
    ds.FieldByName("Double").SetAsFloat(ds.FieldByName("Amount").AsFloat() * 2);
  };
  ds_.Open();
  EXPECT_FALSE(ds_.DefaultFields());
  EXPECT_EQ(ds_.FieldByName("Label").AsString(), "Ann/Oslo");
  // A calculated field has no column of its own, so its number is not a positive one.
  EXPECT_LE(ds_.FieldByName("Label").FieldNo(), 0);
  ds_.Next();
  EXPECT_EQ(ds_.FieldByName("Double").AsFloat(), 40);
  ds_.Edit();
  ds_.FieldByName("Amount").SetAsFloat(21);
  EXPECT_EQ(ds_.FieldByName("Double").AsFloat(), 42);
  // With automatic recalculation on, setting 21 gave 42 at once. Switched off, setting 22 leaves
  // the old 42 in place until the post calculates again and gives 44.
  ds_.SetAutoCalcFields(false);
  ds_.FieldByName("Amount").SetAsFloat(22);
  EXPECT_EQ(ds_.FieldByName("Double").AsFloat(), 42);
  ds_.Post();
  EXPECT_EQ(ds_.FieldByName("Double").AsFloat(), 44);
  EXPECT_GT(calcs, 0);
  ds_.Close();
  // Four data fields and two calculated ones. They belong to the caller's setup and therefore
  // survive the close, unlike default fields.
  EXPECT_EQ(ds_.FieldCount(), 6);  // persistent fields stay
  EXPECT_THROW(ds_.CreateField(ftString, "Label", 5), EDatabaseError);
}

// Persistent fields are bound to columns by name, without regard to case, and not by creation
// order: "amount" is created first yet gets number 4. A wrong binding would read another column's
// bytes, hence the value checks.
TEST_F(DataSetTest, PersistentFieldsInAnotherOrderReadTheirOwnColumns) {
  ds_.FieldDefs().Update();
  ds_.CreateField(ftFloat, "amount", 0);
  ds_.CreateField(ftString, "CITY", 20);
  ds_.CreateField(ftString, "Name", 20);
  ds_.CreateField(ftAutoInc, "id", 0);
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("ID").FieldNo(), 1);
  EXPECT_EQ(ds_.FieldByName("Amount").FieldNo(), 4);
  EXPECT_EQ(ds_.FieldByName("City").FieldNo(), 3);
  EXPECT_EQ(ds_.FieldByName("Name").FieldNo(), 2);
  EXPECT_EQ(ds_.FieldByName("City").AsString(), "Oslo");
  EXPECT_EQ(ds_.FieldByName("Amount").AsFloat(), 10);
  EXPECT_EQ(ds_.FieldByName("Name").AsString(), "Ann");
  ds_.Close();
  TMemoryDataSet other(People());
  other.FieldDefs().Update();
  other.CreateField(ftString, "Missing", 5);
  EXPECT_THROW(other.Open(), EDatabaseError);
}

// The chain runs from City in this dataset to Code in the other one, and from the row found there
// to its Country. Both the key pair and the result field must be set before opening.
TEST_F(DataSetTest, LookupFieldsReadAnotherDataset) {
  TMemoryDataSet cities({{"Code", ftString, 20}, {"Country", ftString, 20}});
  cities.AddRow({"Oslo", "Norway"});
  cities.AddRow({"Roma", "Italy"});
  cities.Open();
  ds_.FieldDefs().Update();
  for (const TFieldDef& def : ds_.FieldDefs()) ds_.CreateField(def.DataType, def.Name, def.Size);
  TField& country = ds_.CreateField(ftString, "Country", 20, fkLookup);
  country.LookupDataSet = &cities;
  country.KeyFields = "City";
  country.LookupKeyFields = "Code";
  country.LookupResultField = "Country";
  ds_.Open();
  EXPECT_EQ(country.AsString(), "Norway");
  ds_.Next();
  EXPECT_TRUE(country.IsNull());  // Bergen is not listed
  ds_.Last();
  EXPECT_EQ(country.AsString(), "Italy");
  // Reading the lookup field searched this dataset several times, but its own current row must
  // still be the first.
  EXPECT_EQ(cities.FieldByName("Code").AsString(), "Oslo");  // the lookup did not move it
}

// The 2 in the expected text is the numeric value of dsEdit, the state in which the change was
// made. The single entry also shows that posting does not report the change again.
TEST_F(DataSetTest, FieldOnChangeAndOldValues) {
  ds_.Open();
  std::vector<std::string> changes;
  ds_.FieldByName("City").OnChange = [&changes](TField& f) {
    changes.push_back(f.AsString() + " in " + std::to_string(f.DataSet()->State()));
  };
  ds_.Edit();
  ds_.FieldByName("City").SetAsString("Kyiv");
  // OldValue reads the copy of the stored row that InternalEdit took, so it still gives "Oslo"
  // while the field already holds the new text.
  EXPECT_EQ(ds_.FieldByName("City").OldValue(), Variant("Oslo"));
  EXPECT_EQ(ds_.FieldByName("City").AsString(), "Kyiv");
  ds_.Post();
  EXPECT_EQ(changes, (std::vector<std::string>{"Kyiv in 2"}));
}

// Default fields belong to one opening. Whatever was set on them, including handlers, must be gone
// at the next one, when the fields are made from the definitions again. The reference obtained
// before the close is not used after it.
TEST_F(DataSetTest, DefaultFieldsOfTheNextOpeningStartFresh) {
  ds_.Open();
  TField& city = ds_.FieldByName("City");
  city.SetDisplayLabel("Town");
  city.SetReadOnly(true);
  city.SetRequired(true);
  city.SetOrigin("People.City");
  city.KeyFields = "Name";
  city.LookupResultField = "Code";
  int changes = 0;
  city.OnChange = [&changes](TField&) { ++changes; };
  city.OnValidate = [](TField&) { throw EDatabaseError("refused"); };
  // FixedChar belongs to the string field class and not to the common field part, so it is checked
  // separately, through the data type reported after reopening.
  static_cast<TStringField&>(ds_.FieldByName("Name")).SetFixedChar(true);
  ds_.Close();
  EXPECT_EQ(ds_.FieldCount(), 0);

  ds_.Open();
  TField& again = ds_.FieldByName("City");
  EXPECT_EQ(again.DisplayLabel(), "City");
  EXPECT_FALSE(again.ReadOnly());
  EXPECT_FALSE(again.Required());
  EXPECT_EQ(again.Origin(), "");
  EXPECT_EQ(again.KeyFields, "");
  EXPECT_EQ(again.LookupResultField, "");
  EXPECT_EQ(again.DataSet(), &ds_);
  EXPECT_EQ(again.FieldNo(), 3);
  EXPECT_EQ(again.FieldKind(), fkData);
  EXPECT_EQ(ds_.FieldByName("Name").DataType(), ftString);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan"}));
  ds_.First();
  ds_.Edit();
  // A surviving OnValidate would raise "refused" here, and a surviving OnChange would raise the
  // count.
  again.SetAsString("Kyiv");  // neither refused nor reported to the old handlers
  ds_.Post();
  EXPECT_EQ(again.AsString(), "Kyiv");
  EXPECT_EQ(changes, 0);
}

// Changes one thing per position: A gets longer, B changes its type, C gives way to D, and E is
// new. A field kept from the first opening would show up in at least one of the checks.
TEST(DataSetFieldsTest, DefaultFieldsFollowDefinitionsChangedBetweenOpenings) {
  TMemoryDataSet ds({{"A", ftString, 10}, {"B", ftInteger}, {"C", ftString, 5}});
  ds.Open();
  ds.Close();
  // Allowed here because the dataset is closed and has stored no rows yet; a row laid out for the
  // old columns could not be read with the new ones.
  ds.SetColumns({{"A", ftString, 30}, {"B", ftFloat}, {"D", ftString, 5}, {"E", ftInteger}});
  ds.Open();
  struct Case {
    const char* name;
    TFieldType type;
    int size;
  };
  const Case cases[] = {
      {"A", ftString, 30}, {"B", ftFloat, 0}, {"D", ftString, 5}, {"E", ftInteger, 0}};
  ASSERT_EQ(ds.FieldCount(), 4);
  for (int i = 0; i < 4; ++i) {
    const TField& f = ds.Fields()[i];
    EXPECT_EQ(f.FieldName(), cases[i].name);
    EXPECT_EQ(f.DataType(), cases[i].type) << cases[i].name;
    EXPECT_EQ(f.Size(), cases[i].size) << cases[i].name;
    EXPECT_EQ(f.FieldNo(), i + 1) << cases[i].name;
    EXPECT_EQ(f.DataSet(), &ds);
  }
  EXPECT_EQ(ds.FindField("C"), nullptr);
  // Thirty characters fill the new size of A exactly and would not fit the earlier size of 10.
  ds.AppendRecord({std::string(30, 'a'), 2.5, "dd", 7});
  EXPECT_EQ(ds.FieldByName("A").AsString(), std::string(30, 'a'));
  EXPECT_DOUBLE_EQ(ds.FieldByName("B").AsFloat(), 2.5);
  EXPECT_EQ(ds.FieldByName("E").AsInteger(), 7);
  ds.Close();
  // The same definitions again: the fields read as before.
  ds.Open();
  EXPECT_EQ(ds.FieldByName("A").AsString(), std::string(30, 'a'));
  EXPECT_EQ(ds.FieldByName("D").AsString(), "dd");
}

// The fields' stamp stays while nothing changes the list or a listed field's name, type, size or
// required flag, and moves when anything does; two datasets never share one.
TEST(DataSetFieldsTest, FieldsStampMovesWithEveryChangeOfTheFields) {
  TMemoryDataSet ds({{"A", ftString, 10}, {"B", ftInteger}});
  ds.AddRow({"a", 1});
  ds.AddRow({"b", 2});
  TMemoryDataSet other({{"A", ftString, 10}, {"B", ftInteger}});
  EXPECT_NE(ds.FieldsStamp(), 0u);
  EXPECT_NE(ds.FieldsStamp(), other.FieldsStamp());
  struct Case {
    const char* what;
    std::function<void()> step;
    bool moves;
  };
  // The steps run in this order on one dataset, each from the state the previous one left.
  // Renaming needs the open fields, and the resize at the end needs the persistent field created
  // just before it, because closing has removed the default ones.
  const Case cases[] = {
      {"open", [&] { ds.Open(); }, true},
      {"rows read",
       [&] {
         for (ds.First(); !ds.Eof(); ds.Next()) ds.Fields()[0].AsString();
       },
       false},
      {"a row changed",
       [&] {
         ds.Edit();
         ds.Fields()[1].SetAsInteger(5);
         ds.Post();
       },
       false},
      {"label, origin, read-only",
       [&] {
         ds.Fields()[0].SetDisplayLabel("Label");
         ds.Fields()[0].SetOrigin("T.A");
         ds.Fields()[0].SetReadOnly(true);
       },
       false},
      {"renamed", [&] { ds.Fields()[0].SetFieldName("A2"); }, true},
      {"required", [&] { ds.Fields()[1].SetRequired(true); }, true},
      {"closed", [&] { ds.Close(); }, true},
      {"opened again", [&] { ds.Open(); }, true},
      {"closed again", [&] { ds.Close(); }, true},
      {"a persistent field", [&] { ds.CreateField(ftString, "A", 10); }, true},
      {"resized while closed", [&] { ds.Fields()[0].SetSize(12); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each step, so a case judges its own change and not the sum of the earlier
    // ones.
    const std::uint64_t before = ds.FieldsStamp();
    c.step();
    EXPECT_EQ(ds.FieldsStamp() != before, c.moves);
    EXPECT_NE(ds.FieldsStamp(), other.FieldsStamp());
  }
}

// The numbers must be 1, 3 and 4, since the skipped definition still occupies column 2. Numbering
// the fields 1, 2 and 3 would make B and C read the wrong columns.
TEST(DataSetFieldsTest, DefaultFieldsSkipADefinitionNoFieldShowsAndReadTheirOwnColumns) {
  // The definition in the middle makes no field: the fields after it are no longer at their
  // definitions' places, and each still reads its own column, at every opening.
  TMemoryDataSet ds({{"A", ftString, 10}, {"X", ftADT}, {"B", ftInteger}, {"C", ftString, 5}});
  ds.AddRow({"first", Variant(), 7, "c1"});
  // The second pass covers reopening with unchanged definitions, where the rows stored in the
  // first pass must still read correctly.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 3);
    EXPECT_EQ(ds.FindField("X"), nullptr);
    EXPECT_EQ(ds.FieldByName("A").FieldNo(), 1);
    EXPECT_EQ(ds.FieldByName("B").FieldNo(), 3);
    EXPECT_EQ(ds.FieldByName("C").FieldNo(), 4);
    EXPECT_EQ(ds.FieldByName("A").AsString(), "first");
    EXPECT_EQ(ds.FieldByName("B").AsInteger(), 7);
    EXPECT_EQ(ds.FieldByName("C").AsString(), "c1");
    ds.Close();
  }
}

TEST_F(DataSetTest, AppendRecordAndFieldValues) {
  ds_.Open();
  // Inserts, fills the fields by position and posts in one call. The null leaves ID unset, so the
  // number comes from the post.
  ds_.AppendRecord({Variant(), "Fay", "Nice", 60.0});
  EXPECT_EQ(Name(), "Fay");
  EXPECT_EQ(ds_.RecordCount(), 5);
  Variant values = ds_.FieldValues("Name;City");
  EXPECT_EQ(values, Variant::FromArray({"Fay", "Nice"}));
  ds_.Edit();
  // The array's values go to the named fields in order, and the integer 61 is converted to the
  // float column's type.
  ds_.SetFieldValues("City;Amount", Variant::FromArray({"Lyon", 61}));
  ds_.Post();
  EXPECT_EQ(ds_.FieldValues("City"), Variant("Lyon"));
  EXPECT_EQ(ds_.FieldByName("Amount").AsFloat(), 61);
}

TEST_F(DataSetTest, BlobStreamsWriteInEditModeOnly) {
  TMemoryDataSet ds({{"Key", ftString, 10}, {"Notes", ftMemo}});
  ds.AddRow({"a", "first"});
  ds.Open();
  TField& notes = ds.FieldByName("Notes");
  EXPECT_EQ(notes.AsString(), "first");
  try {
    // Asking for a write stream is itself the refused act: the error comes before a byte is
    // written, because the record is only being browsed.
    ds.CreateBlobStream(&notes, bmWrite);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Table is not in edit or insert mode.");
  }
  ds.Edit();
  notes.SetAsString("second");
  EXPECT_TRUE(static_cast<TBlobField&>(notes).Modified());
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(notes.AsString(), "second");
  ds.Post();
  // The BLOB field has a modified flag of its own beside the dataset's. Posting must clear it, or
  // the next edit would begin as if the BLOB had already been changed.
  EXPECT_FALSE(static_cast<TBlobField&>(notes).Modified());
  EXPECT_EQ(ds.Stored(0, 1), Variant("second"));
  ds.Edit();
  notes.Clear();
  EXPECT_TRUE(notes.IsNull());
}

// A control-like link that records what it is told.
class RecordingLink : public TDataLink {
 public:
  Log events;

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int distance) override {
    events.push_back("scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "browsing"); }
  // A null field means that the whole record may have changed; otherwise just the named field did.
  void RecordChanged(TField* field) override {
    events.push_back(field ? "field " + field->FieldName() : "record");
  }
  void UpdateData() override { events.push_back("update"); }
};

// Two observers hear the same actions: the link gets a separate call for each kind, while the
// source's handlers see a scroll and a record change alike as "data". The number after "state" is
// the state's numeric value, 1 for browsing and 2 for editing.
TEST_F(DataSetTest, DataSourceTellsLinksAndHandlers) {
  TDataSource source;
  RecordingLink link;
  Log source_events;
  source.OnStateChange = [&source_events](TDataSource& s) {
    source_events.push_back("state " + std::to_string(s.State()));
  };
  source.OnDataChange = [&source_events](TDataSource&, TField* field) {
    source_events.push_back(field ? "data " + field->FieldName() : "data");
  };
  source.OnUpdateData = [&source_events](TDataSource&) { source_events.push_back("update"); };
  link.SetDataSource(&source);
  source.SetDataSet(&ds_);
  ds_.Open();
  ds_.Next();
  source.Edit();
  EXPECT_EQ(ds_.State(), dsEdit);
  ds_.FieldByName("Name").SetAsString("Bo");
  // Post asks for an update while the record is still being edited, so that a control can hand
  // over its pending text, and only then reports the return to browsing.
  ds_.Post();
  EXPECT_EQ(link.events, (Log{"active", "scrolled 1", "editing", "record", "field Name", "update",
                              "browsing", "changed"}));
  EXPECT_EQ(source_events,
            (Log{"state 1", "data", "state 2", "data", "data Name", "update", "state 1", "data"}));
  ds_.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), dsInactive);
}

// Disabling is counted: after two calls the first EnableControls stays silent, and the second
// sends one "changed" in place of everything that happened meanwhile.
TEST_F(DataSetTest, DisabledControlsHearOneChangeAtTheEnd) {
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds_);
  ds_.Open();
  link.events.clear();
  ds_.DisableControls();
  ds_.DisableControls();
  ds_.Next();
  ds_.Edit();
  ds_.FieldByName("City").SetAsString("X");
  ds_.Post();
  ds_.Last();
  EXPECT_TRUE(link.events.empty());
  ds_.EnableControls();
  EXPECT_TRUE(link.events.empty());
  ds_.EnableControls();
  EXPECT_EQ(link.events, (Log{"changed"}));
  EXPECT_FALSE(ds_.ControlsDisabled());
}

// The link shows 5 of the 14 rows, and ActiveRecord is the current row's place within those five.
// The window must be moved no further than needed to keep the current row in it.
TEST_F(DataSetTest, LinkBufferCountKeepsAWindowOfRows) {
  for (int i = 0; i < 10; ++i) ds_.AddRow({Variant(), "P" + std::to_string(i), "X", i});
  TDataSource source;
  RecordingLink grid;
  grid.SetDataSource(&source);
  grid.SetBufferCount(5);
  source.SetDataSet(&ds_);
  ds_.Open();
  EXPECT_EQ(grid.RecordCount(), 5);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  // Each row of the window reads its own record.
  std::vector<std::string> rows;
  for (int i = 0; i < grid.RecordCount(); ++i) {
    // Selects the window row that the fields read, without moving the dataset. It has to be set
    // back to the current row afterwards, as is done below the loop, or later reads would come
    // from the wrong row.
    grid.SetActiveRecord(i);
    rows.push_back(ds_.FieldByName("Name").AsString());
  }
  grid.SetActiveRecord(0);
  EXPECT_EQ(rows, (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan", "P0"}));
  // From Ann at index 0, six rows on is index 6: four fixture rows, then P0, P1 and P2. The window
  // slides just far enough, so P2 takes its last place, 4, and Prior then moves to place 3 without
  // sliding.
  ds_.MoveBy(6);
  EXPECT_EQ(Name(), "P2");
  EXPECT_EQ(grid.ActiveRecord(), 4);
  ds_.Prior();
  EXPECT_EQ(grid.ActiveRecord(), 3);
  ds_.Last();
  EXPECT_EQ(Name(), "P9");
  EXPECT_EQ(grid.ActiveRecord(), 4);
  ds_.Insert();
  ds_.FieldByName("Name").SetAsString("New");
  ds_.Post();
  EXPECT_EQ(Name(), "New");
  EXPECT_EQ(ds_.RecordCount(), 15);
  // Shrinking the window must keep the current record inside it, so the place can be at most 1.
  grid.SetBufferCount(2);
  EXPECT_EQ(Name(), "New");
  EXPECT_LE(grid.ActiveRecord(), 1);
  ds_.First();
  EXPECT_EQ(Name(), "Ann");
}

// The detail shows the rows whose Customer equals the master's current Name: two for Ann, one for
// Bob and none for Cid. Moving the master is enough; the detail is never told directly.
TEST_F(DataSetTest, MasterDetailFollowsTheMasterRecord) {
  TMemoryDataSet orders({{"Customer", ftString, 20}, {"Item", ftString, 20}});
  orders.AddRow({"Ann", "pen"});
  orders.AddRow({"Bob", "ink"});
  orders.AddRow({"Ann", "pad"});
  TDataSource master_source;
  master_source.SetDataSet(&ds_);
  orders.SetMaster(&master_source, "Name", "Customer");
  ds_.Open();
  orders.Open();
  auto items = [&orders] {
    std::vector<std::string> list;
    for (orders.First(); !orders.Eof(); orders.Next()) {
      list.push_back(orders.FieldByName("Item").AsString());
    }
    return list;
  };
  EXPECT_EQ(items(), (std::vector<std::string>{"pen", "pad"}));
  EXPECT_EQ(orders.RecordCount(), 2);
  ds_.Next();
  EXPECT_EQ(items(), (std::vector<std::string>{"ink"}));
  ds_.Next();
  EXPECT_TRUE(orders.IsEmpty());
  ds_.Close();  // the detail shows everything once its master is gone
  EXPECT_EQ(orders.RecordCount(), 3);

  TDataSource detail_source;
  detail_source.SetDataSet(&orders);
  try {
    // The orders already take their master from this source, so giving them to it as its dataset
    // would make them their own master. The last check tries the same loop from the other side,
    // through SetMaster.
    master_source.SetDataSet(&orders);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Circular data links are not allowed.");
  }
  EXPECT_THROW(orders.SetMaster(&detail_source, "Item", "Item"), EDatabaseError);
}

// Rereading keeps Bob current and reports no scroll, since the record has not changed as far as a
// caller can tell.
TEST_F(DataSetTest, RefreshAndResyncKeepThePosition) {
  ds_.Open();
  ds_.Next();
  Hook(ds_, log_);
  ds_.Refresh();
  EXPECT_EQ(Name(), "Bob");
  EXPECT_EQ(log_, (Log{"BeforeRefresh", "AfterRefresh"}));
  ds_.Resync(rmExact | rmCenter);
  EXPECT_EQ(Name(), "Bob");
}

// Rows are read as usual during a block read, but the link hears nothing of the moves. Setting the
// size back to 0 returns to browse state and sends the one "changed" that brings the link up to
// date.
TEST_F(DataSetTest, BlockReadSuppressesNotificationsUntilItEnds) {
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds_);
  ds_.Open();
  link.events.clear();
  ds_.SetBlockReadSize(10);
  EXPECT_EQ(ds_.State(), dsBlockRead);
  std::vector<std::string> names;
  while (!ds_.Eof()) {
    names.push_back(Name());
    ds_.Next();
  }
  EXPECT_EQ(names.size(), 4u);
  ds_.SetBlockReadSize(0);
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_EQ(link.events, (Log{"changed"}));
}

}  // namespace
}  // namespace dorvik

namespace dorvik {
namespace {

// Exposes which buffer field access uses in each state.
class StateProbe : public testing::TMemoryDataSet {
 public:
  using TMemoryDataSet::TMemoryDataSet;
  // Switches the state just long enough to ask for the buffer, then restores it, so a probe leaves
  // the dataset as it was.
  TRecordBuffer BufferIn(TDataSetState state) {
    TDataSetState saved = SetTempState(state);
    TRecordBuffer buffer = GetStateBuffer();
    RestoreState(saved);
    return buffer;
  }
  // Hides the dataset's own Active, which tells whether it is open; on this class the name gives
  // the active buffer.
  TRecordBuffer Active() const { return ActiveBuffer(); }
  TRecordBuffer Calc() const { return CalcBuffer(); }
  void PointFilterAt(TRecordBuffer buffer) { SetFilterBuffer(buffer); }
};

// The edit-like states share the active buffer, the two calculation states share the calculation
// buffer, and the filter state reads whatever buffer was set. The old-value state gives none here,
// because the memory dataset supplies its old values through ValueBuffer instead.
TEST(DataSetStateTest, EachStateReadsItsOwnBuffer) {
  StateProbe ds({{"Name", ftString, 10}});
  ds.Open();
  EXPECT_EQ(ds.BufferIn(dsBrowse), nullptr);  // empty: no record to read
  ds.AddRow({"a"});
  // The row was stored directly, without events, so the open dataset has not noticed it. First
  // reads the rows again and gives the dataset a current record.
  ds.First();
  std::uint8_t filter_record[64] = {};
  ds.PointFilterAt(filter_record);
  struct Case {
    TDataSetState state;
    TRecordBuffer expected;
  };
  const Case cases[] = {
      {dsBrowse, ds.Active()},     {dsEdit, ds.Active()},      {dsInsert, ds.Active()},
      {dsNewValue, ds.Active()},   {dsBlockRead, ds.Active()}, {dsCalcFields, ds.Calc()},
      {dsInternalCalc, ds.Calc()}, {dsFilter, filter_record},  {dsOldValue, nullptr},
      {dsSetKey, nullptr},         {dsInactive, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(ds.BufferIn(c.state), c.expected) << int(c.state);
  // The filter buffer is a local array that goes away before the dataset does, so the dataset must
  // not keep pointing at it.
  ds.PointFilterAt(nullptr);
}

// The missing Key is noticed at the post inside AppendRecord, which then drops the row it had
// begun. The second call shows that the dataset is ready for use at once.
TEST(DataSetStateTest, FailedAppendRecordLeavesNoRow) {
  testing::TMemoryDataSet ds({{"Key", ftString, 10, true}, {"Note", ftString, 10}});
  ds.Open();
  EXPECT_THROW(ds.AppendRecord({Variant(), "n"}), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.StoredRows(), 0);
  ds.AppendRecord({"k", "n"});
  EXPECT_EQ(ds.StoredRows(), 1);
}

// While the master is closed the link has no fields to resolve, so opening the detail succeeds
// with a wrong name. The name is looked up when the master opens, and the error therefore comes
// out of the master's Open.
TEST(DataSetStateTest, MasterLinkToAnUnknownFieldRaises) {
  testing::TMemoryDataSet master({{"Key", ftString, 10}});
  testing::TMemoryDataSet detail({{"Key", ftString, 10}});
  TDataSource source;
  source.SetDataSet(&master);
  detail.SetMaster(&source, "Nope", "Key");
  detail.Open();
  try {
    master.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Nope' not found");
  }
}

// Default fields made of their definitions in order know at once whether one of them is an
// internal calculated field: the calculated fields of each record read run exactly then, at
// every opening.
TEST(DataSetFieldsTest, InternalCalculatedDefinitionsRunTheCalculationAtEveryOpening) {
  class Calculated : public TMemoryDataSet {
   public:
    Calculated(std::vector<Column> columns, int internal)
        : TMemoryDataSet(std::move(columns)), internal_(internal) {}
    // Closes the dataset while this class is still whole. In the base destructor, virtual calls
    // would no longer reach the override below.
    ~Calculated() override { Destroying(); }

   protected:
    void InternalInitFieldDefs() override {
      // The base must run first: it clears the definitions and builds them anew, so a mark set
      // earlier would be lost.
      TMemoryDataSet::InternalInitFieldDefs();
      if (internal_ >= 0) FieldDefs()[internal_].InternalCalcField = true;
    }

   private:
    int internal_;
  };
  struct Case {
    int internal;  // the definition made internal calculated, -1 none
    int per_record;
  };
  const Case cases[] = {{-1, 0}, {0, 1}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internal);
    Calculated ds({{"A", ftString, 10}, {"B", ftInteger}}, c.internal);
    ds.AddRow({"a", 1});
    ds.AddRow({"b", 2});
    int calculations = 0;
    ds.OnCalcFields = [&calculations](TDataSet&) { ++calculations; };
    for (int opening = 0; opening < 2; ++opening) {
      ds.Open();
      // Opening reads records too and may already have calculated, so the count starts after it.
      // With one calculation for each of the two rows read, the loop then gives 2, and without an
      // internal calculated field it gives 0.
      calculations = 0;
      for (ds.First(); !ds.Eof(); ds.Next()) {
      }
      EXPECT_EQ(calculations, 2 * c.per_record);
      if (c.internal >= 0) {
        EXPECT_EQ(ds.Fields()[c.internal].FieldKind(), fkInternalCalc);
      }
      ds.Close();
    }
  }
}

}  // namespace
}  // namespace dorvik
