#include <gtest/gtest.h>

#include <QTextCharFormat>

#include "client/core/dlg_date_select.h"
#include "client/core/dm_images.h"
#include "client/core/shell_file_op.h"
#include "platform/rtl/clock.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

TEST(DateSelect, OkStoresTheCalendarDateAndCancelLeavesIt) {
  ScopedClockOverride clock(EncodeDateTime(2026, 3, 14, 10, 30, 0, 0));
  struct Case {
    const char* name;
    std::function<void(TdlgDateSelect&)> act;
    TModalResult result;
    TDateTime selected;
  };
  const Case cases[] = {
      {"ok on today", [](TdlgDateSelect& d) { d.cmdOk->click(); }, mrOk, EncodeDate(2026, 3, 14)},
      {"ok on a picked day",
       [](TdlgDateSelect& d) {
         d.POCalendar->setSelectedDate(QDate(2026, 4, 2));
         d.cmdOk->click();
       },
       mrOk, EncodeDate(2026, 4, 2)},
      {"double-click acts as ok",
       [](TdlgDateSelect& d) {
         d.POCalendar->setSelectedDate(QDate(2025, 12, 31));
         emit d.POCalendar->activated(QDate(2025, 12, 31));
       },
       mrOk, EncodeDate(2025, 12, 31)},
      {"cancel",
       [](TdlgDateSelect& d) {
         d.POCalendar->setSelectedDate(QDate(2026, 4, 2));
         d.cmdCancel->click();
       },
       mrCancel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUiDriver driver;
    TdlgDateSelect dlg;
    EXPECT_EQ(dlg.Caption(), "Date Selection Dialog");
    EXPECT_EQ(dlg.POCalendar->selectedDate(), QDate(2026, 3, 14)) << "starts on today";
    EXPECT_TRUE(dlg.cmdOk->isDefault());
    driver.OnModal([&](TForm& form) { c.act(dynamic_cast<TdlgDateSelect&>(form)); });
    EXPECT_EQ(dlg.ShowModal(), c.result);
    EXPECT_EQ(dlg.SelectedDate, c.selected);
  }
}

TEST(Images, ListsHaveTheirSizesAndCounts) {
  TdmImages& images = dmImages();
  struct Case {
    const TImageList& list;
    int count, size;
  };
  const Case cases[] = {
      {images.LargeMainScreens, 13, 55}, {images.SmallImages, 12, 16},
      {images.LargeBusinessActivity, 4, 32}, {images.LargeSales, 2, 32},
      {images.LargeCallTaker, 5, 32}, {images.LargeContacts, 1, 32},
      {images.ImageList1, 15, 16}, {images.MailMerge, 2, 16},
      {images.imgLstNeons, 0, 16}, {images.StatusBarImages, 3, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.list.Count(), c.count);
    EXPECT_EQ(c.list.Width(), c.size);
    if (c.count > 0) {
      EXPECT_EQ(c.list.Image(c.count - 1).size(), QSize(c.size, c.size));
    }
    EXPECT_TRUE(c.list.Image(c.count).isNull());
  }
}

TEST(ShellFileOp, SortedListWithoutDuplicates) {
  TShellFileOp op = MakeFileComp();
  EXPECT_TRUE(op.FilesOnly && op.NoConfirmation && op.AutoMakeDir && op.Animate);
  EXPECT_FALSE(op.RenameOnCollision);
  EXPECT_EQ(op.ProgressTitle, "Backing Up Files");
  for (const char* name : {"b.dat", "A.dat", "c.dat", "a.DAT", "b.dat"}) op.AddFile(name);
  EXPECT_EQ(op.Files(), (std::vector<std::string>{"A.dat", "b.dat", "c.dat"}));
}

}  // namespace
}  // namespace dorvik
