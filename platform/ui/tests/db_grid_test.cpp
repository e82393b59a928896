#include "platform/ui/db_grid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/tests/data_aware_fixture.h"

namespace dorvik {
namespace {

std::string Cell(TDBGrid& grid, int row, int column) {
  return grid.model()->index(row, column).data().toString().toStdString();
}

std::string Title(TDBGrid& grid, int column) {
  return grid.model()->headerData(column, Qt::Horizontal).toString().toStdString();
}

std::string ScratchFile(const std::string& name) {
  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path folder = std::filesystem::path(root != nullptr ? root : "/tmp") /
                                 ("ui-grid-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

TEST(DBGrid, ShowsTheRowsAndFollowsTheCurrentRecord) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  ASSERT_EQ(grid.model()->rowCount(), 3);
  ASSERT_EQ(grid.model()->columnCount(), 5);
  EXPECT_TRUE(grid.Columns().DefaultColumns());
  const char* titles[] = {"Name", "City", "Calls", "Active", "Notes"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(Title(grid, c), titles[c]);
  EXPECT_EQ(Cell(grid, 0, 0), "Anna Berg");
  EXPECT_EQ(Cell(grid, 1, 1), "Leeds");
  EXPECT_EQ(Cell(grid, 2, 2), "12");
  EXPECT_EQ(grid.currentIndex().row(), 0);

  contacts.data.Last();
  EXPECT_EQ(grid.currentIndex().row(), 2);
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Cai Dunn")
      << "reading cells does not move the dataset";

  grid.setCurrentIndex(grid.model()->index(1, 0));
  EXPECT_EQ(contacts.data.RecNo(), 2);
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Bo Lind");

  contacts.data.Close();
  EXPECT_EQ(grid.model()->rowCount(), 0);
  contacts.data.Open();
  EXPECT_EQ(grid.model()->rowCount(), 3);
}

TEST(DBGrid, ShowsEveryRowOfADatasetThatCannotCount) {
  TMemoryDataSet data;
  data.KnowsRecordCount = false;
  data.AddColumn("N", ftInteger);
  data.Open();
  for (int i = 0; i < 600; ++i) {
    data.Append();
    data.FieldByName("N").SetAsInteger(i);
    data.Post();
  }
  data.First();
  TDataSource source;
  source.SetDataSet(&data);
  TDBGrid grid;
  grid.SetDataSource(&source);
  ASSERT_EQ(grid.model()->rowCount(), 600);
  EXPECT_EQ(Cell(grid, 599, 0), "599");
  EXPECT_EQ(grid.currentIndex().row(), 0);
}

TEST(DBGrid, EditsTheCurrentRowAndPostsOnLeavingIt) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  ASSERT_TRUE(grid.model()->flags(grid.model()->index(1, 1)) & Qt::ItemIsEditable);

  EXPECT_TRUE(grid.model()->setData(grid.model()->index(1, 1), "Bath"));
  EXPECT_EQ(contacts.data.RecNo(), 2) << "editing a row makes it current";
  EXPECT_EQ(contacts.data.State(), dsEdit);
  EXPECT_EQ(grid.model()->headerData(1, Qt::Vertical).toString(), "I");
  EXPECT_EQ(Cell(grid, 1, 1), "Bath");

  grid.setCurrentIndex(grid.model()->index(0, 1));
  EXPECT_EQ(contacts.data.State(), dsBrowse) << "leaving the row posts it";
  contacts.data.Next();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Bath");

  // A value the field refuses is reported and nothing is written.
  int reported = 0;
  Application().OnException = [&](const std::exception&) { ++reported; };
  EXPECT_FALSE(grid.model()->setData(grid.model()->index(0, 2), "lots"));
  Application().OnException = nullptr;
  EXPECT_EQ(reported, 1);
  contacts.data.Cancel();
  EXPECT_EQ(Cell(grid, 0, 2), "3");
}

TEST(DBGrid, AnOpenCellEditorIsWrittenWhenTheRecordIsPosted) {
  ContactsData contacts;
  TDBGrid grid;
  grid.resize(500, 200);
  grid.show();
  grid.SetDataSource(&contacts.source);
  QModelIndex cell = grid.model()->index(0, 1);
  grid.setCurrentIndex(cell);
  grid.edit(cell);
  auto* editor = qobject_cast<QLineEdit*>(
      grid.indexWidget(cell) != nullptr ? grid.indexWidget(cell) : QApplication::focusWidget());
  if (editor == nullptr) {
    for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>()) editor = e;
  }
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(grid.Editing());
  EXPECT_EQ(contacts.data.State(), dsEdit) << "opening the editor starts the edit";
  editor->setText("Wells");
  contacts.data.Post();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Wells");

  // Cancelling the record closes an open editor without writing it.
  grid.edit(cell);
  for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>()) e->setText("Nowhere");
  contacts.data.Cancel();
  EXPECT_FALSE(grid.Editing());
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Wells");
  EXPECT_EQ(Cell(grid, 0, 1), "Wells");
}

TEST(DBGrid, InsertAndDeleteChangeTheRows) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  contacts.data.Append();
  ASSERT_EQ(grid.model()->rowCount(), 4);
  EXPECT_EQ(grid.currentIndex().row(), 3);
  EXPECT_EQ(grid.model()->headerData(3, Qt::Vertical).toString(), "*");
  contacts.data.FieldByName("Name").SetAsString("Dee Ash");
  EXPECT_EQ(Cell(grid, 3, 0), "Dee Ash");
  contacts.data.Post();
  EXPECT_EQ(grid.model()->rowCount(), 4);

  contacts.data.First();
  contacts.data.Delete();
  ASSERT_EQ(grid.model()->rowCount(), 3);
  EXPECT_EQ(Cell(grid, 0, 0), "Bo Lind");
  EXPECT_EQ(Cell(grid, 2, 0), "Dee Ash");
}

TEST(DBGrid, ColumnsTitlesAndEvents) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  grid.Columns().Add("City", "Town", 90);
  grid.Columns().Add("Name", "", 150).ReadOnly = true;
  ASSERT_EQ(grid.model()->columnCount(), 2);
  EXPECT_EQ(Title(grid, 0), "Town");
  EXPECT_EQ(Title(grid, 1), "Name") << "an empty title shows the field's label";
  EXPECT_EQ(grid.columnWidth(0), 90);
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 1)) & Qt::ItemIsEditable);

  std::vector<std::string> clicked;
  grid.OnTitleClick = [&](TColumn& column) { clicked.push_back(column.FieldName); };
  emit grid.horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(clicked, std::vector<std::string>{"Name"});

  int double_clicks = 0;
  grid.OnDblClick = [&] { ++double_clicks; };
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &dbl);
  EXPECT_EQ(double_clicks, 1);

  std::vector<char> keys;
  grid.OnKeyPress = [&](char& key) {
    keys.push_back(key);
    if (key == '\r') key = 0;
  };
  PressKey(&grid, Qt::Key_Return, "\r");
  PressKey(&grid, Qt::Key_A, "a");
  EXPECT_EQ(keys, (std::vector<char>{'\r', 'a'}));

  grid.Columns()[0].Visible = false;
  grid.Refresh();
  EXPECT_EQ(grid.model()->columnCount(), 1);

  grid.SetReadOnly(true);
  grid.Columns()[1].ReadOnly = false;
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST(DBGrid, LayoutFileRoundTripAndBadFiles) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  grid.Columns().Add("Calls", "Calls made", 40);
  grid.Columns().Add("Name", "Contact", 120);
  grid.Columns().Add("City", "", 70).Visible = false;
  std::string path = ScratchFile("frmTest.grd");
  grid.Columns().SaveToFile(path);

  TDBGrid other;
  other.SetDataSource(&contacts.source);
  other.Columns().LoadFromFile(path);
  ASSERT_EQ(other.Columns().Count(), 3);
  EXPECT_FALSE(other.Columns().DefaultColumns());
  EXPECT_EQ(other.Columns()[0].FieldName, "Calls");
  EXPECT_EQ(other.Columns()[0].Title, "Calls made");
  EXPECT_EQ(other.Columns()[1].Width, 120);
  EXPECT_FALSE(other.Columns()[2].Visible);
  EXPECT_EQ(other.model()->columnCount(), 2);
  EXPECT_EQ(Title(other, 1), "Contact");

  struct Case {
    const char* name;
    const char* content;  // null: no file
    const char* message_start;
  };
  const Case cases[] = {
      {"missing", nullptr, "Cannot open file "},
      {"not json", "Columns=3\n", "Invalid grid layout file "},
      {"other json", "{\"columns\": 3}", "Invalid grid layout file "},
      {"bad column", "{\"format\":\"dorvik-grid-layout\",\"columns\":[{\"width\":\"x\"}]}",
       "Invalid grid layout file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = ScratchFile(std::string("bad-") + c.name + ".grd");
    std::filesystem::remove(bad);
    if (c.content != nullptr) std::ofstream(bad) << c.content;
    try {
      other.Columns().LoadFromFile(bad);
      ADD_FAILURE() << "expected an error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message_start + bad);
    }
    EXPECT_EQ(other.Columns().Count(), 3) << "a bad file leaves the columns";
  }
  EXPECT_THROW(grid.Columns().SaveToFile("/nonexistent-folder/x.grd"), Exception);
}

}  // namespace
}  // namespace dorvik
