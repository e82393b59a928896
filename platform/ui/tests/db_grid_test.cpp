/*
 * Binds a TDBGrid through a TDataSource to small datasets and checks that the two stay in step.
 * The tests work from both sides: they move or edit the dataset and read the grid's model, or send
 * keys, clicks and editor text to the grid and read the dataset. Further tests cover columns,
 * layout files, drawing hooks, selection and widths. Each test builds its own data and grid, but
 * the application's exception handler is shared, so a test that sets it clears it again. Layout
 * files go to a scratch folder named after the process.
 */
#include "platform/ui/db_grid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/rtl/exceptions.h"
#include "platform/ui/action.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/tests/data_aware_fixture.h"

namespace dorvik {
namespace {

// Reads the display text from the model, so the grid need not be shown or painted. A cell without
// display text, such as a check mark, gives an empty string.
std::string Cell(TDBGrid& grid, int row, int column) {
  return grid.model()->index(row, column).data().toString().toStdString();
}

std::string Title(TDBGrid& grid, int column) {
  return grid.model()->headerData(column, Qt::Horizontal).toString().toStdString();
}

// The process id in the folder name keeps test processes running side by side apart. An existing
// folder is no error to create_directories, so each call may ask for it.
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
  // No column was added, so the five shown are made from the dataset's fields.
  EXPECT_TRUE(grid.Columns().DefaultColumns());
  const char* titles[] = {"Name", "City", "Calls", "Active", "Notes"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(Title(grid, c), titles[c]);
  EXPECT_EQ(Cell(grid, 0, 0), "Anna Berg");
  EXPECT_EQ(Cell(grid, 1, 1), "Leeds");
  EXPECT_EQ(Cell(grid, 2, 2), "12");
  EXPECT_EQ(grid.currentIndex().row(), 0);

  // First the dataset moves and the grid follows; further down the grid moves and the dataset
  // follows.
  contacts.data.Last();
  EXPECT_EQ(grid.currentIndex().row(), 2);
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Cai Dunn")
      << "reading cells does not move the dataset";

  grid.setCurrentIndex(grid.model()->index(1, 0));
  // RecNo counts from 1 and grid rows from 0, so row 1 is record 2.
  EXPECT_EQ(contacts.data.RecNo(), 2);
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Bo Lind");

  // Closing empties the grid but keeps the binding, so Open alone brings the rows back.
  contacts.data.Close();
  EXPECT_EQ(grid.model()->rowCount(), 0);
  contacts.data.Open();
  EXPECT_EQ(grid.model()->rowCount(), 3);
}

TEST(DBGrid, ShowsEveryRowOfADatasetThatCannotCount) {
  TMemoryDataSet data;
  // Keeps the grid from relying on a record count; it has to find the 600 rows by itself.
  data.KnowsRecordCount = false;
  data.AddColumn("N", ftInteger);
  data.Open();
  for (int i = 0; i < 600; ++i) {
    data.Append();
    // Each record holds its own row number, so a lost or repeated row would make row 599 show
    // something other than 599.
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
  // Finding out how many rows there are must leave the dataset on its first record.
  EXPECT_EQ(grid.currentIndex().row(), 0);
}

TEST(DBGrid, EditsTheCurrentRowAndPostsOnLeavingIt) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  ASSERT_TRUE(grid.model()->flags(grid.model()->index(1, 1)) & Qt::ItemIsEditable);

  // The first record is current here, so the write has to move the dataset to the second before it
  // starts the edit.
  EXPECT_TRUE(grid.model()->setData(grid.model()->index(1, 1), "Bath"));
  EXPECT_EQ(contacts.data.RecNo(), 2) << "editing a row makes it current";
  EXPECT_EQ(contacts.data.State(), dsEdit);
  // The row header marks the record being edited with "I"; an appended one gets "*".
  EXPECT_EQ(grid.model()->headerData(1, Qt::Vertical).toString(), "I");
  EXPECT_EQ(Cell(grid, 1, 1), "Bath");

  grid.setCurrentIndex(grid.model()->index(0, 1));
  EXPECT_EQ(contacts.data.State(), dsBrowse) << "leaving the row posts it";
  // The grid went to row 0, so one step forward reaches the record that was just posted.
  contacts.data.Next();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Bath");

  // A value the field refuses is reported and nothing is written.
  int reported = 0;
  // The handler refers to a local counter, so it must be cleared before the test returns. setData
  // reports the error here and answers false instead of throwing.
  Application().OnException = [&](const std::exception&) { ++reported; };
  EXPECT_FALSE(grid.model()->setData(grid.model()->index(0, 2), "lots"));
  Application().OnException = nullptr;
  EXPECT_EQ(reported, 1);
  // Ends any edit the refused write has begun, so the cell shows the stored 3.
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
  // The editor is looked for in three places: as the cell's own widget, as the focus widget, and
  // then among the viewport's line edits. The cast gives null for a widget of another kind, which
  // leads on to the last search.
  auto* editor = qobject_cast<QLineEdit*>(
      grid.indexWidget(cell) != nullptr ? grid.indexWidget(cell) : QApplication::focusWidget());
  if (editor == nullptr) {
    for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>()) editor = e;
  }
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(grid.Editing());
  EXPECT_EQ(contacts.data.State(), dsEdit) << "opening the editor starts the edit";
  editor->setText("Wells");
  // Setting the text does not commit it to the model, so Post itself has to fetch it from the open
  // editor.
  contacts.data.Post();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Wells");

  // Cancelling the record closes an open editor without writing it.
  grid.edit(cell);
  // The text goes into each line edit found, because the editor closed by Post may still be
  // waiting for deletion beside the new one.
  for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>()) e->setText("Nowhere");
  contacts.data.Cancel();
  EXPECT_FALSE(grid.Editing());
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Wells");
  EXPECT_EQ(Cell(grid, 0, 1), "Wells");
}

// Escape works in two steps. With changed text it closes the editor and keeps the record in edit;
// with unchanged text it cancels the record as well.
TEST(DBGrid, EscapeInACellEditorDropsTheTypingThenTheEdit) {
  ContactsData contacts;
  TDBGrid grid;
  grid.resize(500, 200);
  grid.show();
  grid.SetDataSource(&contacts.source);
  QModelIndex cell = grid.model()->index(0, 1);
  grid.setCurrentIndex(cell);
  // Gives null when no line edit is open, so each call is followed by an assert.
  auto open_editor = [&] {
    grid.edit(cell);
    return grid.viewport()->findChild<QLineEdit*>();
  };
  // Typed into: Escape drops the typing, the record stays in edit.
  contacts.data.Edit();
  // A second field is changed so that the two steps can be told apart: Calls stays 9 while the
  // record is in edit and falls back to 3 once it is cancelled.
  contacts.data.FieldByName("Calls").SetAsInteger(9);
  QLineEdit* editor = open_editor();
  ASSERT_NE(editor, nullptr);
  editor->setText("Bath");
  PressKey(editor, Qt::Key_Escape);
  EXPECT_FALSE(grid.Editing());
  EXPECT_EQ(contacts.data.State(), dsEdit);
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "York");
  // Untouched: Escape cancels the record.
  editor = open_editor();
  ASSERT_NE(editor, nullptr);
  // The reopened editor still shows the field's own text, so this Escape has no typing to drop and
  // reaches the record.
  PressKey(editor, Qt::Key_Escape);
  EXPECT_EQ(contacts.data.State(), dsBrowse);
  EXPECT_EQ(contacts.data.FieldByName("Calls").AsInteger(), 3);
}

TEST(DBGrid, InsertAndDeleteChangeTheRows) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  // The new record has its row before it is posted. Post then keeps the count at 4, because the
  // row is already there.
  contacts.data.Append();
  ASSERT_EQ(grid.model()->rowCount(), 4);
  EXPECT_EQ(grid.currentIndex().row(), 3);
  EXPECT_EQ(grid.model()->headerData(3, Qt::Vertical).toString(), "*");
  contacts.data.FieldByName("Name").SetAsString("Dee Ash");
  // The cell shows the value of the pending record, ahead of the Post.
  EXPECT_EQ(Cell(grid, 3, 0), "Dee Ash");
  contacts.data.Post();
  EXPECT_EQ(grid.model()->rowCount(), 4);

  contacts.data.First();
  // The rows below move up by one: Bo Lind goes from row 1 to 0 and Dee Ash from 3 to 2.
  contacts.data.Delete();
  ASSERT_EQ(grid.model()->rowCount(), 3);
  EXPECT_EQ(Cell(grid, 0, 0), "Bo Lind");
  EXPECT_EQ(Cell(grid, 2, 0), "Dee Ash");
}

TEST(DBGrid, ColumnsTitlesAndEvents) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  // The first column added by hand replaces the default set, so two calls leave two columns and
  // not seven.
  grid.Columns().Add("City", "Town", 90);
  grid.Columns().Add("Name", "", 150).ReadOnly = true;
  ASSERT_EQ(grid.model()->columnCount(), 2);
  EXPECT_EQ(Title(grid, 0), "Town");
  EXPECT_EQ(Title(grid, 1), "Name") << "an empty title shows the field's label";
  EXPECT_EQ(grid.columnWidth(0), 90);
  // Model column 1 is Name, whose own ReadOnly flag is enough to block editing while the grid
  // allows it.
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 1)) & Qt::ItemIsEditable);

  std::vector<std::string> clicked;
  grid.OnTitleClick = [&](TColumn& column) { clicked.push_back(column.FieldName); };
  // Emitting the header's signal stands in for a mouse click and needs no pixel position.
  emit grid.horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(clicked, std::vector<std::string>{"Name"});

  int double_clicks = 0;
  grid.OnDblClick = [&] { ++double_clicks; };
  // Sent to the viewport, because a Qt item view receives its mouse events there and not on the
  // outer widget.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &dbl);
  EXPECT_EQ(double_clicks, 1);

  std::vector<char> keys;
  // The key comes by reference, so a handler can change it, as here to 0 for Return. It is
  // recorded first, so both keys reach the list.
  grid.OnKeyPress = [&](char& key) {
    keys.push_back(key);
    if (key == '\r') key = 0;
  };
  PressKey(&grid, Qt::Key_Return, "\r");
  PressKey(&grid, Qt::Key_A, "a");
  EXPECT_EQ(keys, (std::vector<char>{'\r', 'a'}));

  grid.Columns()[0].Visible = false;
  // Visible is a plain assignment, so the grid is told to refresh before the model's column count
  // is read.
  grid.Refresh();
  EXPECT_EQ(grid.model()->columnCount(), 1);

  grid.SetReadOnly(true);
  // Columns() still counts the hidden column, so Name is index 1 here but column 0 in the model.
  // Clearing its own flag leaves the grid's setting as the reason the cell cannot be edited.
  grid.Columns()[1].ReadOnly = false;
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST(DBGrid, LayoutFileRoundTripAndBadFiles) {
  ContactsData contacts;
  TDBGrid grid;
  grid.SetDataSource(&contacts.source);
  grid.Columns().Add("Calls", "Calls made", 40);
  grid.Columns().Add("Name", "Contact", 120);
  // A hidden column is saved as well. After loading, Columns() counts 3 while the model shows 2.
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

  // Each bad file must raise an error made of message_start and the full path, and leave the
  // loaded columns alone.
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
    // A file left by an earlier run would spoil the "missing" case. Removing one that does not
    // exist is no error.
    std::filesystem::remove(bad);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the load.
    if (c.content != nullptr) std::ofstream(bad) << c.content;
    try {
      other.Columns().LoadFromFile(bad);
      // Reached when nothing was thrown. An exception of another type passes the handler below and
      // fails the test by itself.
      ADD_FAILURE() << "expected an error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message_start + bad);
    }
    EXPECT_EQ(other.Columns().Count(), 3) << "a bad file leaves the columns";
  }
  EXPECT_THROW(grid.Columns().SaveToFile("/nonexistent-folder/x.grd"), Exception);
}

// Sends a press and a release to the middle of a cell. The release carries NoButton as its held
// buttons, as Qt does once the last button is up. The cell must lie inside the viewport, so tests
// that click give the grid a size first.
void Click(TDBGrid& grid, int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QPoint at = grid.visualRect(grid.model()->index(row, column)).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, modifiers);
  QMouseEvent release(QEvent::MouseButtonRelease, at, grid.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::NoButton, modifiers);
  QApplication::sendEvent(grid.viewport(), &press);
  QApplication::sendEvent(grid.viewport(), &release);
}

TEST(DBGrid, RowAndCellHooksSeeTheirRecord) {
  ContactsData contacts;
  TDBGrid grid;
  grid.resize(560, 200);
  grid.SetDataSource(&contacts.source);
  // In-active contacts in red, the way the module windows colour rows.
  grid.OnGetRowStyle = [&](TGridCellStyle& style) {
    if (!contacts.data.FieldByName("Active").AsBoolean()) style.FontColor = Qt::red;
  };
  // A set, because a cell may be painted more than once.
  std::set<std::string> drawn;
  grid.OnDrawColumnCell = [&](TDrawColumnCellArgs& cell) {
    if (cell.Column.FieldName == "Name") drawn.insert(cell.Field->AsString());
    // Anna Berg's 3 stays plain and Cai Dunn's 12 gets the yellow background.
    if (cell.Column.FieldName == "Calls" && cell.Field->AsInteger() > 10) {
      cell.Style.Color = Qt::yellow;
    }
  };
  // Asking for a style runs the row hook without painting. Row 1 is styled from the second record,
  // yet the dataset must be back on the first afterwards.
  EXPECT_EQ(grid.CellStyle(0, 0).FontColor, grid.palette().color(QPalette::Text));
  EXPECT_EQ(grid.CellStyle(1, 0).FontColor, QColor(Qt::red)) << "Bo Lind is not active";
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Anna Berg")
      << "the current record stays";

  grid.show();
  // Grabbing renders the grid into a pixmap, which runs both hooks for the visible cells.
  QImage shot = grid.grab().toImage();
  EXPECT_EQ(drawn, (std::set<std::string>{"Anna Berg", "Bo Lind", "Cai Dunn"}));
  // Each comparison adds 0 or 1. The bounds leave room around pure red and yellow, since smoothed
  // text has blended edges. Text covers few pixels and a filled cell many, hence 10 against 100.
  int red = 0, yellow = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      QColor c = shot.pixelColor(x, y);
      red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
      yellow += c.red() > 240 && c.green() > 240 && c.blue() < 30;
    }
  }
  EXPECT_GT(red, 10) << "the red row's text is drawn";
  EXPECT_GT(yellow, 100) << "the cell hook's background is drawn";
}

TEST(DBGrid, ColumnAlignmentColourFontAndPickList) {
  ContactsData contacts;
  TDBGrid grid;
  grid.resize(500, 200);
  grid.show();
  grid.SetDataSource(&contacts.source);
  EXPECT_EQ(grid.CellStyle(0, 2).Alignment, taRightJustify) << "numbers right by default";
  EXPECT_EQ(grid.CellStyle(0, 0).Alignment, taLeftJustify);
  // The reference is used again after another Add and near the end of the test, so adding a column
  // must not move the existing ones in memory.
  TColumn& city = grid.Columns().Add("City", "Town", 100);
  city.Alignment = taCenter;
  city.Color = QColor("#ffffe0");
  city.FontColor = Qt::darkBlue;
  QFont bold = grid.font();
  bold.setBold(true);
  city.Font = bold;
  city.PickList = {"Hull", "Leeds", "York"};
  grid.Columns().Add("Calls");
  TGridCellStyle style = grid.CellStyle(0, 0);
  EXPECT_EQ(style.Alignment, taCenter);
  EXPECT_EQ(style.Color, QColor("#ffffe0"));
  EXPECT_EQ(style.FontColor, QColor(Qt::darkBlue));
  EXPECT_TRUE(style.Font.bold());
  // The third argument asks for the selected look, which wins over the column's own colour. The
  // inactive palette applies because the grid is not in use by the user at this point.
  EXPECT_EQ(grid.CellStyle(0, 0, true).Color,
            grid.palette().color(QPalette::Inactive, QPalette::Highlight))
      << "a selected cell shows the selection";

  // Editing a pick-list cell offers the list.
  QModelIndex cell = grid.model()->index(0, 0);
  grid.setCurrentIndex(cell);
  grid.edit(cell);
  // A column with a pick list opens a combo box in place of a line edit, with the field's present
  // value chosen.
  QComboBox* editor = grid.viewport()->findChild<QComboBox*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->count(), 3);
  EXPECT_EQ(editor->currentText(), "York");
  editor->setCurrentText("Hull");
  // As with a line edit, Post collects the choice from the open editor.
  contacts.data.Post();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Hull");

  // The settings go through the layout file; an older file without them still loads.
  std::string path = ScratchFile("settings.grd");
  grid.Columns().SaveToFile(path);
  TDBGrid other;
  other.SetDataSource(&contacts.source);
  other.Columns().LoadFromFile(path);
  ASSERT_EQ(other.Columns().Count(), 2);
  EXPECT_EQ(other.Columns()[0].Alignment, taCenter);
  EXPECT_EQ(other.Columns()[0].Color, QColor("#ffffe0"));
  EXPECT_EQ(other.Columns()[0].FontColor, QColor(Qt::darkBlue));
  // The font is optional, so the test stops here if it is absent and does not go on to read an
  // empty value.
  ASSERT_TRUE(other.Columns()[0].Font.has_value());
  EXPECT_TRUE(other.Columns()[0].Font->bold());
  EXPECT_EQ(other.Columns()[0].PickList, city.PickList);
  // A setting that was never made comes back as unset, so the column keeps following the field's
  // default alignment.
  EXPECT_FALSE(other.Columns()[1].Alignment.has_value());
  std::string old = ScratchFile("old.grd");
  std::ofstream(old)
      << R"({"format":"dorvik-grid-layout","version":1,"columns":[)"
      << R"({"field":"Name","title":"","width":90,"visible":true,"readOnly":false}]})";
  // Loading replaces the two present columns with the single one in the file, and settings the
  // file lacks stay empty.
  other.Columns().LoadFromFile(old);
  ASSERT_EQ(other.Columns().Count(), 1);
  EXPECT_EQ(other.Columns()[0].Width, 90);
  EXPECT_TRUE(other.Columns()[0].PickList.empty());
}

TEST(DBGrid, BooleanFieldsAreCheckMarks) {
  ContactsData contacts;
  TDBGrid grid;
  grid.resize(560, 200);
  grid.show();
  grid.SetDataSource(&contacts.source);
  QModelIndex first = grid.model()->index(0, 3);
  EXPECT_TRUE(grid.model()->data(first, Qt::DisplayRole).isNull()) << "no True/False text";
  EXPECT_EQ(grid.model()->data(first, Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(grid.model()->data(grid.model()->index(1, 3), Qt::CheckStateRole).toInt(),
            Qt::Unchecked);
  EXPECT_TRUE(grid.model()->flags(first) & Qt::ItemIsUserCheckable);
  // No text editor opens on a check mark; it changes through clicks and Space instead.
  EXPECT_FALSE(grid.model()->flags(first) & Qt::ItemIsEditable);

  // A single click does two things: it makes the second record current and turns its mark from off
  // to on.
  Click(grid, 1, 3);
  EXPECT_EQ(contacts.data.RecNo(), 2);
  EXPECT_EQ(contacts.data.State(), dsEdit);
  EXPECT_TRUE(contacts.data.FieldByName("Active").AsBoolean()) << "a click toggles the mark";
  // Space acts on the cell that was just clicked and turns the mark off again within the same
  // edit.
  PressKey(&grid, Qt::Key_Space, " ");
  EXPECT_FALSE(contacts.data.FieldByName("Active").AsBoolean()) << "so does Space";
  contacts.data.Cancel();

  grid.SetReadOnly(true);
  // On a read-only grid the click must neither start an edit nor change the mark.
  Click(grid, 0, 3);
  EXPECT_EQ(contacts.data.State(), dsBrowse);
  EXPECT_TRUE(contacts.data.FieldByName("Active").AsBoolean());
}

TEST(DBGrid, MultiSelectKeepsBookmarks) {
  ScriptedUiDriver driver;
  ContactsData contacts;
  // A fourth record gives the Shift range room. Adding it moves the dataset, hence the return to
  // the first.
  contacts.Add("Dee Ash", "Bath", 5, true);
  contacts.data.First();
  TDBGrid grid;
  grid.resize(560, 220);
  grid.show();
  // The new options are added to the defaults, which keeps the delete confirmation that the end of
  // the test relies on.
  grid.SetOptions(grid.Options() | dgMultiSelect | dgRowSelect);
  grid.SetDataSource(&contacts.source);
  // Reads the names in bookmark order and leaves the dataset on the last selected record. The
  // selection must survive these moves, since later steps build on it.
  auto names = [&] {
    std::vector<std::string> selected;
    for (int i = 0; i < grid.SelectedRows().Count(); ++i) {
      contacts.data.GotoBookmark(grid.SelectedRows()[i]);
      selected.push_back(contacts.data.FieldByName("Name").AsString());
    }
    return selected;
  };
  Click(grid, 0, 0);
  Click(grid, 2, 0, Qt::ControlModifier);
  EXPECT_EQ(names(), (std::vector<std::string>{"Anna Berg", "Cai Dunn"}));
  // A selected row carries a bullet in its header.
  EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), QString::fromUtf8("\u2022"));
  Click(grid, 0, 0, Qt::ControlModifier);
  EXPECT_EQ(names(), (std::vector<std::string>{"Cai Dunn"})) << "Ctrl+click takes a record out";
  // A plain click starts a new selection and drops Cai Dunn's. The Shift+click on row 3 then takes
  // in rows 1 to 3.
  Click(grid, 1, 0);
  Click(grid, 3, 0, Qt::ShiftModifier);
  EXPECT_EQ(names(), (std::vector<std::string>{"Bo Lind", "Cai Dunn", "Dee Ash"}));
  contacts.data.First();
  // Down goes from Anna Berg to Bo Lind, where the Shift+Down that follows starts its range: rows
  // 1 and 2.
  PressKey(&grid, Qt::Key_Down);
  EXPECT_EQ(grid.SelectedRows().Count(), 0) << "a plain move clears the selection";
  QKeyEvent shift_down(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
  QApplication::sendEvent(&grid, &shift_down);
  EXPECT_EQ(names(), (std::vector<std::string>{"Bo Lind", "Cai Dunn"}));
  EXPECT_TRUE(grid.SelectedRows().CurrentRowSelected() || contacts.data.RecNo() != 3);

  // Ctrl+Delete deletes every selected record after one question.
  driver.AnswerMessage(mrOk);
  QKeyEvent ctrl_delete(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
  QApplication::sendEvent(&grid, &ctrl_delete);
  // Two records are selected but one question is asked, with its own wording for several records.
  ASSERT_EQ(driver.Prompts().size(), 1u);
  EXPECT_EQ(driver.Prompts()[0].text, "Delete all selected records?");
  // Four records less the two selected leaves the first and the last, and the bookmarks of the
  // deleted ones are gone.
  EXPECT_EQ(contacts.data.RecordCount(), 2);
  EXPECT_EQ(grid.SelectedRows().Count(), 0);
  contacts.data.First();
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Anna Berg");
  contacts.data.Next();
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Dee Ash");
}

TEST(DBGrid, DefaultWidthsFitTitlesAndValues) {
  TMemoryDataSet data;
  data.AddColumn("Code", ftString, 200);
  data.AddColumn("Description", ftString, 200);
  data.AddColumn("Qty", ftInteger);
  data.Open();
  // Both text fields are declared 200 long but hold very different values, so a width taken from
  // the declared size would show.
  data.AppendRecord({Variant("A"), Variant(std::string(150, 'w')), Variant(3)});
  data.AppendRecord({Variant("BB"), Variant("short"), Variant(12)});
  data.First();
  TDataSource source;
  source.SetDataSet(&data);
  TDBGrid grid;
  grid.resize(700, 250);
  grid.SetDataSource(&source);
  const QFontMetrics fm = grid.fontMetrics();
  const QFontMetrics title = grid.horizontalHeader()->fontMetrics();
  EXPECT_GE(grid.Columns()[0].Width, title.horizontalAdvance("Code"));
  // The longest code has two characters, so 20 average ones is a generous limit that the declared
  // size would still exceed.
  EXPECT_LT(grid.Columns()[0].Width, fm.averageCharWidth() * 20) << "a short column stays short";
  EXPECT_LE(grid.Columns()[1].Width, grid.viewport()->width() / 2)
      << "a long text is cut to the window";
  EXPECT_GT(grid.Columns()[1].Width, grid.Columns()[0].Width);
  int sum = 0;
  for (int i = 0; i < grid.Columns().Count(); ++i) sum += grid.columnWidth(i);
  EXPECT_GE(grid.sizeHint().width(), sum);
  // The allowance of 80 pixels is for what stands beside the columns, such as the row header and
  // the frame.
  EXPECT_LE(grid.sizeHint().width(), sum + 80) << "sized to its columns";
}

TEST(DBGrid, AColumnTheProgramMadeNarrowShowsItsTitleAndItsTextWhole) {
  TMemoryDataSet data;
  data.AddColumn("Company", ftString, 50);
  data.AddColumn("Reminder", ftBoolean);
  data.Open();
  const std::string company = "Harbour Lights Media Group Ltd";  // 30 characters
  data.AppendRecord({Variant(company), Variant(true)});
  data.AppendRecord({Variant("Yewdale"), Variant(false)});
  data.First();
  TDataSource source;
  source.SetDataSet(&data);
  TForm window;  // a module window at its usual size
  // The two columns ask for 64 and 30 pixels, so a window 640 wide has plenty of space to widen
  // them.
  window.resize(640, 400);
  // The client area becomes the parent and deletes the grid. The window is declared after the data
  // and the source, so the grid goes before them.
  auto* grid = new TDBGrid(window.ClientArea());
  (new QVBoxLayout(window.ClientArea()))->addWidget(grid);
  grid->SetDataSource(&source);
  grid->Columns().Add("Company", "Company", 64);
  grid->Columns().Add("Reminder", "Reminder", 30);
  window.Show();
  // Lets the pending show and layout events run, so the widths are measured at the final size.
  TApplication::ProcessMessages();
  const QFontMetrics body = grid->fontMetrics();
  const QFontMetrics title = grid->horizontalHeader()->fontMetrics();
  // The text has to fit with at least 8 pixels to spare, so that it is not cut at the cell's
  // edges.
  EXPECT_GE(grid->columnWidth(0), body.horizontalAdvance(QString::fromStdString(company)) + 8);
  EXPECT_GE(grid->columnWidth(1), title.horizontalAdvance(QStringLiteral("Reminder")) + 8);
  EXPECT_EQ(grid->Columns()[0].Width, 64) << "the layout file keeps the program's width";
  // A width the user gives holds, also when the rows come again.
  grid->horizontalHeader()->resizeSection(0, 70);
  // 70 is less than the company name needs, so a refit by Refresh would show up as a wider column.
  grid->Refresh();
  EXPECT_EQ(grid->columnWidth(0), 70);
}

TEST(DBGrid, HandlersThatRaiseReachTheApplicationHandler) {
  ContactsData contacts;
  // The limit is 99: the 500 typed below is refused and the 50 that follows is accepted.
  contacts.data.FieldByName("Calls").OnValidate = [](TField& field) {
    if (field.AsInteger() > 99) throw EDatabaseError("Too many calls");
  };
  std::vector<std::string> errors;
  // Collects the messages in the order they arrive and refers to a local list, so it is cleared
  // before the test ends.
  Application().OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  TForm form;
  auto* grid = NewControl<TDBGrid>(form.ClientArea(), "dbgContacts");
  grid->resize(560, 200);
  grid->SetDataSource(&contacts.source);
  auto* button = NewControl<TButton>(form.ClientArea(), "cmdGo", "Go");
  button->OnClick = [] { throw Exception("From a button"); };
  TActionList actions(&form);
  TAction* act = actions.Add("actGo", "Go");
  act->OnExecute = [] { throw Exception("From an action"); };
  grid->OnTitleClick = [](TColumn&) { throw Exception("From a title"); };
  form.Show();

  // Qt does not support exceptions passing through its signal and event code, so each control has
  // to catch them and hand them to the application.
  EXPECT_NO_THROW(button->click());
  EXPECT_NO_THROW(act->trigger());
  EXPECT_NO_THROW(emit grid->horizontalHeader()->sectionClicked(0));
  // A grid edit: the value goes through the cell editor and the field refuses it.
  QModelIndex calls = grid->model()->index(0, 2);
  grid->setCurrentIndex(calls);
  grid->edit(calls);
  QLineEdit* editor = grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("500");
  // Leaving the row makes the grid write the editor's text first. The field refuses 500, so the
  // error is reported once and the move is given up.
  EXPECT_NO_THROW(PressKey(grid, Qt::Key_Down));
  Application().OnException = nullptr;
  EXPECT_EQ(errors, (std::vector<std::string>{"From a button", "From an action", "From a title",
                                              "Too many calls"}));
  EXPECT_EQ(contacts.data.RecNo(), 1) << "the refused value keeps the grid on its row";
  EXPECT_TRUE(grid->Editing()) << "with the editor open to mend it";
  EXPECT_EQ(contacts.data.FieldByName("Calls").AsInteger(), 3);
  // The same editor pointer is used again, so the refusal must leave that editor open and not
  // replace it with a new one.
  editor->setText("50");
  PressKey(grid, Qt::Key_Down);
  EXPECT_EQ(contacts.data.RecNo(), 2);
  // Goes back to the first record, because the successful Down has posted it and moved on to the
  // second.
  contacts.data.First();
  EXPECT_EQ(contacts.data.FieldByName("Calls").AsInteger(), 50);
}

}  // namespace
}  // namespace dorvik
