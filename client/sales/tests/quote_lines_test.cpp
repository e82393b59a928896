// Numbering a quotation's lines by their keys and finding a product of the price list, on
// client datasets made in memory.
#include "client/sales/quotes/quote_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik {
namespace {

using ::testing::ElementsAre;

// Defines the two fields, creates the dataset in memory and appends the rows in the given order,
// so a case decides both the old numbers and the starting order. An empty list leaves an open
// dataset without rows.
void MakeLines(TRelayClientDataSet& lines, const std::vector<std::pair<std::string, int>>& rows) {
  lines.FieldDefs().Add("QuoteDetailID", ftString, 50);
  lines.FieldDefs().Add("ItemNo", ftInteger);
  lines.CreateDataSet();
  for (const auto& [key, item] : rows) lines.AppendRecord({Variant(key), Variant(item)});
}

// Walks the dataset in whatever order it currently has, so the result shows the new numbers and
// the order the lines are left in. It leaves the cursor at the end.
std::vector<std::string> Listed(TRelayClientDataSet& lines) {
  std::vector<std::string> listed;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    listed.push_back(std::to_string(lines.FieldByName("ItemNo").AsInteger()) + " " +
                     lines.FieldByName("QuoteDetailID").AsString());
  }
  return listed;
}

TEST(NumberLinesByKey, NumbersByCreatorThenCreationTextAndListsByNumber) {
  TRelayClientDataSet lines;
  // Gaps and a wrong order after a deletion and lines of two users.
  MakeLines(lines, {{"Zoe Ash46000.1", 1}, {"Anna Berg46000.5", 4}, {"Anna Berg46000.25", 7}});
  NumberLinesByKey(lines);
  // The two Anna Berg keys differ first after "46000.", where "2" sorts before "5", so .25 gets
  // number 1. Zoe Ash comes last although her line held number 1 before.
  EXPECT_THAT(Listed(lines),
              ElementsAre("1 Anna Berg46000.25", "2 Anna Berg46000.5", "3 Zoe Ash46000.1"));
  // Writing the numbers needs edits, and none may still be pending afterwards.
  EXPECT_EQ(lines.State(), dsBrowse);
}

TEST(NumberLinesByKey, KeysCompareAsText) {
  TRelayClientDataSet lines;
  MakeLines(lines, {{"Ann9.5", 1}, {"Ann10.5", 2}});
  NumberLinesByKey(lines);
  // "1" sorts before "9", so Ann10.5 comes first although 10.5 is the larger number.
  EXPECT_THAT(Listed(lines), ElementsAre("1 Ann10.5", "2 Ann9.5"));
}

TEST(NumberLinesByKey, NoLinesIsNothingToDo) {
  TRelayClientDataSet lines;
  MakeLines(lines, {});
  // With no first row to edit, the call must return without adding one.
  NumberLinesByKey(lines);
  EXPECT_TRUE(lines.IsEmpty());
}

TEST(FindProduct, FindsTheFirstBeginningAnyCaseAndSortsByDescription) {
  TRelayClientDataSet products;
  products.FieldDefs().Add("PartNo", ftString, 20);
  products.FieldDefs().Add("Description", ftString, 50);
  products.CreateDataSet();
  for (const auto& [part, description] :
       {std::pair{"P3", "Toner"}, std::pair{"P1", "Laser Printer"}, std::pair{"P2", "Desk"}}) {
    products.AppendRecord({Variant(part), Variant(description)});
  }
  // The lower-case text matches the beginning of "Laser Printer".
  EXPECT_TRUE(FindProduct(products, "Description", "laser"));
  EXPECT_EQ(products.FieldByName("PartNo").AsString(), "P1");
  products.First();
  EXPECT_EQ(products.FieldByName("Description").AsString(), "Desk");  // sorted
  // The search works on another field too, after the earlier call has sorted by description.
  EXPECT_TRUE(FindProduct(products, "PartNo", "p3"));
  EXPECT_EQ(products.FieldByName("Description").AsString(), "Toner");
  EXPECT_FALSE(FindProduct(products, "Description", "Chair"));
  // An empty text would be the beginning of every description, so it has to count as not found.
  EXPECT_FALSE(FindProduct(products, "Description", ""));
}

}  // namespace
}  // namespace dorvik
