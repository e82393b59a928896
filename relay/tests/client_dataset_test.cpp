// The client dataset's own storage, without a server: edits and their cache, sorting, the
// filter seam and briefcase files.

#include "relay/client_dataset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/db/db_error.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/str_utils.h"
#include "relay/briefcase_format.h"
#include "relay/engine_filter.h"
#include "relay/tests/relay_fixture.h"
#include "relay/wire_format.h"

namespace dorvik {
namespace {

using testing::ScratchDir;

// Exercises a client dataset held in memory: sorting, filtering, cached edits and briefcase files,
// with no server behind it. Many of the tests start from the same four contacts, built here by
// closing the dataset, defining its columns anew and appending rows, so a second call on the same
// dataset starts over while a filter set before stays in force. The appended rows count as pending
// inserts until MergeChangeLog, which decides what old values, change counts and CancelUpdates
// give afterwards. C3 has no Age, and C3 and C4 stop short of Photo and Active, which gives the
// filters NULLs to judge. Results are mostly read by walking the dataset from First to Eof, which
// moves the cursor. Filter evaluators come from a factory shared by all datasets, so a test that
// replaces it sets it back to null before it ends.
void MakeContacts(TRelayClientDataSet& ds) {
  ds.SetName("cdsContacts");
  ds.Close();
  ds.FieldDefs().Clear();
  ds.FieldDefs().Add("ContactNo", ftString, 10);
  ds.FieldDefs().Add("Surname", ftString, 30);
  ds.FieldDefs().Add("Age", ftInteger);
  ds.FieldDefs().Add("RecordState", ftString, 20);
  ds.FieldDefs().Add("Photo", ftBlob);
  ds.FieldDefs().Add("Active", ftBoolean);
  ds.CreateDataSet();
  ds.AppendRecord(
      {Variant("C1"), Variant("smith"), Variant(40), Variant(""), Variant(), Variant(true)});
  ds.AppendRecord({Variant("C2"), Variant("Adams"), Variant(31), Variant("Deleted Record"),
                   Variant(), Variant(false)});
  ds.AppendRecord({Variant("C3"), Variant("Brown"), Variant(), Variant("")});
  ds.AppendRecord({Variant("C4"), Variant("Adams"), Variant(25), Variant("")});
}

// Collects one field's text in the order the dataset shows its rows, so sorting and filtering both
// appear in the result. The walk moves the cursor: it ends at Eof, and a caller that needs a
// certain row must go there again.
std::vector<std::string> Column(TRelayClientDataSet& ds, const char* field) {
  std::vector<std::string> values;
  ds.First();
  while (!ds.Eof()) {
    values.push_back(ds.FieldByName(field).AsString());
    ds.Next();
  }
  return values;
}

// The two Adams rows tell the cases apart: by Surname alone C2 stays before C4 as appended, while
// Age as second key puts C4 (25) before C2 (31). Age descending gives 40, 31, 25 and then the NULL
// of C3, and the name " age " is found despite its blanks and case.
TEST(RelayClientDataSetTest, SortsByOneOrMoreFieldsEitherWay) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  struct Case {
    std::vector<TRelaySortField> sort;
    std::vector<std::string> order;
  } cases[] = {
      {{}, {"C1", "C2", "C3", "C4"}},
      {{{"Surname", false}}, {"C2", "C4", "C3", "C1"}},
      {{{"Surname", false}, {"Age", false}}, {"C4", "C2", "C3", "C1"}},
      {{{" age ", true}}, {"C1", "C2", "C4", "C3"}},
  };
  for (const Case& c : cases) {
    ds.SortOnFields(c.sort);
    EXPECT_EQ(Column(ds, "ContactNo"), c.order);
  }
  EXPECT_THROW(ds.SortOnFields("Nope"), EDatabaseError);
  // Compares with the last case because its sort was the last to succeed; a case added to the end
  // of the table must move this index too.
  EXPECT_EQ(Column(ds, "ContactNo"), cases[3].order) << "a failed sort keeps the order";
}

// Rows posted into a sorted view stand where sorting every row again puts them: whatever order
// they come in, equal keys after those already there, NULLs first, either direction, after an
// edit that moved a key, and the cursor on the row just posted.
TEST(RelayClientDataSetTest, RowsPostedIntoASortedViewStandWhereAWholeSortPutsThem) {
  using Row = std::pair<Variant, Variant>;  // Surname, Age
  struct Case {
    const char* name;
    std::vector<TRelaySortField> sort;
    // Rows in the order they are posted; row i is named "C" plus i. For the ties and NULLs case
    // the sorted order is C1, C4 (NULL), C3 (Adams), then C0, C2, C5 (Brown), equal keys keeping
    // their order of arrival.
    std::vector<Row> rows;
  } cases[] = {
      {"in order",
       {{"Surname", false}},
       {{Variant("Adams"), Variant(1)},
        {Variant("Brown"), Variant(2)},
        {Variant("Cole"), Variant(3)}}},
      {"reversed",
       {{"Surname", false}},
       {{Variant("Cole"), Variant(1)},
        {Variant("Brown"), Variant(2)},
        {Variant("Adams"), Variant(3)}}},
      {"ties and NULLs",
       {{"Surname", false}},
       {{Variant("Brown"), Variant(1)},
        {Variant(), Variant(2)},
        {Variant("Brown"), Variant(3)},
        {Variant("Adams"), Variant(4)},
        {Variant(), Variant(5)},
        {Variant("Brown"), Variant(6)}}},
      {"descending numbers",
       {{"Age", true}},
       {{Variant("a"), Variant(30)},
        {Variant("b"), Variant(5)},
        {Variant("c"), Variant(30)},
        {Variant("d"), Variant()},
        {Variant("e"), Variant(100)},
        {Variant("f"), Variant(-2)}}},
      {"two keys, both ways",
       {{"Surname", false}, {"Age", true}},
       {{Variant("Lee"), Variant(20)},
        {Variant("Kim"), Variant(20)},
        {Variant("Lee"), Variant(40)},
        {Variant("Lee"), Variant(20)},
        {Variant("Kim"), Variant()},
        {Variant("Ann"), Variant(1)}}},
      {"bytes, not the collation",
       {{"Surname", false}},
       {{Variant("b"), Variant(1)},
        {Variant("B"), Variant(2)},
        {Variant("\xC3\xA4"), Variant(3)},
        {Variant("a"), Variant(4)},
        {Variant("A"), Variant(5)}}},
  };
  auto make = [](TRelayClientDataSet& ds) {
    ds.FieldDefs().Add("ContactNo", ftString, 10);
    ds.FieldDefs().Add("Surname", ftString, 30);
    ds.FieldDefs().Add("Age", ftInteger);
    ds.CreateDataSet();
  };
  // Fills and posts a row the caller has already begun. Append or Insert stays outside, so the
  // same values can enter a view in either way.
  auto put = [](TRelayClientDataSet& ds, const std::string& no, const Row& row) {
    ds.FieldByName("ContactNo").SetAsString(no);
    ds.FieldByName("Surname").SetAsVariant(row.first);
    ds.FieldByName("Age").SetAsVariant(row.second);
    ds.Post();
  };
  for (const Case& c : cases) {
    // `placed` takes each row as it comes; `whole` is sorted again after each.
    TRelayClientDataSet placed, whole;
    make(placed);
    make(whole);
    // Sorts once, while the dataset is still empty; from here on Post alone must keep the rows in
    // order.
    placed.SortOnFields(c.sort);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const std::string no = "C" + std::to_string(i);
      // Append and Insert begin the new row at different places, so alternating them checks that
      // the keys and not the starting place decide where it ends up.
      if (i % 2 == 0) {
        placed.Append();
      } else {
        placed.Insert();
      }
      put(placed, no, c.rows[i]);
      // Must come before Column, which walks the cursor away from the row just posted.
      EXPECT_EQ(placed.FieldByName("ContactNo").AsString(), no) << c.name;
      whole.Append();
      put(whole, no, c.rows[i]);
      whole.SortOnFields(c.sort);
      EXPECT_EQ(Column(placed, "ContactNo"), Column(whole, "ContactNo")) << c.name << ", row " << i;
    }
    // A key edited in place stays until the view is sorted again; the next posted row sorts it.
    for (TRelayClientDataSet* ds : {&placed, &whole}) {
      // The first row gets keys that belong elsewhere, and then one more row is posted. In the "in
      // order" case C0 turns from Adams to Zed, and posting Bee must leave Last, C1, C2, C0 in
      // both datasets.
      ds->First();
      ds->Edit();
      ds->FieldByName("Surname").SetAsString("Zed");
      ds->FieldByName("Age").SetAsInteger(-5);
      ds->Post();
      ds->Append();
      put(*ds, "Last", {Variant("Bee"), Variant(7)});
    }
    // Sorts only `whole`; `placed` has to have moved the edited row already when "Last" was
    // posted.
    whole.SortOnFields(c.sort);
    EXPECT_EQ(Column(placed, "ContactNo"), Column(whole, "ContactNo")) << c.name << ", edited";
  }
}

// Each case is checked by a forward walk, the count, a backward walk with record numbers, and a
// jump to the last record number, since all of these must skip the same rows.
TEST(RelayClientDataSetTest, FilterTextFollowsTheEnginesRules) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  // With a NULL Age, "Age > 30" is plainly false, so NOT (Age > 30) lets C3 in beside C4. A star
  // stands for the rest of a text only at its end: 'Ad*' finds Adams, '*s' does not, and
  // foNoPartialCompare takes the star as an ordinary character.
  struct Case {
    const char* filter;
    TFilterOptions options;
    std::vector<std::string> rows;
  } cases[] = {
      {"RecordState <> 'Deleted Record'", 0, {"C1", "C3", "C4"}},
      {"Age > 30", 0, {"C1", "C2"}},
      {"Age IS NULL", 0, {"C3"}},
      // A NULL Boolean is not TRUE, and NULL <> TRUE holds for it as in the engine.
      {"Active <> TRUE", 0, {"C2", "C3", "C4"}},
      {"Active", 0, {"C1"}},
      {"Surname = 'ADAMS'", foCaseInsensitive, {"C2", "C4"}},
      {"Surname = 'ADAMS'", 0, {}},
      {"Surname = 'Ad*'", 0, {"C2", "C4"}},
      {"Surname = 'Ad*'", foNoPartialCompare, {}},
      {"Surname = 'ad*'", foCaseInsensitive, {"C2", "C4"}},
      {"Surname = 'ad*'", foCaseInsensitive | foNoPartialCompare, {}},
      {"Surname <> 'Ad*'", 0, {"C1", "C3"}},
      {"Surname = '*s'", 0, {}},
      {"RecordState = ''", 0, {}},
      {"RecordState IS NULL", 0, {}},
      {"RecordState = null", 0, {}},
      {"Age = null", 0, {"C3"}},
      {"Age > 30 OR Surname = 'Brown'", 0, {"C1", "C2", "C3"}},
      {"NOT (Age > 30)", 0, {"C3", "C4"}},
      {"Age >= 25 AND Age <= 31", 0, {"C2", "C4"}},
      {"Active = FALSE", 0, {"C2"}},
      {"Photo IS NULL", 0, {"C1", "C2", "C3", "C4"}},
      {"UPPER(Surname) = 'SMITH'", 0, {"C1"}},
      {"Surname = 'Adams' And Active <> TRUE And Photo = null", 0, {"C2", "C4"}},
  };
  ds.SetFiltered(true);
  for (const Case& c : cases) {
    ds.SetFilterOptions(c.options);
    ds.SetFilter(c.filter);
    EXPECT_EQ(Column(ds, "ContactNo"), c.rows) << c.filter;
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(c.rows.size())) << c.filter;
    // Walking back passes the same rows, and record numbers count only those.
    std::vector<std::string> back;
    for (ds.Last(); !ds.Bof(); ds.Prior()) {
      // Inserting at the front turns the backward walk into forward order, so it can be compared
      // with the same list.
      back.insert(back.begin(), ds.FieldByName("ContactNo").AsString());
      // With three rows, `back` holds one entry at the last row, giving 3 - 1 + 1 = 3, and the
      // number falls to 1 at the first.
      EXPECT_EQ(ds.RecNo(), static_cast<int>(c.rows.size() - back.size()) + 1) << c.filter;
    }
    EXPECT_EQ(back, c.rows) << c.filter;
    if (!c.rows.empty()) {
      // A record number counts passing rows only: with C1, C3 and C4 showing, number 3 must land
      // on C4, the fourth row held.
      ds.SetRecNo(static_cast<int>(c.rows.size()));
      EXPECT_EQ(ds.FieldByName("ContactNo").AsString(), c.rows.back()) << c.filter;
    }
  }
  // SetFilter and First share the block, so the error may come from either: the text need only be
  // refused by the time rows are read.
  EXPECT_THROW(
      {
        ds.SetFilter("Surname = = 'x'");
        ds.First();
      },
      EDatabaseError);
  EXPECT_THROW(
      {
        ds.SetFilter("NoSuchField = 1");
        ds.First();
      },
      EDatabaseError);
}

// The client writes a filter's dates in its short date format; the engine's own form reads too.
TEST(RelayClientDataSetTest, FilterDatesAreReadInTheClientsFormat) {
  // A copy of the process-wide settings, put back at the end so that later tests read dates as
  // before. The checks in between are EXPECTs, which let a failing run go on to that line.
  const FormatSettings saved = DefaultFormatSettings();
  DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
  DefaultFormatSettings().DateSeparator = '/';
  TRelayClientDataSet ds;
  ds.FieldDefs().Add("ItemNo", ftString, 10);
  ds.FieldDefs().Add("Due", ftDate);
  ds.FieldDefs().Add("Stamp", ftDateTime);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("I1"), Variant::FromDateTime(EncodeDate(2005, 3, 31)),
                   Variant::FromDateTime(EncodeDateTime(2005, 3, 31, 9, 0, 0, 0))});
  ds.AppendRecord({Variant("I2"), Variant::FromDateTime(EncodeDate(2005, 4, 1)),
                   Variant::FromDateTime(EncodeDateTime(2005, 4, 1, 9, 0, 0, 0))});
  ds.AppendRecord({Variant("I3"), Variant::FromDateTime(EncodeDate(2006, 3, 31)),
                   Variant::FromDateTime(EncodeDateTime(2006, 3, 31, 9, 0, 0, 0))});
  // Day and month must not be swapped: '01/04/2005' is 1 April, which shuts out I1 of 31 March;
  // read as 4 January it would let I1 in. A date compared with Stamp means its midnight, so I2 at
  // 9:00 on 1 April is not below '01/04/2005'.
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
  } cases[] = {
      {"Due >= '01/04/2005' AND Due <= '31/03/2006'", {"I2", "I3"}},
      {"Due >= '2005-04-01' AND Due <= '2006-03-31'", {"I2", "I3"}},
      {"Due = '31/03/2005'", {"I1"}},
      {"Stamp < '01/04/2005'", {"I1"}},
  };
  ds.SetFiltered(true);
  for (const Case& c : cases) {
    ds.SetFilter(c.filter);
    EXPECT_EQ(Column(ds, "ItemNo"), c.rows) << c.filter;
  }
  // Has 31 in both places, so no order of day and month makes a date of it, and the filter is
  // refused instead of matching nothing.
  EXPECT_THROW(
      {
        ds.SetFilter("Due >= '31/31/2005'");
        ds.First();
      },
      EDatabaseError);
  // Dates sort by their value, not by their text in the user's format.
  ds.SetFiltered(false);
  // By text in dd/mm/yyyy the descending order would be I3, I1, I2, because "31/03/2005" stands
  // after "01/04/2005"; by value I2 comes before I1.
  ds.SortOnFields("Due", true);
  EXPECT_EQ(Column(ds, "ItemNo"), (std::vector<std::string>{"I3", "I2", "I1"}));
  ds.SortOnFields("Stamp");
  EXPECT_EQ(Column(ds, "ItemNo"), (std::vector<std::string>{"I1", "I2", "I3"}));
  DefaultFormatSettings() = saved;
}

// Stands in for another evaluator: "Field <> 'text'" only.
class NotEqualEvaluator : public TRelayFilterEvaluator {
 public:
  // Splits the text at the first "<>" into a field name and a quoted value. The case flag has no
  // name because this evaluator always compares exactly.
  void Prepare(const std::string& text, TDataSet& dataset, bool) override {
    std::size_t at = text.find("<>");
    if (at == std::string::npos) throw EDatabaseError("bad filter");
    // Keeps the position among the field definitions, which is what Accepts passes to `value`; a
    // negative position means the name is unknown and must not get that far.
    field_ = dataset.FieldDefs().IndexOf(Trim(text.substr(0, at)));
    if (field_ < 0) throw EDatabaseError("no such field");
    value_ = AnsiDequotedStr(Trim(text.substr(at + 2)));
  }
  // Needs a successful Prepare first, since until then field_ is -1 and names no field.
  bool Accepts(const FieldValue& value) override { return value(field_).AsString() != value_; }

 private:
  int field_ = -1;
  std::string value_;
};

// A row must pass both judges: the text drops C2 for its RecordState, and the handler drops C3 for
// its NULL Age.
TEST(RelayClientDataSetTest, FilterTextAndOnFilterRecordWorkTogether) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  SetRelayFilterEvaluatorFactory([] { return std::make_unique<NotEqualEvaluator>(); });
  ds.SetFilter("RecordState <> 'Deleted Record'");
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = !d.FieldByName("Age").IsNull(); });
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C1", "C4"}));
  ds.Last();
  EXPECT_EQ(ds.RecNo(), 2);
  SetRelayFilterEvaluatorFactory(nullptr);
  ds.SetFilter("Surname = 'Adams'");
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C2", "C4"}))
      << "the engine's evaluator again";
}

// Counts how often the engine's evaluator is prepared: once per filter, however many rows and
// scans it judges.
class CountingEvaluator : public TRelayFilterEvaluator {
 public:
  // The count lives in the test, because the factory may make several evaluators and all of them
  // must add to one number. The inner evaluator is made directly by the engine's function, not
  // through the factory, which at that time makes this class.
  explicit CountingEvaluator(int& prepared)
      : prepared_(prepared), inner_(CreateEngineFilterEvaluator()) {}
  void Prepare(const std::string& text, TDataSet& dataset, bool case_insensitive) override {
    ++prepared_;
    inner_->Prepare(text, dataset, case_insensitive);
  }
  bool Accepts(const FieldValue& value) override { return inner_->Accepts(value); }

 private:
  int& prepared_;
  std::unique_ptr<TRelayFilterEvaluator> inner_;
};

// The evaluator's Prepare count shows that repeated scans share one prepared filter, and the steps
// after it show that the sharing never serves an outdated one.
TEST(RelayClientDataSetTest, AFilterChangedBetweenScansTakesEffect) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  int prepared = 0;
  SetRelayFilterEvaluatorFactory(
      [&prepared] { return std::make_unique<CountingEvaluator>(prepared); });
  ds.SetFilter("Age > 30");
  ds.SetFiltered(true);
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(prepared, 1) << "one preparation for every scan of one filter";

  // Steps build on one another, so their order matters: 'ADA*' finds Adams only because the case
  // option from the step before still holds, and "Age < 35", set while unfiltered, shows its
  // effect only once filtering is on again.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> rows;
  } steps[] = {
      {"new text", [&] { ds.SetFilter("Surname = 'adams'"); }, {}},
      {"case option", [&] { ds.SetFilterOptions(foCaseInsensitive); }, {"C2", "C4"}},
      {"partial option", [&] { ds.SetFilter("Surname = 'ADA*'"); }, {"C2", "C4"}},
      {"no partial", [&] { ds.SetFilterOptions(foCaseInsensitive | foNoPartialCompare); }, {}},
      {"unfiltered", [&] { ds.SetFiltered(false); }, {"C1", "C2", "C3", "C4"}},
      {"text set while unfiltered", [&] { ds.SetFilter("Age < 35"); }, {"C1", "C2", "C3", "C4"}},
      {"filtered again", [&] { ds.SetFiltered(true); }, {"C2", "C4"}},
      {"sorted", [&] { ds.SortOnFields("Age"); }, {"C4", "C2"}},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(Column(ds, "ContactNo"), step.rows) << step.what;
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(step.rows.size())) << step.what;
  }
  // A filter that does not compile raises at each scan; a good one after it works.
  EXPECT_THROW(
      {
        ds.SetFilter("Age > > 1");
        ds.First();
      },
      EDatabaseError);
  // Asked after First has already raised: the failed filter must raise again here and not give a
  // count kept from the filter before it.
  EXPECT_THROW(ds.RecordCount(), EDatabaseError);
  ds.SetFilter("Age = 25");
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C4"}));
  SetRelayFilterEvaluatorFactory(nullptr);
}

// A text set again, with the same options, takes the filter prepared for it before, however
// often a window switches between a few (and across closing and opening on the same
// definitions); other options, other definitions or another evaluator prepare it anew.
TEST(RelayClientDataSetTest, EachFilterTextIsPreparedOnceWhileTheDefinitionsStay) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  int prepared = 0;
  SetRelayFilterEvaluatorFactory(
      [&prepared] { return std::make_unique<CountingEvaluator>(prepared); });
  ds.SetFiltered(true);
  struct Text {
    const char* filter;
    std::vector<std::string> rows;
  } texts[] = {{"Age > 30", {"C1", "C2"}},
               {"Surname = 'Adams'", {"C2", "C4"}},
               {"RecordState <> 'Deleted Record'", {"C1", "C3", "C4"}}};
  // Twelve settings of three texts, with filtering switched off and on each time, must still cost
  // three preparations.
  for (int round = 0; round < 4; ++round) {
    for (const Text& t : texts) {
      ds.SetFilter(t.filter);
      EXPECT_EQ(Column(ds, "ContactNo"), t.rows) << t.filter << ", round " << round;
      ds.SetFiltered(false);
      ds.SetFiltered(true);
      EXPECT_EQ(ds.RecordCount(), static_cast<int>(t.rows.size())) << t.filter;
    }
  }
  EXPECT_EQ(prepared, 3);
  const int before_options = prepared;
  ds.SetFilterOptions(foCaseInsensitive);
  ds.SetFilter("Surname = 'adams'");
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C2", "C4"}));
  // Asks only for more than before, because SetFilterOptions may also have the earlier text
  // prepared under the new options, and the exact number does not matter.
  EXPECT_GT(prepared, before_options) << "other options";
  ds.SetFilterOptions(0);
  // Definitions made anew (another column first): the texts are prepared for them.
  ds.Close();
  ds.FieldDefs().Clear();
  // The extra column moves Age from position 2 to 3 and Surname from 1 to 2, so a filter that kept
  // the old positions would compare Age's number with a Surname.
  ds.FieldDefs().Add("Extra", ftInteger);
  ds.FieldDefs().Add("ContactNo", ftString, 10);
  ds.FieldDefs().Add("Surname", ftString, 30);
  ds.FieldDefs().Add("Age", ftInteger);
  ds.FieldDefs().Add("RecordState", ftString, 20);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(1), Variant("C9"), Variant("Adams"), Variant(50), Variant("")});
  // Taken after the dataset is open again, so that a preparation made while opening does not count
  // against the two texts below.
  const int before_definitions = prepared;
  for (int round = 0; round < 3; ++round) {
    ds.SetFilter("Age > 30");
    EXPECT_EQ(Column(ds, "ContactNo"), std::vector<std::string>{"C9"});
    ds.SetFilter("Surname <> 'Adams'");
    EXPECT_EQ(Column(ds, "ContactNo"), std::vector<std::string>{});
  }
  // "Age > 30" was prepared before under the old definitions and is prepared once more here;
  // rounds two and three add nothing.
  EXPECT_EQ(prepared, before_definitions + 2);
  int other = 0;
  SetRelayFilterEvaluatorFactory([&other] { return std::make_unique<CountingEvaluator>(other); });
  // The same text as in the loop above, so a filter kept from the previous factory would leave
  // `other` at 0.
  ds.SetFilter("Age > 30");
  EXPECT_EQ(Column(ds, "ContactNo"), std::vector<std::string>{"C9"});
  EXPECT_EQ(other, 1) << "another evaluator prepares its own";
  SetRelayFilterEvaluatorFactory(nullptr);
}

// The filtered count, kept between the grid's questions, follows every change of the rows,
// their values and the filter; with a handler that judges rows it is counted each time.
TEST(RelayClientDataSetTest, AFilteredCountFollowsEveryChange) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  ds.SetFilter("Age > 30");
  ds.SetFiltered(true);
  // Changed by a step without any call on the dataset, which therefore cannot notice it; only
  // counting anew at each question gives the right answer.
  bool young_too = false;
  struct Step {
    const char* what;
    std::function<void()> change;
    int count;
  } steps[] = {
      {"filtered", [] {}, 2},
      {"again", [] {}, 2},
      {"a passing row posted",
       [&] {
         ds.AppendRecord({Variant("C5"), Variant("Ng"), Variant(60)});
       },
       3},
      {"a failing row posted",
       [&] {
         ds.AppendRecord({Variant("C6"), Variant("Ox"), Variant(6)});
       },
       3},
      {"an edit that fails the row",
       [&] {
         // Locate puts the cursor on the row to change. A failing ASSERT inside the lambda ends
         // only this step, not the whole test.
         ASSERT_TRUE(ds.Locate("ContactNo", Variant("C1"), 0));
         ds.Edit();
         ds.FieldByName("Age").SetAsInteger(20);
         ds.Post();
       },
       2},
      {"a passing row deleted",
       [&] {
         ASSERT_TRUE(ds.Locate("ContactNo", Variant("C5"), 0));
         ds.Delete();
       },
       1},
      {"changes cancelled", [&] { ds.CancelUpdates(); }, 0},
      {"rows made again", [&] { MakeContacts(ds); }, 2},
      {"another text", [&] { ds.SetFilter("Age > 20"); }, 3},
      {"sorted", [&] { ds.SortOnFields("Age"); }, 3},
      {"a handler",
       [&] { ds.SetOnFilterRecord([&](TDataSet&, bool& accept) { accept = young_too; }); }, 0},
      {"its verdict changed", [&] { young_too = true; }, 3},
      {"unfiltered", [&] { ds.SetFiltered(false); }, 4},
  };
  // Counts follow from the ages: 40 and 31 pass at first, 60 joins, 6 does not, C1 drops out at
  // 20, and deleting C5 leaves C2 alone. CancelUpdates then gives 0, because the contacts
  // themselves are unmerged inserts and go too.
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(ds.RecordCount(), step.count) << step.what;
  }
}

// Raises while judging a record once `failing` is set.
class FailingEvaluator : public TRelayFilterEvaluator {
 public:
  // Holds a reference to the test's flag, so judging can start to fail after the filter has been
  // prepared and rows have been read.
  explicit FailingEvaluator(const bool& failing) : failing_(failing) {}
  // Takes any text, which is why the test can use words that are no filter expression.
  void Prepare(const std::string&, TDataSet&, bool) override {}
  bool Accepts(const FieldValue&) override {
    if (failing_) throw EDatabaseError("cannot judge");
    return true;
  }

 private:
  const bool& failing_;
};

// Every scan that judges rows passes the evaluator's error on and leaks nothing of its own.
TEST(RelayClientDataSetTest, AFilterFailingWhileJudgingRaisesFromEveryScan) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  bool failing = false;
  SetRelayFilterEvaluatorFactory(
      [&failing] { return std::make_unique<FailingEvaluator>(failing); });
  ds.SetFilter("every record");
  ds.SetFiltered(true);
  // Puts the cursor on the fourth row while judging still works. No count is asked for yet, so the
  // RecordCount below has to judge rows and cannot answer from a kept number.
  ds.Last();
  failing = true;
  EXPECT_THROW(ds.RecNo(), EDatabaseError);
  EXPECT_THROW(ds.RecordCount(), EDatabaseError);
  EXPECT_THROW(ds.SetRecNo(1), EDatabaseError);
  failing = false;
  // Still 4, so the SetRecNo(1) that raised did not move the cursor, and the dataset works again
  // once judging does.
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.RecordCount(), 4);
  SetRelayFilterEvaluatorFactory(nullptr);
}

// A posted change is judged again: a row that no longer passes leaves the filtered rows, one
// that now passes joins them, in the dataset's order.
TEST(RelayClientDataSetTest, ARowEditedAfterFilteringIsJudgedAgain) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  ds.SetFilter("Age > 30");
  ds.SetFiltered(true);
  ds.First();
  ASSERT_EQ(ds.FieldByName("ContactNo").AsString(), "C1");
  ds.Edit();
  ds.FieldByName("Age").SetAsInteger(20);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("ContactNo").AsString(), "C2") << "the cursor moves to the next row";
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C2"}));
  EXPECT_EQ(ds.RecordCount(), 1);

  // Column has just run to Eof, which leaves the cursor on the last passing row, so this edits C2.
  ds.Edit();
  ds.FieldByName("Surname").SetAsString("Adamson");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("ContactNo").AsString(), "C2") << "a row that still passes stays";

  ds.SetFiltered(false);
  ds.First();
  ds.Next();
  ds.Next();
  ASSERT_EQ(ds.FieldByName("ContactNo").AsString(), "C3");
  ds.Edit();
  ds.FieldByName("Age").SetAsInteger(60);
  ds.Post();
  ds.SetFiltered(true);
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C2", "C3"}));

  ds.AppendRecord({Variant("C5"), Variant("Evans"), Variant(50), Variant("")});
  ds.AppendRecord({Variant("C6"), Variant("Ford"), Variant(10), Variant("")});
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C2", "C3", "C5"}));
  // Goes to C5, the last row that passes, although C6 was appended after it; Delete must take the
  // visible row.
  ds.Last();
  ds.Delete();
  EXPECT_EQ(Column(ds, "ContactNo"), (std::vector<std::string>{"C2", "C3"}));
}

// Texts are read where the record keeps them; what a field gives is what a copy gave.
TEST(RelayClientDataSetTest, TextFieldsReadTheirValuesInEveryState) {
  TRelayClientDataSet ds;
  ds.FieldDefs().Add("Name", ftString, 12);
  ds.FieldDefs().Add("Code", ftFixedChar, 6);
  ds.FieldDefs().Add("Age", ftInteger);
  ds.CreateDataSet();
  struct Case {
    // "AB  " comes back as "AB", as the fixed-width column gives its text without the trailing
    // blanks. An empty Name and a NULL one both read as empty text, and only IsNull and AsVariant
    // tell them apart.
    Variant name, code;
    const char* text;   // Name's text
    bool null;          // Name's IsNull
    const char* fixed;  // Code's text
  } cases[] = {
      {Variant("smith"), Variant("AB  "), "smith", false, "AB"},
      {Variant(""), Variant(""), "", false, ""},
      {Variant(), Variant(), "", true, ""},
      {Variant("\xc3\xb1"
               "and\xc3\xba"),
       Variant("X"),
       "\xc3\xb1"
       "and\xc3\xba",
       false, "X"},
  };
  for (const Case& c : cases) ds.AppendRecord({c.name, c.code, Variant(1)});
  // Makes the appended rows unmodified, so that OldValue below gives the stored text; on a row
  // still pending as an insert it would follow the current value.
  ds.MergeChangeLog();
  ds.First();
  for (const Case& c : cases) {
    TField& name = ds.FieldByName("Name");
    EXPECT_EQ(name.AsString(), c.text);
    EXPECT_EQ(name.IsNull(), c.null);
    EXPECT_EQ(name.AsVariant(), c.null ? Variant() : Variant(c.text));
    EXPECT_EQ(ds.FieldByName("Code").AsString(), c.fixed);
    ds.Edit();
    name.SetAsString("edited");
    EXPECT_EQ(name.AsString(), "edited");
    EXPECT_EQ(name.OldValue(), c.null ? Variant() : Variant(c.text)) << "old values by copy";
    ds.Cancel();
    EXPECT_EQ(name.AsString(), c.text) << "cancelled";
    ds.Next();
  }
  // While rows are judged, the field must read from the row under judgement and not from the one
  // at the cursor; otherwise all three rows would get the same verdict.
  ds.SetOnFilterRecord(
      [](TDataSet& d, bool& accept) { accept = d.FieldByName("Name").AsString() == "smith"; });
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 1) << "read in the filter's record";
}

TEST(RelayClientDataSetTest, CachedEditsKeepOldValuesAndCancelUndoesThem) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  // Rows appended to a memory dataset are changes like any other.
  EXPECT_EQ(ds.ChangeCount(), 4);
  ds.CancelUpdates();
  EXPECT_TRUE(ds.IsEmpty());
  MakeContacts(ds);
  ds.First();
  ds.Edit();
  ds.FieldByName("Surname").SetAsString("Smythe");
  ds.Post();
  EXPECT_EQ(ds.UpdateStatus(), usInserted);
  // A row that was never fetched or merged has no earlier value, so its old value is the one it
  // holds now.
  EXPECT_EQ(ds.FieldByName("Surname").OldValue().AsString(), "Smythe");

  TRelayClientDataSet loaded;
  ScratchDir scratch;
  std::string file = scratch.path() + "/contacts.sut";
  ds.SaveToFile(file);
  loaded.LoadFromFile(file);
  // Still four: editing a row that is itself a pending insert changes that insert and adds no
  // second change.
  EXPECT_EQ(loaded.ChangeCount(), 4);
  EXPECT_EQ(Column(loaded, "Surname"),
            (std::vector<std::string>{"Smythe", "Adams", "Brown", "Adams"}));
}

// Old values through a row's changes: what it held when fetched (merged), until the change is
// merged, cancelled or applied; a briefcase keeps them.
TEST(RelayClientDataSetTest, OldValuesFollowTheRowsChanges) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  // From here the rows count as fetched, so edits are modifications with "smith" as the value to
  // go back to.
  ds.MergeChangeLog();
  ds.First();
  TField& surname = ds.FieldByName("Surname");
  EXPECT_EQ(surname.OldValue().AsString(), "smith");
  // Edits twice because the second Post must not make "Smythe" the old value; it stays what the
  // row held before its first change.
  for (const char* text : {"Smythe", "Smithers"}) {
    ds.Edit();
    surname.SetAsString(text);
    EXPECT_EQ(surname.OldValue().AsString(), "smith") << text;
    ds.Post();
    EXPECT_EQ(surname.OldValue().AsString(), "smith") << text;
    EXPECT_EQ(ds.UpdateStatus(), usModified);
  }
  ds.Next();
  ds.Delete();
  // One for the row edited twice and one for the deleted row: changes are counted by row, not by
  // Post.
  EXPECT_EQ(ds.ChangeCount(), 2);
  ds.CancelUpdates();
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(Column(ds, "Surname"), (std::vector<std::string>{"smith", "Adams", "Brown", "Adams"}));

  ds.First();
  ds.Edit();
  surname.SetAsString("Xavier");
  ds.Post();
  ScratchDir scratch;
  const std::string file = scratch.path() + "/old.sut";
  ds.SaveToFile(file);
  TRelayClientDataSet loaded;
  loaded.LoadFromFile(file);
  loaded.First();
  EXPECT_EQ(loaded.FieldByName("Surname").AsString(), "Xavier");
  EXPECT_EQ(loaded.FieldByName("Surname").OldValue().AsString(), "smith");
  loaded.Next();
  EXPECT_EQ(loaded.FieldByName("Surname").OldValue().AsString(), "Adams") << "unchanged row";
  loaded.CancelUpdates();
  EXPECT_EQ(Column(loaded, "Surname"),
            (std::vector<std::string>{"smith", "Adams", "Brown", "Adams"}));

  // Merging makes the current values the new base, so the old value becomes "Xavier" and the
  // CancelUpdates after it finds nothing to undo.
  ds.MergeChangeLog();
  ds.First();
  EXPECT_EQ(surname.OldValue().AsString(), "Xavier");
  ds.CancelUpdates();
  EXPECT_EQ(ds.FieldByName("Surname").AsString(), "Xavier") << "merged: nothing to undo";
}

TEST(RelayClientDataSetTest, MergedChangesStayAsRowsAndAreNoLongerPending) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  ds.First();
  ds.Delete();
  // Delete leaves the cursor on the next row, so this edits C2, and the merge has both a deletion
  // and an edit to settle.
  ds.Edit();
  ds.FieldByName("Surname").SetAsString("Baker");
  ds.Post();
  ds.MergeChangeLog();
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(ds.UpdateStatus(), usUnmodified);
  EXPECT_EQ(ds.FieldByName("Surname").OldValue().AsString(), "Baker");
  EXPECT_EQ(Column(ds, "Surname"), (std::vector<std::string>{"Baker", "Brown", "Adams"}));
  ds.CancelUpdates();
  EXPECT_EQ(Column(ds, "Surname"), (std::vector<std::string>{"Baker", "Brown", "Adams"}))
      << "nothing left to undo";
}

TEST(RelayClientDataSetTest, BriefcaseFilesKeepRowsAndPendingChanges) {
  ScratchDir scratch;
  const std::string& dir = scratch.path();
  TRelayClientDataSet ds;
  MakeContacts(ds);
  ds.First();
  {
    auto stream = std::make_unique<int>(0);
    ds.Edit();
    ds.FieldByName("Photo").SetAsVariant(Variant::FromBytes({1, 2, 3}));
    ds.Post();
  }
  // No file name has been given yet, neither here nor in BriefcaseFileName. The second call below
  // repeats the failure to check its wording.
  EXPECT_THROW(ds.SaveToFile(), EDatabaseError);
  try {
    ds.SaveToFile();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "No suit case filename defined!");
  }
  ds.BriefcaseFileName = dir + "/cdsContacts.sut";
  ds.SaveToFile();
  ds.Last();
  ds.Delete();
  // The explicit name serves this call, leaving the first file with its four rows for the load
  // below.
  ds.SaveToFile(dir + "/deleted.sut");

  TRelayClientDataSet back;
  back.LoadFromFile(dir + "/cdsContacts.sut");
  EXPECT_EQ(back.RecordCount(), 4);
  // Read without calling First: loading leaves the cursor on the first row, C1, which got the
  // bytes. `back` defined no fields of its own, so they come from the file.
  EXPECT_EQ(back.FieldByName("Photo").AsVariant(), Variant::FromBytes({1, 2, 3}));
  EXPECT_EQ(back.FieldByName("Age").DataType(), ftInteger);
  EXPECT_TRUE(back.UpdatesPending());
  back.LoadFromFile(dir + "/deleted.sut");
  EXPECT_EQ(back.RecordCount(), 3) << "the inserted-then-deleted row is gone";

  struct Bad {
    const char* name;
    std::string bytes;
  } bad[] = {{"empty", ""}, {"text", "not a dataset file at all"}, {"cut", ""}};
  {
    std::ifstream in(dir + "/cdsContacts.sut", std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half of a file the dataset really wrote, so it starts correctly and only its missing end can
    // give it away.
    bad[2].bytes = whole.substr(0, whole.size() / 2);
  }
  for (const Bad& b : bad) {
    std::string path = dir + "/bad.sut";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // LoadFromFile opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b.bytes;
    EXPECT_THROW(back.LoadFromFile(path), EDatabaseError) << b.name;
  }
  EXPECT_THROW(back.LoadFromFile(dir + "/missing.sut"), EDatabaseError);
}

// A file whose values are not of their columns' kinds is none the dataset wrote: it is refused
// when it loads, not met at every read of the value (or read as a day no calendar has).
TEST(RelayClientDataSetTest, BriefcaseValuesNotOfTheirColumnsKindAreRefused) {
  ScratchDir scratch;
  const std::string& dir = scratch.path();
  struct Case {
    const char* what;
    TFieldType type;
    Variant value;
  };
  const Case cases[] = {
      {"a text in a number column", ftLargeint, Variant("K0")},
      {"a date beyond the calendar", ftDate, Variant::FromDateTime(1.5e43)},
      {"a number in a blob column", ftBlob, Variant(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The body is put together by hand, because going through a dataset would not give a value of
    // the wrong kind for its column.
    TRelayWireWriter body;
    body.Fields({{"Value", c.type, 0, false}});
    body.Str("");
    body.Str("");
    body.U32(1);
    body.U8(usUnmodified);
    body.Row({{c.value}, {}});
    std::vector<std::uint8_t> file;
    // Packed in the usual way, so the file is sound as a container and the refusal has to come
    // from the check of the value inside.
    ASSERT_TRUE(relay_briefcase::PackBriefcase(body.Bytes(), file));
    const std::string path = dir + "/odd.sut";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    TRelayClientDataSet loaded;
    // Gives the dataset the name that starts the expected message, and four rows that a refused
    // load must leave in place.
    MakeContacts(loaded);
    try {
      loaded.LoadFromFile(path);
      ADD_FAILURE() << "loaded";
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(error.Message(), "cdsContacts: The file " + path + " is not a dataset file");
    }
    EXPECT_EQ(loaded.RecordCount(), 4) << "what the dataset held stays";
  }
}

TEST(RelayClientDataSetTest, ReadOnlyDatasetsRefuseChanges) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  // Set only after the contacts are in, since adding them needs Append.
  ds.EditMode = emReadOnly;
  EXPECT_THROW(ds.Edit(), EDatabaseError);
  EXPECT_THROW(ds.Append(), EDatabaseError);
}

}  // namespace
}  // namespace dorvik
