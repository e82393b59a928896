// How windows meet the user: placed inside the screen and the main window's area, kept between
// runs, dialogs framed as dialogs and answered by Enter and Escape, F1, pop-ups raised by timers
// that leave the keyboard alone, and one date and time format in every box.
#include "platform/ui/window_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <memory>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/display_formats.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/tests/data_aware_fixture.h"
#include "platform/ui/tests/scoped_screen_area.h"
#include "platform/ui/timer.h"

namespace dorvik {
namespace {

// A key as the user presses it: to the control that has the focus.
void PressOnFocus(int key, const QString& text = {}) {
  QWidget* focus = QApplication::focusWidget();
  // ASSERT_NE leaves only this helper when nothing has the focus, so PressKey never gets a null
  // widget; the calling test still runs on and reports its own checks.
  ASSERT_NE(focus, nullptr);
  PressKey(focus, key, text);
}

TEST(WindowPlacement, FitInsideMovesAndShrinksNoFurtherThanTheMinimum) {
  const QRect area(0, 0, 800, 600);
  struct Case {
    const char* name;
    QRect frame;
    QSize minimum;
    QRect expected;
  };
  // The second case ends at 700 + 300 = 1000, 200 past the edge, so x goes from 700 to 500 and the
  // size stays. In the last one the width may shrink from 1000 only to its minimum of 900, which
  // is still wider than 800: the frame then starts at the left edge and runs over on the right,
  // while y and height, which fit, are untouched.
  const Case cases[] = {
      {"inside stays", {10, 20, 300, 200}, {0, 0}, {10, 20, 300, 200}},
      {"past the right edge moves left", {700, 20, 300, 200}, {0, 0}, {500, 20, 300, 200}},
      {"above the top moves down", {10, -50, 300, 200}, {0, 0}, {10, 0, 300, 200}},
      {"larger is shrunk", {0, 0, 1000, 900}, {0, 0}, {0, 0, 800, 600}},
      {"larger than its minimum allows", {50, 50, 1000, 300}, {900, 100}, {0, 50, 900, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitInside(c.frame, area, c.minimum), c.expected);
  }
}

TEST(WindowPlacement, ACascadeStartsAgainWhenTheNextWouldCrossAnEdge) {
  const QRect area(0, 0, 500, 400);
  // The height is the tighter limit: 500 - 300 leaves 200 / 30 = 6 whole steps across, but only 5
  // down.
  const QSize size(300, 250);
  // 400 - 250 leaves room for 150 / 30 = 5 steps down: six places in the first run.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(CascadePosition(i, size, area, 30), QPoint(30 * i, 30 * i));
  // Place 6 of the first run would start at y = 180 and end at 180 + 250 = 430, below the area's
  // 400. The second run therefore starts at the top again, moved right by one step so that it does
  // not cover the first; index 7 is its second place, 30 + 30 across and 30 down.
  EXPECT_EQ(CascadePosition(6, size, area, 30), QPoint(30, 0)) << "a new run, one step right";
  EXPECT_EQ(CascadePosition(7, size, area, 30), QPoint(60, 30));
  // As large as the area: every window at the top left.
  EXPECT_EQ(CascadePosition(3, area.size(), area, 30), QPoint(0, 0));
}

TEST(WindowPlacement, AMainWindowLargerThanTheScreenIsShrunkToIt) {
  // Declared before the form, so that the form is destroyed while this screen still applies and
  // the earlier area comes back last.
  ScopedScreenArea screen(QRect(0, 0, 640, 480));
  TForm main(nullptr, TFormStyle::fsMDIForm);
  main.SetName("frmShrunk");
  main.RememberPlacement = false;
  main.move(0, 0);
  main.resize(800, 595);
  main.Show();
  EXPECT_TRUE(QRect(0, 0, 640, 480).contains(main.frameGeometry()))
      << main.frameGeometry().width() << "x" << main.frameGeometry().height();
  // The lower bound catches a window shrunk too far: of the 640 pixels at most 40 may go to the
  // frame.
  EXPECT_GE(main.width(), 600) << "as large as the screen allows";
}

// The forms here are separate objects tied together only by the name frmKeptPlace, under which the
// place is kept. Each block closes its form before the next one opens, as separate runs of a
// program would.
TEST(WindowPlacement, SizePlaceAndMaximisedStateComeBackAtTheNextShowing) {
  ScopedScreenArea screen(QRect(0, 0, 1366, 740));
  {
    TForm first;
    first.SetName("frmKeptPlace");
    first.resize(500, 300);
    first.Show();
    // Set after the showing and different from the 500x300 above, so the next form can only get
    // these numbers from what was kept at the closing.
    first.setGeometry(100, 80, 640, 420);
    first.Close();
  }
  {
    TForm again;
    again.SetName("frmKeptPlace");
    again.resize(500, 300);
    again.Show();
    // The kept geometry wins over the size the program gave just before Show.
    EXPECT_EQ(again.geometry(), QRect(100, 80, 640, 420));
    again.SetWindowState(wsMaximized);
    again.Close();
  }
  TForm third;
  third.SetName("frmKeptPlace");
  third.Show();
  EXPECT_EQ(third.WindowState(), wsMaximized);
  // Closing a maximised window must keep its normal size beside the maximised state. If the
  // maximised size were stored instead, restoring the window would no longer give 640x420.
  EXPECT_EQ(third.normalGeometry().size(), QSize(640, 420));
  // Back to normal first, so that the geometry set next is the window's normal one.
  third.SetWindowState(wsNormal);
  // A kept place that no longer fits the screen is brought inside it.
  third.setGeometry(900, 500, 640, 420);
  third.Close();
  // Nested inside the first override: the two are undone in reverse order, each putting back the
  // area it replaced. The kept frame would reach 900 + 640 = 1540 across and 500 + 420 = 920 down,
  // so it has to move in both directions to fit 1024x600.
  ScopedScreenArea smaller(QRect(0, 0, 1024, 600));
  TForm fourth;
  fourth.SetName("frmKeptPlace");
  fourth.Show();
  EXPECT_TRUE(QRect(0, 0, 1024, 600).contains(fourth.frameGeometry()));
  fourth.Close();
}

class MdiPlacement : public ::testing::Test {
 protected:
  // A fresh main window for each test, registered with the application before it is shown. It does
  // not remember its placement, so the area for the children starts from the same 800x595 whatever
  // ran before.
  void SetUp() override {
    main_ = std::make_unique<TForm>(nullptr, TFormStyle::fsMDIForm);
    main_->SetName("frmPlacementMain");
    main_->RememberPlacement = false;
    main_->resize(800, 595);
    Application().SetMainForm(main_.get());
    main_->Show();
  }
  void TearDown() override {
    // The application's pointer is cleared before the form is destroyed, so it never refers to a
    // dead window.
    Application().SetMainForm(nullptr);
    main_.reset();
  }
  // Makes the child without showing it, so that a test can still add controls or handlers. The
  // name matters beyond messages: sizes are kept under it, so two children with one name share a
  // kept size.
  TForm* Child(const std::string& name, QSize size) {
    auto* child = new TForm(main_.get(), TFormStyle::fsMDIChild);
    child->SetName(name);
    child->SetCaption(name);
    child->resize(size);
    return child;
  }
  // In the viewport's own coordinates, which are also those of a sub-window's geometry, so the two
  // can be compared directly. Read it anew after the main window changes size.
  QRect Area() const { return main_->MdiArea()->viewport()->rect(); }
  // The MDI frame around a child, not the child itself. The tests ask for it after Show; the cast
  // gives null while the parent is not a QMdiSubWindow.
  QMdiSubWindow* Frame(TForm* child) { return qobject_cast<QMdiSubWindow*>(child->parentWidget()); }

  std::unique_ptr<TForm> main_;
};

TEST_F(MdiPlacement, SixWindowsOpenAndCascadeInsideTheAreaWithEveryTitleBarShowing) {
  std::vector<TForm*> children;
  for (int i = 0; i < 6; ++i) {
    children.push_back(Child("frmChild" + std::to_string(i), QSize(420, 260)));
    children.back()->Show();
  }
  // Holds the children by reference and reads their frames anew at each call, so the same rules
  // are checked for the places given at opening and for those Cascade gives.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    std::vector<QPoint> corners;
    for (TForm* child : children) {
      EXPECT_TRUE(Area().contains(Frame(child)->geometry()))
          << child->Name() << " at " << Frame(child)->x() << "," << Frame(child)->y();
      corners.push_back(Frame(child)->pos());
    }
    // No window sits exactly on another: each title bar can be reached.
    for (size_t i = 0; i < corners.size(); ++i) {
      // Compares each pair once, 15 pairs for six windows.
      for (size_t j = i + 1; j < corners.size(); ++j) EXPECT_NE(corners[i], corners[j]);
    }
  };
  check("opened");
  main_->Cascade();
  check("cascaded");
  // A window larger than the area is shrunk to it.
  TForm* large = Child("frmLarge", QSize(2000, 1500));
  large->Show();
  EXPECT_TRUE(Area().contains(Frame(large)->geometry()));
}

TEST_F(MdiPlacement, AWindowWhoseControlsNeedMoreRoomThanTheAreaLetsTheAreaScroll) {
  // Measured before the wide child opens, as the base for both of its widths. If the area were 780
  // wide, the child would ask for 1180 and its controls for 980, and the frame would have to end
  // at 980 or more but below 1180.
  const int area_width = Area().width();
  // Wider than the area, its controls wider too: narrowed only as far as they allow.
  TForm* wide = Child("frmWide", QSize(area_width + 400, 200));
  wide->ClientArea()->setMinimumWidth(area_width + 200);
  wide->Show();
  // Lets the pending layout and resize events run, so that the widths and the scroll bar checked
  // next are the settled ones.
  TApplication::ProcessMessages();
  EXPECT_GE(Frame(wide)->width(), area_width + 200);
  EXPECT_LT(Frame(wide)->width(), area_width + 400);
  EXPECT_TRUE(main_->MdiArea()->horizontalScrollBar()->isVisible());
  // A window lower than its controls would like keeps the height it was given.
  TForm* low = Child("frmLow", QSize(300, 120));
  low->ClientArea()->setMinimumHeight(400);
  low->Show();
  EXPECT_LT(Frame(low)->height(), 400);
}

TEST_F(MdiPlacement, AWindowMadeNarrowerThanItsControlsOpensAsWideAsTheyNeed) {
  // Labels and buttons in a row wider than the size the program gives the window.
  TForm* narrow = Child("frmNarrow", QSize(300, 200));
  auto* row = new QHBoxLayout(narrow->ClientArea());
  for (const char* caption :
       {"Project Information For ", "Send To Sales Meeting", "Documents..."}) {
    row->addWidget(new QPushButton(QString::fromUtf8(caption), narrow->ClientArea()));
  }
  narrow->Show();
  TApplication::ProcessMessages();
  EXPECT_GE(Frame(narrow)->width(), LeastSubWindowSize(*Frame(narrow)).width());
  EXPECT_GT(Frame(narrow)->width(), 300);
  // The 200 given by the program is the height of the form inside, so the frame is taller by its
  // top and bottom margins. Only the width may grow to suit the controls.
  EXPECT_EQ(Frame(narrow)->height(), 200 + Frame(narrow)->contentsMargins().top() +
                                         Frame(narrow)->contentsMargins().bottom())
      << "its height stays as given";
  // A wide enough frame alone does not prove the captions fit: the layout must also have given
  // each button at least its own minimum.
  for (QPushButton* button : narrow->ClientArea()->findChildren<QPushButton*>()) {
    EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();
  }
}

TEST_F(MdiPlacement, AChildKeepsItsSizeButNotItsPlace) {
  TForm* first = Child("frmSized", QSize(300, 200));
  // With caFree, closing gives up the form instead of leaving it hidden, so the second child is a
  // new object and can know the old size only from what was kept.
  first->OnClose = [](TCloseAction& action) { action = TCloseAction::caFree; };
  first->Show();
  // The frame is moved and resized, not the form inside, so the size kept and given back below is
  // the outer one.
  Frame(first)->setGeometry(120, 90, 380, 240);
  first->Close();
  // Qt holds deferred deletions back until control returns to an event loop, which a test does not
  // do by itself. Sending them here removes the first window before the second opens; its pointer
  // must not be used afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  TForm* again = Child("frmSized", QSize(300, 200));
  again->Show();
  EXPECT_EQ(Frame(again)->size(), QSize(380, 240));
  EXPECT_EQ(Frame(again)->pos(), QPoint(0, 0)) << "the first place of the cascade";
}

// A module window whose fields need a height of their own: eight labelled boxes one above the
// other.
TForm* FieldsChild(TForm& main, const std::string& name) {
  auto* child = new TForm(&main, TFormStyle::fsMDIChild);
  child->SetName(name);
  child->SetCaption(name);
  // No minimum is set by hand: the least height comes from the layout's eight rows, and so follows
  // the font and style of the platform.
  auto* fields = new QFormLayout(child->ClientArea());
  for (int i = 0; i < 8; ++i) {
    fields->addRow(QStringLiteral("Field %1").arg(i), new QLineEdit(child->ClientArea()));
  }
  child->resize(420, 320);
  return child;
}

TEST_F(MdiPlacement, AModuleWindowIsNeverKeptOrShownBelowItsLeastSize) {
  struct Case {
    const char* name;
    QSize kept;       // the size the settings hold (empty: none)
    QSize main_size;  // the main window's size while the child opens
  };
  const Case cases[] = {
      {"kept crushed", QSize(420, 131), QSize(800, 595)},
      {"kept whole, restored into a main window not yet maximised", QSize(420, 320),
       QSize(800, 240)},
      {"never kept, opened into a large main window", QSize(), QSize(800, 595)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index in the array, giving frmLeast0 to frmLeast2. Each case needs its own name,
    // or the third would find the size kept by an earlier one. The subtraction works only because
    // c is a reference into the array.
    const std::string name = std::string("frmLeast") + std::to_string(&c - cases);
    // A default QSize is invalid, so the third case writes nothing and the child opens with the
    // 420x320 of FieldsChild.
    if (c.kept.isValid()) WriteWindowPlacement(name, {QRect(QPoint(0, 0), c.kept), false});
    // Done before the child exists, so that it opens into an area of this size. In the second case
    // the main window is 240 high, less than the 320 kept for the child.
    main_->resize(c.main_size);
    TApplication::ProcessMessages();
    TForm* child = FieldsChild(*main_, name);
    child->OnClose = [](TCloseAction& action) { action = TCloseAction::caFree; };
    child->Show();
    TApplication::ProcessMessages();
    const QSize least = LeastSubWindowSize(*Frame(child));
    // Guards the comparisons below: with a least height near zero they would pass whatever the
    // window's size.
    EXPECT_GT(least.height(), 200) << "eight fields";
    EXPECT_GE(Frame(child)->height(), least.height());
    EXPECT_GE(Frame(child)->width(), least.width());
    // Squeezed by the user below what its fields need, it is still kept at its least size.
    Frame(child)->resize(Frame(child)->width(), 60);
    // A refused close would make the reading below meaningless, so the test stops here in that
    // case.
    ASSERT_TRUE(child->Close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::optional<TWindowPlacement> saved = ReadWindowPlacement(name);
    ASSERT_TRUE(saved.has_value());
    // The frame was 60 high when closed, so a plain copy of its geometry would fail here.
    EXPECT_GE(saved->geometry.height(), least.height());
  }
}

TEST(WindowPlacement, AMaximisedWindowPlacesItsChildrenOnceItHasItsSize) {
  TForm main(nullptr, TFormStyle::fsMDIForm);
  main.SetName("frmSizedMain");
  main.RememberPlacement = false;
  main.resize(800, 595);
  main.SetWindowState(wsMaximized);
  main.Show();
  // The desktop gives a maximised window its size after the showing, as an event of its own.
  std::optional<QSize> area_when_run;
  RunWhenSized(main, [&] { area_when_run = main.MdiArea()->viewport()->size(); });
  EXPECT_FALSE(area_when_run.has_value()) << "run before the window had its size";
  TApplication::ProcessMessages();
  ASSERT_TRUE(area_when_run.has_value());
  // The main window was given a height of 595 and its area lies inside it, so a greater height can
  // only come from the maximised window.
  EXPECT_GT(area_when_run->height(), 595);

  // A desktop that never maximises the window: the action runs when the wait is over.
  TForm stuck(nullptr, TFormStyle::fsMDIForm);
  stuck.RememberPlacement = false;
  stuck.resize(800, 595);
  stuck.SetWindowState(wsMaximized);
  stuck.Show();
  bool ran = false;
  RunWhenSized(stuck, [&] { ran = true; });
  // The wait is a timer that belongs to the window and is found by its name. Calling Tick directly
  // ends it without real time passing. No messages are processed between Show and Tick, because
  // the maximised size could then arrive and run the action by the other way.
  auto* wait = stuck.findChild<TTimer*>(QStringLiteral("tmrSizeWait"));
  ASSERT_NE(wait, nullptr);
  EXPECT_FALSE(ran);
  wait->Tick();
  EXPECT_TRUE(ran);
  // A window shown at its own size runs it at once.
  TForm plain;
  plain.RememberPlacement = false;
  plain.Show();
  bool at_once = false;
  RunWhenSized(plain, [&] { at_once = true; });
  EXPECT_TRUE(at_once);
}

// ---- Dialogs -----------------------------------------------------------------------------------

// A dialog without a cancel button, as many of the programs' are.
class TdlgNoCancel : public TForm {
 public:
  // The only button answers mrOk and is the default, so Enter accepts the dialog. No control here
  // gives mrCancel: a test that sees it knows that the form itself handled Escape.
  TdlgNoCancel() {
    SetName("dlgNoCancel");
    SetCaption("No Cancel");
    txtValue = NewControl<QLineEdit>(ClientArea(), "txtValue");
    cmdOk = NewControl<TButton>(ClientArea(), "cmdOk", "OK");
    cmdOk->SetModalResult(mrOk);
    cmdOk->SetDefault(true);
    auto* layout = new QVBoxLayout(ClientArea());
    layout->addWidget(txtValue);
    layout->addWidget(cmdOk);
  }
  QLineEdit* txtValue;
  TButton* cmdOk;
};

TEST(Dialogs, AModalDialogHasNoMinimiseOrMaximiseAndEscapeCancelsIt) {
  for (TFormBorderStyle border : {TFormBorderStyle::bsSizeable, TFormBorderStyle::bsDialog}) {
    // Made before the dialog in each round, so that it is there for the whole showing and outlives
    // the form.
    ScriptedUiDriver driver;
    TdlgNoCancel dialog;
    dialog.SetBorderStyle(border);
    const Qt::WindowFlags before = dialog.windowFlags();
    // Set before ShowModal, which does not return until the dialog is answered: the callback plays
    // the user while the form is open.
    driver.OnModal([](TForm& form) {
      const Qt::WindowFlags flags = form.windowFlags();
      EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
      EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
      EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
      auto& dlg = static_cast<TdlgNoCancel&>(form);
      dlg.txtValue->setFocus();
      // Sent to the edit box, as with a user in the middle of typing; the key has to travel from
      // there up to the form to cancel it.
      PressKey(dlg.txtValue, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_EQ(dialog.windowFlags(), before) << "the window is as it was after the showing";
  }
}

TEST(Dialogs, ADialogIsWideEnoughForItsWholeCaption) {
  ScriptedUiDriver driver;
  TdlgNoCancel dialog;
  dialog.SetCaption("Outstanding Actions/Activities");
  dialog.SetBorderStyle(TFormBorderStyle::bsDialog);
  dialog.resize(120, 80);
  int width = 0;
  driver.OnModal([&](TForm& form) {
    // Read while the dialog is open, since the widening belongs to the showing: the program asked
    // for only 120.
    width = form.width();
    form.SetModalResult(mrOk);
  });
  dialog.ShowModal();
  // A bold version of the application's font stands in for the title bar's, whose real font
  // belongs to the desktop. The comparison is strict because a title also needs some room around
  // it.
  QFont bold = QApplication::font();
  bold.setBold(true);
  EXPECT_GT(width, QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()));
}

TEST(Dialogs, F1SaysTheHelpIsNotAvailable) {
  ScriptedUiDriver driver;
  TdlgNoCancel dialog;
  dialog.Show();
  dialog.txtValue->setFocus();
  PressKey(dialog.txtValue, Qt::Key_F1);
  // ASSERT and not EXPECT, because the lines below index the first prompt.
  ASSERT_EQ(driver.Prompts().size(), 1u);
  EXPECT_EQ(driver.Prompts()[0].text, "The Dorvik help file is not available on this system");
  EXPECT_EQ(driver.Prompts()[0].caption, "Dorvik");
  EXPECT_EQ(driver.Prompts()[0].icon, TMsgIcon::Information);
}

TEST(Dialogs, EnterInAPickerTakesTheRowTheUserIsOn) {
  // Declared before the form, so that the data source outlives the grid bound to it.
  ContactsData contacts;
  ScriptedUiDriver driver;
  TForm picker;
  picker.SetName("frmPicker");
  auto* grid = NewControl<TDBGrid>(picker.ClientArea(), "dbGrdContacts");
  grid->SetReadOnly(true);
  grid->SetOptions(grid->Options() | dgMultiSelect | dgRowSelect);
  grid->SetDataSource(&contacts.source);
  auto* ok = NewControl<TButton>(picker.ClientArea(), "cmdOK", "OK");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  std::string taken;
  // Takes a name only when the grid has a selected row. Moving with Down need not select one in a
  // multi-select grid, so an empty result would mean that Enter closed the picker without
  // selecting the current row first.
  ok->OnClick = [&] {
    if (grid->SelectedRows().Count() > 0) taken = contacts.data.FieldByName("Name").AsString();
  };
  auto* layout = new QVBoxLayout(picker.ClientArea());
  layout->addWidget(grid);
  layout->addWidget(ok);
  driver.OnModal([&](TForm&) {
    grid->setFocus();
    PressKey(grid, Qt::Key_Down);
    // Sent to the grid, not the button: the grid must select its row and then let the default
    // button be clicked, in that order, for OnClick to see the selection.
    PressKey(grid, Qt::Key_Return);
  });
  EXPECT_EQ(picker.ShowModal(), mrOk);
  EXPECT_EQ(taken, "Bo Lind");
}

// ---- Pop-ups raised by timers
// --------------------------------------------------------------------

TEST(Keyboard, TabLeavesADataMemoForTheNextControlAndTypesNoTab) {
  ContactsData contacts;
  TForm window(nullptr, TFormStyle::fsNormal);
  auto* name = NewControl<TDBEdit>(window.ClientArea(), "txtName");
  auto* notes = NewControl<TDBMemo>(window.ClientArea(), "memNotes");
  auto* city = NewControl<TDBEdit>(window.ClientArea(), "txtCity");
  name->SetDataSource(&contacts.source);
  name->SetDataField("Name");
  notes->SetDataSource(&contacts.source);
  notes->SetDataField("Notes");
  city->SetDataSource(&contacts.source);
  city->SetDataField("City");
  auto* layout = new QVBoxLayout(window.ClientArea());
  layout->addWidget(name);
  layout->addWidget(notes);
  layout->addWidget(city);
  window.Show();
  TApplication::ProcessMessages();
  notes->setFocus();
  TypeText(QApplication::focusWidget(), "Call back");
  // A real Tab key carries the tab character as its text. It is passed here so that a memo which
  // typed it would fail the comparison of the text below.
  PressOnFocus(Qt::Key_Tab, "\t");
  EXPECT_EQ(QApplication::focusWidget(), city);
  EXPECT_EQ(notes->Text(), "Call back");
  // Qt reports Shift+Tab as a key of its own, Key_Backtab.
  PressOnFocus(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), notes) << "Shift+Tab comes back";
}

TEST(Interruptions, APopUpLeavesTheFocusAndTheTypedTextWhereTheUserIsTyping) {
  TForm main(nullptr, TFormStyle::fsNormal);
  main.SetName("frmTyping");
  auto* edit = NewControl<QLineEdit>(main.ClientArea(), "txtNotes");
  auto* button = NewControl<QPushButton>(main.ClientArea(), "cmdGo", "Go");
  auto* layout = new QVBoxLayout(main.ClientArea());
  layout->addWidget(edit);
  layout->addWidget(button);
  // The pop-up's behaviour is checked against this window as the main form, first with the focus
  // in its edit box and then on its button.
  Application().SetMainForm(&main);
  main.Show();
  TApplication::ProcessMessages();
  edit->setFocus();
  TypeText(QApplication::focusWidget(), "Call ");

  ScriptedUiDriver driver;
  TdlgNoCancel popup;
  // Set before ShowModal, as it decides how the form is shown: on top, but without taking the
  // keyboard from someone who is typing.
  popup.SetInterruption(true);
  bool checked = false;
  driver.OnModal([&](TForm& form) {
    checked = true;
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form.windowModality(), Qt::NonModal) << "the other windows stay usable";
    // The two checks belong together: Qt sees a non-modal window, so input to the main form is not
    // blocked, while the application still counts a modal form as active until ShowModal returns.
    EXPECT_TRUE(Application().IsModalFormActive());
    EXPECT_EQ(QApplication::activeWindow(), &main);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // The user goes on typing.
    TypeText(QApplication::focusWidget(), "Anna");
    // Ends the showing from code, since Enter would go to the main window's edit box, which has
    // the focus.
    form.SetModalResult(mrOk);
  });
  EXPECT_EQ(popup.ShowModal(), mrOk);
  EXPECT_TRUE(checked);
  EXPECT_EQ(edit->text(), "Call Anna");
  EXPECT_EQ(QApplication::focusWidget(), edit);

  // Not typing (the focus on a button of the main window): the pop-up takes the keyboard, so
  // that Enter answers it.
  button->setFocus();
  TdlgNoCancel second;
  second.SetInterruption(true);
  driver.OnModal([&](TForm& form) {
    // Activation arrives as an event, so it is processed before the active window and the focus
    // are read.
    TApplication::ProcessMessages();
    EXPECT_EQ(QApplication::activeWindow(), &form);
    PressOnFocus(Qt::Key_Return);
  });
  EXPECT_EQ(second.ShowModal(), mrOk);
  // The main form is a local object here, so the application must forget it before the test
  // returns.
  Application().SetMainForm(nullptr);
}

// ---- Dates and times
// -----------------------------------------------------------------------------

class DisplayFormats : public ::testing::Test {
 protected:
  // DefaultFormatSettings gives a reference to settings shared by the whole process. They are
  // copied here and put back in TearDown, so a test's formats do not reach the tests that run
  // after it.
  void SetUp() override { saved_ = DefaultFormatSettings(); }
  void TearDown() override { DefaultFormatSettings() = saved_; }
  FormatSettings saved_;
};

TEST_F(DisplayFormats, MasksBecomeQtFormatsOfTheSameLook) {
  FormatSettings fs = WithDisplayFormats(UsEnglishFormatSettings(), "dd.mm.yyyy", "hh:nn:ss");
  EXPECT_EQ(fs.DateSeparator, '.');
  EXPECT_EQ(fs.ShortTimeFormat, "hh:nn:ss");
  EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
  struct Case {
    const char* mask;
    const char* qt;
  };
  // A slash stands for the date separator, here the dot taken from "dd.mm.yyyy", so "m/d/yyyy"
  // gives dots. The letters mm mean months, but minutes after an hour: "dd.mm" gives MM and
  // "hh:mm" gives mm. "ddddd" and "tt" expand to the whole short date and long time formats before
  // they are translated.
  const Case cases[] = {
      {"dd.mm.yyyy", "dd'.'MM'.'yyyy"}, {"m/d/yyyy", "M'.'d'.'yyyy"},
      {"h:nn ampm", "h':'mm' 'AP"},     {"hh:mm", "hh':'mm"},
      {"d mmm yy", "d' 'MMM' 'yy"},     {"ddddd tt", "dd'.'MM'.'yyyy' 'hh':'mm':'ss"},
      {"\"at\" h", "'at'' 'h"},
  };
  for (const Case& c : cases) EXPECT_EQ(QtDateTimeFormat(c.mask, fs).toStdString(), c.qt) << c.mask;
}

TEST_F(DisplayFormats, EveryDateAndTimeBoxFollowsTheOneFormat) {
  TForm form;
  auto* date = NewControl<QDateEdit>(form.ClientArea(), "dtpDate");
  // A format of the box's own, which the shared one must replace.
  date->setDisplayFormat("d MMM yyyy");
  auto* time = NewControl<QTimeEdit>(form.ClientArea(), "dtpTime");
  auto* both = NewControl<QDateTimeEdit>(form.ClientArea(), "dtpBoth");
  auto* bound = NewControl<TDBDateEdit>(form.ClientArea(), "dbdtpDate");
  auto* layout = new QVBoxLayout(form.ClientArea());
  for (QWidget* w : std::initializer_list<QWidget*>{date, time, both, bound}) layout->addWidget(w);
  const QDate day(2026, 12, 16);
  date->setDate(day);
  both->setDateTime(QDateTime(day, QTime(0, 30)));
  // Half past midnight tells the clocks apart: 00:30 with 24 hours, 12:30 AM with 12.
  time->setTime(QTime(0, 30));

  // Set before the form is shown, so the first checks cover boxes that take the format at their
  // showing; the second call covers boxes already on screen.
  SetDisplayFormats("dd/mm/yyyy", "hh:nn");
  form.Show();
  EXPECT_EQ(date->text(), "16/12/2026");
  // The data-aware box, bound to no field here, shows blank in the same format.
  EXPECT_EQ(bound->displayFormat(), date->displayFormat());
  EXPECT_EQ(time->text(), "00:30");
  EXPECT_EQ(both->text().toStdString(), "16/12/2026 00:30");
  // Text formatted by the program must read the same as the box beside it. The date counts whole
  // days and the time is a fraction of one, so their sum is a single moment.
  EXPECT_EQ(FormatDateTime("ddddd tt", EncodeDate(2026, 12, 16) + EncodeTime(0, 30, 0, 0)),
            "16/12/2026 00:30");

  // A change shows at once in the boxes already open.
  SetDisplayFormats("m/d/yyyy", "h:nn:ss ampm");
  EXPECT_EQ(date->text(), "12/16/2026");
  EXPECT_EQ(bound->displayFormat(), date->displayFormat());
  EXPECT_EQ(time->text(), "12:30:00 AM");
  EXPECT_EQ(both->text().toStdString(), "12/16/2026 12:30:00 AM");
}

// DORVIK_TEST_SCREEN makes the offscreen desktop itself that size, also when the platform is
// named, as ctest names it; the dorvik_ui_tests_small_screen entry runs this with a size asked.
TEST(TestScreen, IsTheSizeAskedFor) {
  // Without a size asked for there is nothing to compare with, so the test is skipped and not
  // counted as failed.
  if (qEnvironmentVariableIsEmpty("DORVIK_TEST_SCREEN")) GTEST_SKIP() << "no screen size asked";
  const QList<QByteArray> asked = qgetenv("DORVIK_TEST_SCREEN").split('x');
  ASSERT_EQ(asked.size(), 2);
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // Reads Qt's own screen, not the area set for placements, so it passes only if the platform
  // itself was started with the size asked for.
  EXPECT_EQ(screen->geometry(), QRect(0, 0, asked[0].toInt(), asked[1].toInt()));
}

}  // namespace
}  // namespace dorvik
