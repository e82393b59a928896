// The grid over large datasets: it reads only the rows it shows, scrolling moves
// the dataset's window with the view, and the rows shown stay right through
// jumps, edits, inserts and deletes. Run over a memory dataset and over a
// middleware client dataset fetched from a loopback server; each counts the
// records it reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/memory_dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/tests/data_aware_fixture.h"
#include "relay/tests/relay_fixture.h"

namespace dorvik {
namespace {

constexpr int kMemoryRows = 30000;
constexpr int kRelayRows = 20000;

std::string Name(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "Row %06d", i);
  return text;
}

class CountingMemoryDataSet : public TMemoryDataSet {
 public:
  int reads = 0;

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override {
    ++reads;
    return TMemoryDataSet::GetRecord(buffer, mode, do_check);
  }
};

class CountingClientDataSet : public TRelayClientDataSet {
 public:
  int reads = 0;

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override {
    ++reads;
    return TRelayClientDataSet::GetRecord(buffer, mode, do_check);
  }
};

// Many records of some dataset behind a data source; the text field "Name"
// holds Name(i) for the i-th record as made. `names` is what the rows should
// show, kept by the tests as they change the records.
class BigData {
 public:
  virtual ~BigData() = default;
  virtual TDataSet& Data() = 0;
  virtual int& Reads() = 0;
  TDataSource source;
  std::vector<std::string> names;
};

class MemoryBig : public BigData {
 public:
  explicit MemoryBig(int rows) {
    data_.AddColumn("Name", ftString, 20);
    data_.AddColumn("Number", ftInteger);
    data_.Open();
    for (int i = 0; i < rows; ++i) {
      data_.AppendRecord({Variant(Name(i)), Variant(i)});
      names.push_back(Name(i));
    }
    data_.First();
    source.SetDataSet(&data_);
  }
  TDataSet& Data() override { return data_; }
  int& Reads() override { return data_.reads; }

 private:
  CountingMemoryDataSet data_;
};

class RelayBig : public BigData {
 public:
  RelayBig(testing::FakeBackend& backend, TRelayClientSocket& client, int rows) {
    testing::FakeTable table;
    table.columns = {{"Name", ftString, 20, true},
                     {"Number", ftInteger, 0, false},
                     {"Credit", ftFloat, 0, false}};
    for (int i = 0; i < rows; ++i) {
      table.rows.push_back({Variant(Name(i)), Variant(i), Variant(i * 1.5)});
      names.push_back(Name(i));
    }
    backend.tables["BIGACCOUNTS"] = std::move(table);
    data_.SetName("cdsBigAccounts");
    data_.SetSocket(&client);
    data_.UpdateTable = "BigAccounts";
    data_.PrimeFields = "Name";
    data_.SetSQL("Select * from BigAccounts");
    data_.Open();
    source.SetDataSet(&data_);
  }
  TDataSet& Data() override { return data_; }
  int& Reads() override { return data_.reads; }

 private:
  CountingClientDataSet data_;
};

std::string Cell(TDBGrid& grid, int row, int column) {
  return grid.model()->index(row, column).data().toString().toStdString();
}

int RowHeight(TDBGrid& grid) { return grid.verticalHeader()->defaultSectionSize(); }
int TopRow(TDBGrid& grid) { return grid.rowAt(0); }
int WholeRows(TDBGrid& grid) { return grid.viewport()->height() / RowHeight(grid); }

// The rows shown whole hold the records they should, in order, and the current
// record is one of them and is the grid's current row.
void ExpectShownRight(TDBGrid& grid, BigData& big) {
  ASSERT_EQ(grid.model()->rowCount(), static_cast<int>(big.names.size()));
  int top = TopRow(grid);
  ASSERT_GE(top, 0);
  int last = std::min(top + WholeRows(grid), grid.model()->rowCount()) - 1;
  for (int row = top; row <= last; ++row) {
    ASSERT_EQ(Cell(grid, row, 0), big.names[static_cast<size_t>(row)]) << "row " << row;
  }
  int current = big.Data().RecNo() - 1;
  EXPECT_GE(current, top) << "the current record is shown";
  EXPECT_LE(current, last) << "the current record is shown";
  EXPECT_EQ(grid.currentIndex().row(), current);
  EXPECT_EQ(big.Data().FieldByName("Name").AsString(), big.names[static_cast<size_t>(current)]);
}

// The most records the grid may read to fill its window once: twice the rows
// it can show, and a few.
int WindowReads(TDBGrid& grid) { return 2 * (WholeRows(grid) + 1) + 8; }

void Scroll(TDBGrid& grid, QAbstractSlider::SliderAction action) {
  grid.verticalScrollBar()->triggerAction(action);
}

void Drag(TDBGrid& grid, int position) {
  QScrollBar* bar = grid.verticalScrollBar();
  bar->setSliderDown(true);
  bar->setSliderPosition(position);
  bar->setSliderDown(false);
}

void Press(TDBGrid& grid, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(&grid, &press);
}

// Opens a grid over `big` and runs through scrolling, jumps and edits.
void RunThrough(BigData& big) {
  const int total = static_cast<int>(big.names.size());
  TDBGrid grid;
  grid.resize(420, 300);
  grid.show();
  big.Reads() = 0;
  grid.SetDataSource(&big.source);
  ASSERT_EQ(grid.model()->rowCount(), total);
  EXPECT_LE(big.Reads(), WindowReads(grid)) << "opening reads the window, not the dataset";
  {
    SCOPED_TRACE("opened");
    ExpectShownRight(grid, big);
  }
  EXPECT_TRUE(Cell(grid, total - 1, 0).empty()) << "a row far away is not read";

  // Page by page: every row read about once, however many pages.
  big.Reads() = 0;
  const int pages = 40;
  for (int i = 0; i < pages; ++i) {
    Scroll(grid, QAbstractSlider::SliderPageStepAdd);
    SCOPED_TRACE("page " + std::to_string(i));
    ExpectShownRight(grid, big);
  }
  EXPECT_GT(TopRow(grid), pages * (WholeRows(grid) - 1) - 1);
  EXPECT_LE(big.Reads(), TopRow(grid) + 2 * WindowReads(grid))
      << "scrolling reads the rows scrolled into view";

  // Row by row with the arrows and the wheel: the current record follows the view.
  for (int i = 0; i < 3 * WholeRows(grid); ++i) Scroll(grid, QAbstractSlider::SliderSingleStepAdd);
  {
    SCOPED_TRACE("arrows down");
    ExpectShownRight(grid, big);
  }
  for (int i = 0; i < 2 * WholeRows(grid); ++i) Scroll(grid, QAbstractSlider::SliderSingleStepSub);
  {
    SCOPED_TRACE("arrows up");
    ExpectShownRight(grid, big);
  }
  int top = TopRow(grid);
  QPoint at(20, 20);
  QWheelEvent wheel(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid.viewport(), &wheel);
  EXPECT_GT(TopRow(grid), top) << "the wheel scrolls";
  {
    SCOPED_TRACE("wheel");
    ExpectShownRight(grid, big);
  }

  // To the end and back: each a jump that reads one window.
  big.Reads() = 0;
  Scroll(grid, QAbstractSlider::SliderToMaximum);
  EXPECT_LE(big.Reads(), WindowReads(grid));
  EXPECT_EQ(grid.rowAt(grid.viewport()->height() - 2), total - 1) << "the last row is shown";
  {
    SCOPED_TRACE("end");
    ExpectShownRight(grid, big);
  }
  big.Reads() = 0;
  Scroll(grid, QAbstractSlider::SliderToMinimum);
  EXPECT_LE(big.Reads(), WindowReads(grid));
  EXPECT_EQ(TopRow(grid), 0);
  {
    SCOPED_TRACE("back at the start");
    ExpectShownRight(grid, big);
  }

  // Dragging the thumb to the middle goes there by record number.
  big.Reads() = 0;
  Drag(grid, total / 2);
  EXPECT_LE(big.Reads(), WindowReads(grid));
  EXPECT_NEAR(TopRow(grid), total / 2, WholeRows(grid));
  {
    SCOPED_TRACE("dragged");
    ExpectShownRight(grid, big);
  }

  // A far move of the dataset: the view follows it.
  big.Reads() = 0;
  big.Data().SetRecNo(total / 4);
  EXPECT_LE(big.Reads(), WindowReads(grid));
  EXPECT_EQ(big.Data().RecNo(), total / 4);
  {
    SCOPED_TRACE("moved by number");
    ExpectShownRight(grid, big);
  }
  ASSERT_TRUE(big.Data().Locate("Name", Variant(Name(total - 10)), 0));
  {
    SCOPED_TRACE("located");
    ExpectShownRight(grid, big);
  }

  // An edit in the middle: written through a cell, posted on leaving the row.
  big.Data().SetRecNo(total / 2);
  int row = grid.currentIndex().row();
  ASSERT_EQ(row, total / 2 - 1);
  ASSERT_TRUE(grid.model()->setData(grid.model()->index(row, 0), "Edited"));
  EXPECT_EQ(big.Data().State(), dsEdit);
  Press(grid, Qt::Key_Down);
  EXPECT_EQ(big.Data().State(), dsBrowse);
  big.names[static_cast<size_t>(row)] = "Edited";
  {
    SCOPED_TRACE("edited");
    ExpectShownRight(grid, big);
  }
  EXPECT_EQ(Cell(grid, row, 0), "Edited");

  // A delete in the middle: the rows after it move up.
  big.Data().SetRecNo(row + 1);
  grid.SetOptions(grid.Options() & ~dgConfirmDelete);
  Press(grid, Qt::Key_Delete, Qt::ControlModifier);
  big.names.erase(big.names.begin() + row);
  {
    SCOPED_TRACE("deleted");
    ExpectShownRight(grid, big);
  }
  EXPECT_EQ(grid.currentIndex().row(), row);

  // An insert in the middle: a new row before the current one, gone again on Escape.
  Press(grid, Qt::Key_Insert);
  ASSERT_EQ(big.Data().State(), dsInsert);
  EXPECT_EQ(grid.model()->rowCount(), total);
  EXPECT_EQ(grid.currentIndex().row(), row);
  EXPECT_EQ(grid.model()->headerData(row, Qt::Vertical).toString(), "*");
  EXPECT_EQ(Cell(grid, row + 1, 0), big.names[static_cast<size_t>(row)]);
  EXPECT_EQ(Cell(grid, row - 1, 0), big.names[static_cast<size_t>(row - 1)]);
  Press(grid, Qt::Key_Escape);
  EXPECT_EQ(big.Data().State(), dsBrowse);
  {
    SCOPED_TRACE("insert cancelled");
    ExpectShownRight(grid, big);
  }

  // Ctrl+End and Ctrl+Home.
  big.Reads() = 0;
  Press(grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid.currentIndex().row(), total - 2);
  {
    SCOPED_TRACE("Ctrl+End");
    ExpectShownRight(grid, big);
  }
  Press(grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid.currentIndex().row(), 0);
  EXPECT_LE(big.Reads(), 2 * WindowReads(grid));
  {
    SCOPED_TRACE("Ctrl+Home");
    ExpectShownRight(grid, big);
  }

  // A taller grid shows more rows, all read.
  grid.resize(420, 700);
  {
    SCOPED_TRACE("taller");
    ExpectShownRight(grid, big);
  }
  Scroll(grid, QAbstractSlider::SliderPageStepAdd);
  {
    SCOPED_TRACE("taller, a page down");
    ExpectShownRight(grid, big);
  }
}

TEST(DBGridWindow, OverAMemoryDataset) {
  MemoryBig big(kMemoryRows);
  RunThrough(big);
}

TEST(DBGridWindow, OverAClientDatasetFromTheMiddleware) {
  testing::FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  RelayBig big(backend, client, kRelayRows);
  ASSERT_EQ(big.Data().RecordCount(), kRelayRows);
  RunThrough(big);
}

// Going by record number on the client dataset, the way the grid jumps: numbers count the
// records the filter passes, and a number past either end goes to the nearest record.
TEST(DBGridWindow, ClientDatasetGoesByNumberAmongTheRecordsShown) {
  testing::FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  RelayBig big(backend, client, 1000);
  TDataSet& data = big.Data();
  struct Case {
    bool odd_only;
    int number;
    int expected_rec_no;
    const char* expected_name;
  };
  const Case cases[] = {
      {false, 5, 5, "Row 000004"},       {false, 1000, 1000, "Row 000999"},
      {false, 5000, 1000, "Row 000999"}, {false, 0, 1, "Row 000000"},
      {true, 3, 3, "Row 000005"},        {true, 500, 500, "Row 000999"},
      {true, 900, 500, "Row 000999"},    {true, -4, 1, "Row 000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.odd_only ? "odd only, " : "all, ") + std::to_string(c.number));
    data.SetFiltered(false);
    data.SetOnFilterRecord(nullptr);
    if (c.odd_only) {
      data.SetOnFilterRecord([](TDataSet& dataset, bool& accept) {
        accept = dataset.FieldByName("Number").AsInteger() % 2 == 1;
      });
      data.SetFiltered(true);
    }
    data.First();
    data.SetRecNo(c.number);
    EXPECT_EQ(data.RecNo(), c.expected_rec_no);
    EXPECT_EQ(data.FieldByName("Name").AsString(), c.expected_name);
  }

  // A grid over the filtered records numbers its rows the same way.
  big.names.clear();
  for (int i = 1; i < 1000; i += 2) big.names.push_back(Name(i));
  data.First();
  TDBGrid grid;
  grid.resize(420, 300);
  grid.show();
  grid.SetDataSource(&big.source);
  ASSERT_EQ(grid.model()->rowCount(), 500);
  Drag(grid, 300);
  ExpectShownRight(grid, big);
  Scroll(grid, QAbstractSlider::SliderToMaximum);
  ExpectShownRight(grid, big);
}

TEST(DBGridWindow, KeysPageThroughTheWindow) {
  MemoryBig big(2000);
  TDBGrid grid;
  grid.resize(420, 300);
  grid.show();
  grid.SetDataSource(&big.source);
  big.Reads() = 0;
  for (int i = 0; i < 30; ++i) Press(grid, Qt::Key_PageDown);
  EXPECT_GT(grid.currentIndex().row(), 30 * (WholeRows(grid) - 2));
  EXPECT_LE(big.Reads(), grid.currentIndex().row() + WindowReads(grid));
  {
    SCOPED_TRACE("page down");
    ExpectShownRight(grid, big);
  }
  for (int i = 0; i < 3; ++i) Press(grid, Qt::Key_PageUp);
  {
    SCOPED_TRACE("page up");
    ExpectShownRight(grid, big);
  }
  for (int i = 0; i < 2 * WholeRows(grid); ++i) Press(grid, Qt::Key_Up);
  {
    SCOPED_TRACE("up");
    ExpectShownRight(grid, big);
  }
}

TEST(DBGridWindow, ShiftClickSelectsARangeBeyondTheWindow) {
  MemoryBig big(3000);
  TDBGrid grid;
  grid.resize(420, 300);
  grid.show();
  grid.SetOptions(grid.Options() | dgMultiSelect | dgRowSelect);
  grid.SetDataSource(&big.source);
  auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
    QPoint at = grid.visualRect(grid.model()->index(row, 0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, grid.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, modifiers);
    QMouseEvent release(QEvent::MouseButtonRelease, at, grid.viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(grid.viewport(), &press);
    QApplication::sendEvent(grid.viewport(), &release);
  };
  click(2, Qt::NoModifier);
  for (int i = 0; i < 10; ++i) Scroll(grid, QAbstractSlider::SliderPageStepAdd);
  int far = TopRow(grid) + 1;
  ASSERT_GT(far - 2, WindowReads(grid)) << "the range is wider than the window";
  click(far, Qt::ShiftModifier);
  ASSERT_EQ(grid.SelectedRows().Count(), far - 2 + 1);
  big.Data().GotoBookmark(grid.SelectedRows()[0]);
  EXPECT_EQ(big.Data().FieldByName("Name").AsString(), Name(2));
  big.Data().GotoBookmark(grid.SelectedRows()[grid.SelectedRows().Count() - 1]);
  EXPECT_EQ(big.Data().FieldByName("Name").AsString(), Name(far));
}

std::filesystem::path ArtifactFolder() {
  if (const char* artifacts = std::getenv("DORVIK_ARTIFACT_DIR")) return artifacts;
  const char* root = std::getenv("DORVIK_TEST_TMP");
  return std::filesystem::path(root != nullptr ? root : "/tmp") /
         ("ui-grid-" + std::to_string(::getpid()));
}

// A grid over 100,000 records in the middle of them, kept as a PNG in the build
// folder's artifacts.
// A grid linked to a dataset that already stands on a later record (a picker
// opened over a shared dataset): the rows it shows are the records, not blanks
// above the window, whether it was shown before or after the link.
void LinkOnALaterRecord(BigData& big, int height = 300) {
  // Another grid of the dataset, taller, already shows it (the list window under the picker).
  TDBGrid other;
  other.resize(420, 600);
  other.show();
  other.SetDataSource(&big.source);
  for (bool shown_first : {true, false}) {
    SCOPED_TRACE(shown_first ? "shown, then linked" : "linked, then shown");
    const int later = static_cast<int>(big.names.size()) * 3 / 4;
    big.Data().SetRecNo(later);
    TDBGrid grid;
    if (shown_first) {
      grid.resize(420, height);
      grid.show();
    }
    grid.SetDataSource(&big.source);
    if (!shown_first) {
      // As a form builds it: linked first, then its columns, then laid out and shown.
      grid.Columns().Add("Name", "Name", 120);
      grid.Columns().Add("Number", "Number", 80);
      grid.resize(420, height);
      grid.show();
    }
    EXPECT_EQ(big.Data().RecNo(), later) << "linking does not move the dataset";
    ExpectShownRight(grid, big);
    // Up past the window's start: the rows above are read, not left blank.
    Scroll(grid, QAbstractSlider::SliderPageStepSub);
    ExpectShownRight(grid, big);
    Scroll(grid, QAbstractSlider::SliderToMinimum);
    ExpectShownRight(grid, big);
  }
}

TEST(DBGridWindow, LinkedWhileTheDatasetStandsOnALaterRecord) {
  {
    SCOPED_TRACE("memory dataset");
    MemoryBig big(500);
    LinkOnALaterRecord(big);
  }
  {
    SCOPED_TRACE("a short memory dataset that the grid shows whole");
    MemoryBig big(20);
    LinkOnALaterRecord(big, 700);
  }
  SCOPED_TRACE("client dataset");
  testing::FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  RelayBig big(backend, client, 500);
  LinkOnALaterRecord(big);
  SCOPED_TRACE("a short client dataset that the grid shows whole");
  RelayBig small(backend, client, 20);
  LinkOnALaterRecord(small, 700);
}

// Counts the view's passes over the layout of all its items.
class LayoutCountingGrid : public TDBGrid {
 public:
  int layouts = 0;
  void doItemsLayout() override {
    ++layouts;
    TDBGrid::doItemsLayout();
  }
};

// Moving the current record changes no geometry: the grid makes the new row current and draws
// the indicator there without laying out its items again (on a wide grid each layout sizes every
// header section).
TEST(DBGridWindow, MovingTheCurrentRecordLaysNothingOut) {
  MemoryBig big(2000);
  LayoutCountingGrid grid;
  grid.resize(420, 300);
  grid.show();
  grid.SetDataSource(&big.source);
  QCoreApplication::processEvents();
  grid.layouts = 0;
  const QString indicator = QString::fromUtf8("\u25B8");
  auto indicator_at = [&](int row) {
    return grid.model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
  };
  struct Move {
    const char* name;
    std::function<void()> step;
  } moves[] = {
      {"Next", [&] { big.Data().Next(); }},
      {"Down key", [&] { Press(grid, Qt::Key_Down); }},
      {"Prior", [&] { big.Data().Prior(); }},
      {"MoveBy", [&] { big.Data().MoveBy(3); }},
  };
  for (const Move& move : moves) {
    for (int i = 0; i < 3 * WholeRows(grid); ++i) {
      const int before = big.Data().RecNo() - 1;
      move.step();
      QCoreApplication::processEvents();
      const int now = big.Data().RecNo() - 1;
      ASSERT_EQ(grid.currentIndex().row(), now) << move.name << " " << i;
      EXPECT_EQ(indicator_at(now), indicator) << move.name << " " << i;
      if (before != now) {
        EXPECT_TRUE(indicator_at(before).isEmpty()) << move.name << " " << i;
      }
    }
    SCOPED_TRACE(move.name);
    ExpectShownRight(grid, big);
  }
  EXPECT_EQ(grid.layouts, 0);
}

TEST(DBGridWindow, RendersTheMiddleOfALargeDataset) {
  MemoryBig big(100000);
  TDBGrid grid;
  grid.resize(460, 360);
  grid.SetOptions(grid.Options() | dgRowSelect | dgAlwaysShowSelection);
  grid.OnGetRowStyle = [&](TGridCellStyle& style) {
    if (big.Data().FieldByName("Number").AsInteger() % 7 == 0) style.FontColor = Qt::darkRed;
  };
  grid.show();
  big.Reads() = 0;
  grid.SetDataSource(&big.source);
  Drag(grid, 61234);
  EXPECT_LE(big.Reads(), 2 * WindowReads(grid));
  ExpectShownRight(grid, big);

  std::filesystem::path folder = ArtifactFolder();
  std::filesystem::create_directories(folder);
  std::string path = (folder / "dorvik-grid-100000-rows.png").string();
  QImage shot = grid.grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
  // Text in the rows all the way down: each whole row has dark pixels in its name cell.
  int column_x = grid.columnViewportPosition(0) + grid.verticalHeader()->width() + 4;
  int top_y = grid.horizontalHeader()->height() + grid.frameWidth();
  for (int row = 0; row < WholeRows(grid); ++row) {
    int dark = 0;
    for (int y = top_y + row * RowHeight(grid); y < top_y + (row + 1) * RowHeight(grid); ++y) {
      for (int x = column_x; x < column_x + 60 && x < shot.width(); ++x) {
        dark += qGray(shot.pixel(x, y)) < 110;
      }
    }
    EXPECT_GT(dark, 10) << "row " << row << " is drawn";
  }
}

}  // namespace
}  // namespace dorvik
