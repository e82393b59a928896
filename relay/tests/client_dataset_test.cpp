// The client dataset's own storage, without a server: edits and their cache, sorting, the
// filter seam and briefcase files.

#include "relay/client_dataset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/db/db_error.h"
#include "relay/tests/relay_fixture.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

using testing::ScratchDir;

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

std::vector<std::string> Column(TRelayClientDataSet& ds, const char* field) {
  std::vector<std::string> values;
  ds.First();
  while (!ds.Eof()) {
    values.push_back(ds.FieldByName(field).AsString());
    ds.Next();
  }
  return values;
}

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
  EXPECT_EQ(Column(ds, "ContactNo"), cases[3].order) << "a failed sort keeps the order";
}

TEST(RelayClientDataSetTest, FilterTextFollowsTheEnginesRules) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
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
  };
  ds.SetFiltered(true);
  for (const Case& c : cases) {
    ds.SetFilterOptions(c.options);
    ds.SetFilter(c.filter);
    EXPECT_EQ(Column(ds, "ContactNo"), c.rows) << c.filter;
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(c.rows.size())) << c.filter;
  }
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
  EXPECT_THROW(
      {
        ds.SetFilter("Due >= '31/31/2005'");
        ds.First();
      },
      EDatabaseError);
  // Dates sort by their value, not by their text in the user's format.
  ds.SetFiltered(false);
  ds.SortOnFields("Due", true);
  EXPECT_EQ(Column(ds, "ItemNo"), (std::vector<std::string>{"I3", "I2", "I1"}));
  ds.SortOnFields("Stamp");
  EXPECT_EQ(Column(ds, "ItemNo"), (std::vector<std::string>{"I1", "I2", "I3"}));
  DefaultFormatSettings() = saved;
}

// Stands in for another evaluator: "Field <> 'text'" only.
class NotEqualEvaluator : public TRelayFilterEvaluator {
 public:
  void Prepare(const std::string& text, TDataSet&, bool) override {
    std::size_t at = text.find("<>");
    if (at == std::string::npos) throw EDatabaseError("bad filter");
    field_ = Trim(text.substr(0, at));
    value_ = AnsiDequotedStr(Trim(text.substr(at + 2)));
  }
  bool Accepts(const FieldValue& value) override { return value(field_).AsString() != value_; }

 private:
  std::string field_, value_;
};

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
  EXPECT_EQ(ds.FieldByName("Surname").OldValue().AsString(), "Smythe");

  TRelayClientDataSet loaded;
  ScratchDir scratch;
  std::string file = scratch.path() + "/contacts.sut";
  ds.SaveToFile(file);
  loaded.LoadFromFile(file);
  EXPECT_EQ(loaded.ChangeCount(), 4);
  EXPECT_EQ(Column(loaded, "Surname"),
            (std::vector<std::string>{"Smythe", "Adams", "Brown", "Adams"}));
}

TEST(RelayClientDataSetTest, MergedChangesStayAsRowsAndAreNoLongerPending) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  ds.First();
  ds.Delete();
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
  ds.SaveToFile(dir + "/deleted.sut");

  TRelayClientDataSet back;
  back.LoadFromFile(dir + "/cdsContacts.sut");
  EXPECT_EQ(back.RecordCount(), 4);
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
    bad[2].bytes = whole.substr(0, whole.size() / 2);
  }
  for (const Bad& b : bad) {
    std::string path = dir + "/bad.sut";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b.bytes;
    EXPECT_THROW(back.LoadFromFile(path), EDatabaseError) << b.name;
  }
  EXPECT_THROW(back.LoadFromFile(dir + "/missing.sut"), EDatabaseError);
}

TEST(RelayClientDataSetTest, ReadOnlyDatasetsRefuseChanges) {
  TRelayClientDataSet ds;
  MakeContacts(ds);
  ds.EditMode = emReadOnly;
  EXPECT_THROW(ds.Edit(), EDatabaseError);
  EXPECT_THROW(ds.Append(), EDatabaseError);
}

}  // namespace
}  // namespace dorvik
