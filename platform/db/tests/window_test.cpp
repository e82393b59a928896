// The buffer window against a plain model: after every operation the current record, RecNo and
// the rows a grid-like link sees must match the rows in storage order.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/testing/memory_dataset.h"

namespace dorvik {
namespace {

using testing::Column;
using testing::TMemoryDataSet;

// Adds nothing to TDataLink; the test reads rows through it the way a grid would.
class GridLink : public TDataLink {};

// The parameter is the random seed, so each instance replays its own fixed sequence of operations.
class WindowTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(WindowTest, WindowMatchesTheRowsAfterEveryOperation) {
  std::mt19937 random(GetParam());
  TMemoryDataSet ds({{"Name", ftString, 20}});
  // The expected rows in storage order. Names come from one counter and are never reused, so equal
  // text means the same record.
  std::vector<std::string> model;
  int next_name = 0;
  // Twelve rows against four buffers, so the window has to scroll instead of holding the whole
  // set.
  for (int i = 0; i < 12; ++i) {
    model.push_back("r" + std::to_string(next_name++));
    ds.AddRow({model.back()});
  }
  TDataSource source;
  GridLink grid;
  grid.SetDataSource(&source);
  grid.SetBufferCount(4);
  source.SetDataSet(&ds);
  ds.Open();
  // Zero-based position in the model; RecNo counts from one, hence the + 1 in the check.
  std::size_t current = 0;

  auto name = [&ds] { return ds.FieldByName("Name").AsString(); };
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    if (model.empty()) {
      EXPECT_TRUE(ds.IsEmpty());
      return;
    }
    // ASSERT leaves just this lambda on failure; the loop below asks HasFatalFailure to stop the
    // test itself.
    ASSERT_EQ(name(), model[current]);
    EXPECT_EQ(ds.RecNo(), static_cast<int>(current) + 1);
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(model.size()));
    int active = grid.ActiveRecord();
    int rows = grid.RecordCount();
    ASSERT_GE(active, 0);
    ASSERT_LT(active, rows);
    ASSERT_LE(rows, grid.BufferCount());
    for (int row = 0; row < rows; ++row) {
      grid.SetActiveRecord(row);
      // Row `active` shows the current record and the others lie around it: with current 5 and
      // active 2, rows 0 to 3 must show model rows 3 to 6. A row that would fall before the first
      // record wraps to a huge unsigned value, which the bound check below catches.
      std::size_t expected =
          current + static_cast<std::size_t>(row) - static_cast<std::size_t>(active);
      ASSERT_LT(expected, model.size());
      EXPECT_EQ(name(), model[expected]) << "row " << row;
    }
    // Puts the link back on the current record, since the loop moved the row that field reads come
    // from.
    grid.SetActiveRecord(active);
    // A full window shows as many rows as it can.
    EXPECT_EQ(rows, std::min<int>(grid.BufferCount(), static_cast<int>(model.size())));
  };

  check("open");
  for (int step = 0; step < 300; ++step) {
    int op = static_cast<int>(random() % 12);
    std::string what;
    switch (op) {
      case 0:
        ds.Next();
        if (current + 1 < model.size()) ++current;
        what = "next";
        break;
      case 1:
        ds.Prior();
        if (current > 0) --current;
        what = "prior";
        break;
      case 2: {
        // Gives -5 to 5. From row 10 of 12, a distance of 4 aims at 14 and is clamped to 11, the
        // last row.
        int distance = static_cast<int>(random() % 11) - 5;
        ds.MoveBy(distance);
        int target =
            std::clamp(static_cast<int>(current) + distance, 0, static_cast<int>(model.size()) - 1);
        current = static_cast<std::size_t>(target);
        what = "moveby " + std::to_string(distance);
        break;
      }
      case 3:
        if (random() % 2) {
          ds.First();
          current = 0;
          what = "first";
        } else {
          ds.Last();
          current = model.size() - 1;
          what = "last";
        }
        break;
      case 4: {
        bool append = random() % 2;
        append ? ds.Append() : ds.Insert();
        std::string n = "r" + std::to_string(next_name++);
        ds.FieldByName("Name").SetAsString(n);
        ds.Post();
        model.push_back(n);  // the store appends whatever the position
        current = model.size() - 1;
        what = append ? "append" : "insert";
        break;
      }
      case 5: {
        ds.Edit();
        std::string n = "e" + std::to_string(next_name++);
        ds.FieldByName("Name").SetAsString(n);
        ds.Post();
        model[current] = n;
        what = "edit";
        break;
      }
      case 6:
        // Keeps at least two rows, so the modulo by model.size() and the size() - 1 elsewhere stay
        // valid.
        if (model.size() > 2) {
          ds.Delete();
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(current));
          // The next row slides into the freed index; after deleting the last row, the new last
          // one becomes current.
          if (current >= model.size()) current = model.size() - 1;
          what = "delete";
        }
        break;
      case 7: {
        std::size_t target = random() % model.size();
        EXPECT_TRUE(ds.Locate("Name", Variant(model[target]), 0));
        current = target;
        what = "locate";
        break;
      }
      case 8: {
        TBookmark mark = ds.GetBookmark();
        std::size_t marked = current;
        // This move is left out of the model on purpose: the bookmark must undo it whatever its
        // distance.
        ds.MoveBy(static_cast<int>(random() % 7) - 3);
        ds.GotoBookmark(mark);
        current = marked;
        what = "bookmark";
        break;
      }
      case 10: {
        bool append = random() % 2;
        append ? ds.Append() : ds.Insert();
        ds.FieldByName("Name").SetAsString("dropped");
        ds.Cancel();
        // A cancelled append lands on the last record, a cancelled insert where it started.
        if (append) current = model.size() - 1;
        what = append ? "append cancelled" : "insert cancelled";
        break;
      }
      case 11:
        // The model stays untouched, so "dropped" showing up in any row fails the check.
        ds.Edit();
        ds.FieldByName("Name").SetAsString("dropped");
        ds.Cancel();
        what = "edit cancelled";
        break;
      case 9: {
        // One to seven buffers; resizing must leave the current record alone, so the model does
        // not change.
        int count = 1 + static_cast<int>(random() % 7);
        grid.SetBufferCount(count);
        what = "buffers " + std::to_string(count);
        break;
      }
    }
    check(std::to_string(step) + " " + what);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, WindowTest, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace dorvik
