// The grid's keys, one table of cases run over a memory dataset and over a
// middleware client dataset fetched from a loopback server.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <functional>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/tests/data_aware_fixture.h"
#include "relay/tests/relay_fixture.h"

namespace dorvik {
namespace {

// Three records of some dataset behind a data source, and the name of a
// text field that may be changed.
class GridData {
 public:
  // RunCases owns each object as a unique_ptr to GridData, so destroying it through the base must
  // reach the derived class and its dataset.
  virtual ~GridData() = default;
  virtual TDataSet& Data() = 0;
  virtual TDataSource& Source() = 0;
  virtual std::string TextField() const = 0;
};

// Holds the fixture by value, so a new MemoryData starts with the fixture's own records whatever
// an earlier case changed.
class MemoryData : public GridData {
 public:
  TDataSet& Data() override { return contacts_.data; }
  TDataSource& Source() override { return contacts_.source; }
  std::string TextField() const override { return "City"; }

 private:
  ContactsData contacts_;
};

// Opens an account query through a connected socket. The client is handed over by address and must
// outlive this object; the test keeps it in its own scope for that reason.
class RelayData : public GridData {
 public:
  RelayData(testing::FakeBackend& backend, TRelayClientSocket& client) {
    accounts_.SetName("cdsAccounts");
    // The socket, the table settings and the SQL are set before Open, which runs the query. The
    // records are therefore in place when the data source is attached.
    accounts_.SetSocket(&client);
    accounts_.UpdateTable = "Accounts";
    accounts_.PrimeFields = "AccountNo";
    accounts_.SetSQL("Select * from Accounts");
    accounts_.Open();
    source_.SetDataSet(&accounts_);
    (void)backend;
  }
  TDataSet& Data() override { return accounts_; }
  TDataSource& Source() override { return source_; }
  std::string TextField() const override { return "Region"; }

 private:
  // Declared before source_, so it is destroyed after it and the source does not outlive the
  // dataset it points at.
  TRelayClientDataSet accounts_;
  TDataSource source_;
};

// sendEvent delivers the key at once and past the event queue, so the grid has dealt with it,
// including any question it asks, when Press returns.
void Press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &press);
}

// One key press with its starting state and the expected outcome. The numbers assume three records
// with the first one current before start runs.
struct KeyCase {
  const char* name;
  // Brings the grid and its dataset to the starting state.
  std::function<void(TDBGrid&, GridData&)> start;
  int key;
  Qt::KeyboardModifiers modifiers;
  // With mrNone no reply is scripted and the prompts list is empty.
  TModalResult answer;  // mrNone: no question expected
  TDataSetState state;
  // The grid's row count, which includes a record not yet posted: inserting into three records
  // gives 4.
  int rows;
  // Counted from 0, so the last of three records is row 2 and one appended after it is row 3.
  int current_row;
  std::vector<std::string> prompts;
};

// Leaves the record in edit without posting, so that the key under test decides whether the value
// is kept.
void EditText(GridData& d, const std::string& value) {
  d.Data().Edit();
  d.Data().FieldByName(d.TextField()).SetAsString(value);
}

// The table is built on the first call and shared by both tests. Its lambdas capture nothing and
// work on the grid and data they are given, so no state passes from one run to the next.
const std::vector<KeyCase>& Cases() {
  static const std::vector<KeyCase> cases = {
      {"Escape cancels an edit",
       [](TDBGrid&, GridData& d) { EditText(d, "Changed"); },
       Qt::Key_Escape,
       Qt::NoModifier,
       mrNone,
       dsBrowse,
       3,
       0,
       {}},
      {"Escape drops an appended record",
       [](TDBGrid&, GridData& d) { d.Data().Append(); },
       Qt::Key_Escape,
       Qt::NoModifier,
       mrNone,
       dsBrowse,
       3,
       2,
       {}},
      {"Escape while browsing does nothing",
       [](TDBGrid&, GridData&) {},
       Qt::Key_Escape,
       Qt::NoModifier,
       mrNone,
       dsBrowse,
       3,
       0,
       {}},
      {"Insert inserts before the current record",
       [](TDBGrid&, GridData& d) { d.Data().Next(); },
       Qt::Key_Insert,
       Qt::NoModifier,
       mrNone,
       dsInsert,
       4,
       1,
       {}},
      {"Insert on a read-only grid does nothing",
       [](TDBGrid& g, GridData&) { g.SetReadOnly(true); },
       Qt::Key_Insert,
       Qt::NoModifier,
       mrNone,
       dsBrowse,
       3,
       0,
       {}},
      {"Ctrl+Delete asks, OK deletes",
       [](TDBGrid&, GridData& d) { d.Data().Next(); },
       Qt::Key_Delete,
       Qt::ControlModifier,
       mrOk,
       dsBrowse,
       2,
       1,
       {"Delete record?"}},
      {"Ctrl+Delete asks, Cancel keeps",
       [](TDBGrid&, GridData&) {},
       Qt::Key_Delete,
       Qt::ControlModifier,
       mrCancel,
       dsBrowse,
       3,
       0,
       {"Delete record?"}},
      {"Ctrl+Delete without the confirm option deletes at once",
       [](TDBGrid& g, GridData&) { g.SetOptions(g.Options() & ~dgConfirmDelete); },
       Qt::Key_Delete,
       Qt::ControlModifier,
       mrNone,
       dsBrowse,
       2,
       0,
       {}},
      {"Ctrl+Delete on a read-only grid does nothing",
       [](TDBGrid& g, GridData&) { g.SetOptions(g.Options() & ~dgEditing); },
       Qt::Key_Delete,
       Qt::ControlModifier,
       mrNone,
       dsBrowse,
       3,
       0,
       {}},
      {"Down on the last record appends one",
       [](TDBGrid&, GridData& d) { d.Data().Last(); },
       Qt::Key_Down,
       Qt::NoModifier,
       mrNone,
       dsInsert,
       4,
       3,
       {}},
      {"Down posts an edited last record and appends",
       [](TDBGrid&, GridData& d) {
         // The move comes first, so that the open edit is on the last record when Down arrives.
         d.Data().Last();
         EditText(d, "Posted");
       },
       Qt::Key_Down,
       Qt::NoModifier,
       mrNone,
       dsInsert,
       4,
       3,
       {}},
      {"Down on an untouched appended record stays",
       [](TDBGrid&, GridData& d) { d.Data().Append(); },
       Qt::Key_Down,
       Qt::NoModifier,
       mrNone,
       dsInsert,
       4,
       3,
       {}},
      {"Up on an untouched appended record drops it",
       [](TDBGrid&, GridData& d) { d.Data().Append(); },
       Qt::Key_Up,
       Qt::NoModifier,
       mrNone,
       dsBrowse,
       3,
       2,
       {}},
      {"Down in the middle moves",
       [](TDBGrid&, GridData&) {},
       Qt::Key_Down,
       Qt::NoModifier,
       mrNone,
       dsBrowse,
       3,
       1,
       {}},
      {"Down on the last record of a grid without editing stays",
       [](TDBGrid& g, GridData& d) {
         // With editing off, Down has no record to append: the row stays 2 and the count 3.
         g.SetReadOnly(true);
         d.Data().Last();
       },
       Qt::Key_Down,
       Qt::NoModifier,
       mrNone,
       dsBrowse,
       3,
       2,
       {}},
      {"Ctrl+End goes to the last record",
       [](TDBGrid&, GridData&) {},
       Qt::Key_End,
       Qt::ControlModifier,
       mrNone,
       dsBrowse,
       3,
       2,
       {}},
      {"Ctrl+Home goes to the first record",
       [](TDBGrid&, GridData& d) { d.Data().Last(); },
       Qt::Key_Home,
       Qt::ControlModifier,
       mrNone,
       dsBrowse,
       3,
       0,
       {}},
  };
  return cases;
}

// Calls make once per case, so that each one starts from newly built data and a failure does not
// upset the cases after it.
void RunCases(const std::function<std::unique_ptr<GridData>()>& make) {
  for (const KeyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ScriptedUiDriver driver;
    // The reply has to be waiting before the key is sent, because the question is asked and
    // answered inside Press.
    if (c.answer != mrNone) driver.AnswerMessage(c.answer);
    std::unique_ptr<GridData> data = make();
    // Read before start runs, since start may already change this field.
    std::string before = data->Data().FieldByName(data->TextField()).AsString();
    // Declared after the data, so the grid goes away first and is not left with a destroyed
    // source.
    TDBGrid grid;
    grid.resize(600, 300);
    grid.SetDataSource(&data->Source());
    // Runs once the grid is bound, so the grid sees the moves and edits that set up the case.
    c.start(grid, *data);
    Press(&grid, c.key, c.modifiers);
    EXPECT_EQ(data->Data().State(), c.state);
    EXPECT_EQ(grid.model()->rowCount(), c.rows);
    EXPECT_EQ(grid.currentIndex().row(), c.current_row);
    // Compared for the cases without a question too, so an unexpected prompt fails them.
    std::vector<std::string> prompts;
    for (const auto& p : driver.Prompts()) prompts.push_back(p.text);
    EXPECT_EQ(prompts, c.prompts);
    // The extra checks find their case by its text, so a case renamed in the table must be renamed
    // here as well.
    if (std::string(c.name) == "Escape cancels an edit") {
      EXPECT_EQ(data->Data().FieldByName(data->TextField()).AsString(), before);
    }
    if (std::string(c.name) == "Down posts an edited last record and appends") {
      // Down has left an empty fourth record in insert. Cancel drops it, and Last then returns to
      // the third record, which holds the posted text.
      data->Data().Cancel();
      data->Data().Last();
      EXPECT_EQ(data->Data().FieldByName(data->TextField()).AsString(), "Posted");
    }
  }
}

TEST(DBGridKeys, OverAMemoryDataset) {
  RunCases([] { return std::make_unique<MemoryData>(); });
}

// One server and one connection serve the whole table and outlive each RelayData. The cases expect
// three rows at the start, so changes made by one must not show in the next fetch.
TEST(DBGridKeys, OverAClientDatasetFromTheMiddleware) {
  testing::FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  RunCases([&] { return std::make_unique<RelayData>(backend, client); });
}

}  // namespace
}  // namespace dorvik
