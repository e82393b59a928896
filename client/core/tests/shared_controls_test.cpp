/*
 * Checks small shared pieces of the client without a server: the date dialog, the open-form test,
 * the image lists, the backup file list, the highlighting edit and the dated note. The tests stand
 * alone, but some work on state that outlives them, namely the clock and the mouse timer. The
 * clock override ends with its scope, whereas the mouse timer's cursor source has to be put back
 * by hand. Modal dialogs run under a scripted driver whose handler must be in place before
 * ShowModal().
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTextCharFormat>

#include "client/core/base/cde_definitions.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/base/dm_images.h"
#include "client/core/base/zb_highlight_db_edit.h"
#include "client/core/testing/shell_file_op.h"
#include "platform/db/data_source.h"
#include "platform/db/memory_dataset.h"
#include "platform/rtl/clock.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

TEST(DateSelect, OkStoresTheCalendarDateAndCancelLeavesIt) {
  // Fixes today at 14 March 2026, which the calendar's starting day and the first case rely on.
  ScopedClockOverride clock(EncodeDateTime(2026, 3, 14, 10, 30, 0, 0));
  struct Case {
    const char* name;
    std::function<void(TdlgDateSelect&)> act;
    TModalResult result;
    // For the cancelled case this is 0, the value the dialog starts with, although another day had
    // been picked by then.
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
         // Selecting a day in code does not activate it, so the signal Qt sends on a double-click
         // is emitted by hand.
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
    // A new driver and dialog for each case keep handlers and dates from carrying over.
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

TEST(FormsOpen, IsFormOfClassOpenSeesDerivedForms) {
  EXPECT_FALSE(IsFormOfClassOpen<TdlgDateSelect>());
  {
    // The dialog counts as open from its construction, without being shown, until it is destroyed
    // at the end of the block.
    TdlgDateSelect dlg;
    EXPECT_TRUE(IsFormOfClassOpen<TdlgDateSelect>());
    EXPECT_TRUE(IsFormOfClassOpen<TForm>()) << "a descendant counts";
  }
  EXPECT_FALSE(IsFormOfClassOpen<TdlgDateSelect>());
}

TEST(Images, ListsHaveTheirSizesAndCounts) {
  TdmImages& images = dmImages();
  struct Case {
    const TImageList& list;
    int count, size;
  };
  const Case cases[] = {
      {images.LargeMainScreens, 13, 55},     {images.SmallImages, 12, 16},
      {images.LargeBusinessActivity, 4, 32}, {images.LargeSales, 2, 32},
      {images.LargeCallTaker, 5, 32},        {images.LargeContacts, 1, 32},
      {images.ImageList1, 15, 16},           {images.MailMerge, 2, 16},
      {images.imgLstNeons, 0, 16},           {images.StatusBarImages, 3, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.list.Count(), c.count);
    EXPECT_EQ(c.list.Width(), c.size);
    if (c.count > 0) {
      // The last valid index is count - 1, and the index equal to the count must give a null
      // image. The empty imgLstNeons has only the second check.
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
  // Duplicates are found regardless of case and the first spelling stays: "a.DAT" is dropped in
  // favour of "A.dat" and the second "b.dat" goes too, leaving three of five names.
  for (const char* name : {"b.dat", "A.dat", "c.dat", "a.DAT", "b.dat"}) op.AddFile(name);
  EXPECT_EQ(op.Files(), (std::vector<std::string>{"A.dat", "b.dat", "c.dat"}));
}

// Sends only the enter event. The widget left behind hears nothing, which is the situation the
// highlight test needs.
void Enter(QWidget* w) {
  QPointF at(2, 2);
  QEnterEvent enter(at, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &enter);
}

TEST(HighlightEdit, HighlightsWhileTheMouseIsOverAndTheTimerCatchesMissedLeaves) {
  QWidget window;
  window.resize(300, 100);
  auto* a = new TZBHighlightDBEdit(&window);
  auto* b = new TZBHighlightDBEdit(&window);
  a->setGeometry(0, 0, 100, 20);
  b->setGeometry(0, 40, 100, 20);
  const QColor plain = a->Color();
  EXPECT_EQ(a->MouseOverColor(), plain) << "starts as the edit's own colour";
  a->SetMouseOverColor(Qt::yellow);
  b->SetMouseOverColor(Qt::cyan);
  int a_enters = 0, a_leaves = 0;
  a->OnMouseEnter = [&] { ++a_enters; };
  a->OnMouseLeave = [&] { ++a_leaves; };
  TMousetimer& timer = MouseTimer();
  QPoint cursor;
  // Replaces the real cursor with a local variable, so the test decides where the mouse is.
  timer.CursorPos = [&] { return cursor; };

  Enter(a);
  EXPECT_TRUE(a->Highlighted());
  EXPECT_EQ(a->Color(), QColor(Qt::yellow));
  EXPECT_EQ(timer.Tracked(), a);
  EXPECT_TRUE(timer.Timer().Enabled());
  EXPECT_EQ(timer.Timer().Interval(), 200);
  EXPECT_EQ(a_enters, 1);

  // The mouse jumps to b and the platform never tells a.
  Enter(b);
  // Entering b has ended a's highlight at once, without waiting for a timer tick.
  EXPECT_FALSE(a->Highlighted());
  EXPECT_EQ(a->Color(), plain);
  EXPECT_EQ(a_leaves, 1);
  EXPECT_TRUE(b->Highlighted());
  EXPECT_EQ(timer.Tracked(), b);

  b->SetMouseOverColor(Qt::green);
  EXPECT_EQ(b->Color(), QColor(Qt::green)) << "recoloured at once while highlighted";

  cursor = b->mapToGlobal(QPoint(10, 10));
  // Ticks by hand instead of waiting for the 200 ms interval. The cursor is inside b, so nothing
  // changes.
  timer.Timer().Tick();
  EXPECT_TRUE(b->Highlighted());
  // The edit is 20 high, so y = 30 lies below it and the next tick must end the highlight.
  cursor = b->mapToGlobal(QPoint(10, 30));
  timer.Timer().Tick();
  EXPECT_FALSE(b->Highlighted()) << "the poller sent the missed leave";
  EXPECT_EQ(timer.Tracked(), nullptr);
  EXPECT_FALSE(timer.Timer().Enabled());
  // The shared timer outlives this test, and the lambda it held refers to a local variable, so the
  // real cursor is put back.
  timer.CursorPos = [] { return QCursor::pos(); };
}

TEST(StampNote, PutsADatedHeaderAboveTheText) {
  ScopedClockOverride clock(EncodeDateTime(2026, 3, 14, 15, 5, 0, 0));
  TMemoryDataSet data;
  data.AddColumn("Notes", ftMemo);
  data.Open();
  data.Append();
  data.Post();
  TDataSource source;
  source.SetDataSet(&data);
  TDBMemo memo;
  memo.SetDataSource(&source);
  memo.SetDataField("Notes");
  int edits = 0;
  // Counts how often the dataset is put into edit, to tell the browsing case from the inserting
  // one.
  data.BeforeEdit = [&](TDataSet&) { ++edits; };

  StampNote(data, memo, "Jo Smith");
  EXPECT_EQ(data.State(), dsEdit);
  EXPECT_EQ(edits, 1);
  data.Post();
  // With no earlier text the note ends right after the ">", without a line break. The clock's
  // 15:05 is written as 03:05 pm.
  EXPECT_EQ(data.FieldByName("Notes").AsString(),
            "Note put in by Jo Smith on 14 Mar 2026 at 03:05 pm\n>");

  data.Append();
  memo.SetTextAsUser("old text");
  StampNote(data, memo, "Al");
  EXPECT_EQ(edits, 1) << "an inserting dataset is not put into edit";
  EXPECT_EQ(data.State(), dsInsert);
  data.Post();
  // Earlier text follows on its own line below the header.
  EXPECT_EQ(data.FieldByName("Notes").AsString(),
            "Note put in by Al on 14 Mar 2026 at 03:05 pm\n>\nold text");
}

}  // namespace
}  // namespace dorvik
