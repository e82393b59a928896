// The grid of text cells: sizes and cells, widths, the drawing hook and the title rows, the current
// cell with its veto, and the double-click.
#include "platform/ui/string_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>

#include "platform/ui/application.h"

namespace dorvik {
namespace {

TEST(StringGrid, CellsFollowTheGridsSize) {
  TStringGrid grid;
  grid.SetColCount(3);
  grid.SetRowCount(2);
  grid.SetCell(0, 0, "Company");
  grid.SetCell(2, 1, "1234");
  EXPECT_EQ(grid.Cell(0, 0), "Company");
  EXPECT_EQ(grid.Cell(2, 1), "1234");
  // Outside the grid: nothing stored, nothing read.
  grid.SetCell(3, 0, "lost");
  grid.SetCell(0, 2, "lost");
  EXPECT_EQ(grid.Cell(3, 0), "");
  EXPECT_EQ(grid.Cell(-1, 0), "");
  // Growing keeps the cells; shrinking drops those beyond.
  grid.SetRowCount(4);
  EXPECT_EQ(grid.Cell(2, 1), "1234");
  EXPECT_EQ(grid.Cell(2, 3), "");
  grid.SetColCount(2);
  EXPECT_EQ(grid.Cell(2, 1), "");
  EXPECT_EQ(grid.model()->columnCount(), 2);
  EXPECT_EQ(grid.model()->rowCount(), 4);
  grid.ClearCells();
  EXPECT_EQ(grid.Cell(0, 0), "");
  EXPECT_EQ(grid.RowCount(), 4);
}

TEST(StringGrid, WidthsTitleRowsAndStyles) {
  TStringGrid grid;
  grid.SetColCount(3);
  grid.SetRowCount(3);
  grid.SetDefaultColWidth(37);
  grid.SetColWidth(2, 125);
  EXPECT_EQ(grid.ColWidth(0), 37);
  EXPECT_EQ(grid.ColWidth(2), 125);
  EXPECT_EQ(grid.columnWidth(2), 125);
  // Below 0 hides a column, its cells kept; a width shows it again.
  grid.SetCell(1, 1, "kept");
  grid.SetColWidth(1, -1);
  EXPECT_EQ(grid.ColWidth(1), -1);
  EXPECT_TRUE(grid.isColumnHidden(1));
  grid.SetRowCount(4);
  EXPECT_TRUE(grid.isColumnHidden(1));
  EXPECT_EQ(grid.Cell(1, 1), "kept");
  grid.SetColWidth(1, 37);
  EXPECT_FALSE(grid.isColumnHidden(1));
  grid.SetRowCount(3);
  EXPECT_GT(grid.TextWidth("Wide text"), grid.TextWidth("W"));
  // The sizing strip above the cells carries no column numbers (cut to dots, they were noise
  // above the grid's own title row).
  for (int col = 0; col < 3; ++col) {
    EXPECT_FALSE(grid.model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).isValid()) << col;
  }
  // Title rows cannot be selected; the other rows can.
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsSelectable);
  EXPECT_TRUE(grid.model()->flags(grid.model()->index(1, 0)) & Qt::ItemIsSelectable);
  grid.OnDrawCell = [](int col, int row, TStringCellStyle& style) {
    if (row == 2) style.text = Qt::red;
    if (col == 1) style.background = Qt::black;
  };
  EXPECT_EQ(grid.CellStyle(0, 2).text, QColor(Qt::red));
  EXPECT_FALSE(grid.CellStyle(0, 1).text.isValid());
  EXPECT_EQ(grid.CellStyle(1, 1).background, QColor(Qt::black));

  // Drawn: the styled cell shows its background.
  grid.SetCell(0, 2, "x");
  grid.resize(300, 120);
  const QImage picture = grid.grab().toImage();
  const QRect cell = grid.visualRect(grid.model()->index(1, 1));
  const QPoint inside = grid.viewport()->mapTo(&grid, cell.center());
  EXPECT_EQ(picture.pixelColor(inside), QColor(Qt::black));
}

TEST(StringGrid, TheCurrentCellCanBeRefusedAndADoubleClickFollowsIt) {
  TStringGrid grid;
  grid.SetColCount(2);
  grid.SetRowCount(3);
  grid.SetCurrentCell(1, 1);
  EXPECT_EQ(grid.Col(), 1);
  EXPECT_EQ(grid.Row(), 1);
  grid.OnSelectCell = [](int, int row, bool& can_select) { can_select = row != 2; };
  grid.SetCurrentCell(0, 2);
  EXPECT_EQ(grid.Row(), 1);
  grid.SetCurrentCell(0, 1);
  EXPECT_EQ(grid.Col(), 0);

  int clicks = 0;
  grid.OnDblClick = [&] { ++clicks; };
  grid.resize(300, 120);
  grid.show();
  QApplication::processEvents();
  const QPointF at = grid.visualRect(grid.model()->index(1, 1)).center();
  const QPointF global = grid.viewport()->mapToGlobal(at);
  for (QEvent::Type type :
       {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
    QMouseEvent event(type, at, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &event);
  }
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(grid.Row(), 1);
}

TEST(StringGrid, AColumnWithoutAWidthOfItsOwnShowsItsTitleAndItsTextWhole) {
  TStringGrid grid;
  grid.resize(900, 300);
  grid.SetColCount(4);
  grid.SetRowCount(3);
  grid.SetDefaultColWidth(37);
  grid.SetColWidth(3, 20);
  const std::string company = "Harbour Lights Media Group Ltd";  // 30 characters
  grid.SetCell(0, 0, "Company");
  grid.SetCell(0, 1, company);
  grid.SetCell(1, 0, "Percentage of Plan (%)");
  grid.SetCell(2, 0, "Qty");
  grid.SetCell(3, 1, company);
  TApplication::ProcessMessages();
  EXPECT_GE(grid.columnWidth(0), grid.TextWidth(company) + 2) << "the text shows whole";
  EXPECT_GE(grid.columnWidth(1), grid.TextWidth("Percentage of Plan (%)") + 2);
  EXPECT_EQ(grid.columnWidth(2), 37) << "never narrower than the default";
  EXPECT_EQ(grid.columnWidth(3), 20) << "a width the program gave is kept";
  EXPECT_EQ(grid.ColWidth(0), 37) << "the program still reads the default";
  // A width the user gives is kept as the program's are.
  grid.horizontalHeader()->resizeSection(0, 60);
  grid.SetCell(0, 2, company + company);
  TApplication::ProcessMessages();
  EXPECT_EQ(grid.columnWidth(0), 60);
}

}  // namespace
}  // namespace dorvik
