// The main window's side of the layer: MDI children and their states, the
// window list, arranging, merged menus, single-instance windows, actions
// updated from the idle hook, and hints in the status bar.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusTipEvent>

#include "platform/rtl/exceptions.h"
#include "platform/ui/action.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/image_list.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/status_bar.h"

namespace dorvik {
namespace {

// A main form made for one test and taken down after it.
class MainFormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = new TForm(nullptr, TFormStyle::fsMDIForm);
    main_->SetName("frmMain");
    main_->SetCaption("Dorvik");
    main_->resize(900, 600);
    file_ = main_->menuBar()->addMenu("&File");
    windows_ = main_->menuBar()->addMenu("&Windows");
    // Groups order the menus when a child's are merged in. With 9 here and 10 for Help, a child's
    // menus find their place ahead of both.
    SetMenuGroupIndex(windows_, 9);
    help_ = main_->menuBar()->addMenu("&Help");
    SetMenuGroupIndex(help_, 10);
    main_->SetWindowMenu(windows_);
    Application().SetMainForm(main_);
    main_->Show();
  }
  void TearDown() override {
    // Cleared first so that the application does not hold a pointer to a deleted form. The
    // children are owned by the main form and go with it.
    Application().SetMainForm(nullptr);
    delete main_.data();
  }
  // Returns the child still hidden, so a test can set its state or menus before the first Show.
  // The main form owns it.
  TForm* Child(const std::string& name, const std::string& caption) {
    auto* child = new TForm(main_, TFormStyle::fsMDIChild);
    child->SetName(name);
    child->SetCaption(caption);
    child->resize(300, 200);
    return child;
  }
  // The frame is the MDI subwindow wrapped around the child. The cast gives null when the parent
  // is something else, so use it on children that have been shown.
  QMdiSubWindow* Frame(TForm* child) { return qobject_cast<QMdiSubWindow*>(child->parentWidget()); }
  std::vector<std::string> MenuTitles() {
    std::vector<std::string> titles;
    for (QAction* a : main_->menuBar()->actions()) {
      // Hidden entries are left out, so the result is what the user would read on the bar.
      if (a->isVisible()) titles.push_back(a->text().toStdString());
    }
    return titles;
  }

  QPointer<TForm> main_;
  // The menu bar owns these menus, so the pointers are good only as long as the main form lives.
  QMenu* file_ = nullptr;
  QMenu* windows_ = nullptr;
  QMenu* help_ = nullptr;
};

TEST_F(MainFormFixture, ChildStatesAndTheWindowList) {
  TForm* accounts = Child("frmAccounts", "Accounts");
  accounts->SetWindowState(wsMaximized);
  accounts->Show();
  EXPECT_EQ(accounts->WindowState(), wsMaximized);
  TForm* contacts = Child("frmContacts", "Contacts");
  contacts->Show();
  EXPECT_EQ(contacts->WindowState(), wsMaximized)
      << "a child opens maximised beside a maximised one";
  contacts->SetWindowState(wsNormal);
  EXPECT_EQ(contacts->WindowState(), wsNormal);
  accounts->SetWindowState(wsMinimized);
  EXPECT_EQ(accounts->WindowState(), wsMinimized);

  // The window list is filled when the menu is about to open; emitting the signal stands in for
  // the user opening it.
  emit windows_->aboutToShow();
  std::vector<std::string> entries;
  QAction* accounts_entry = nullptr;
  for (QAction* a : windows_->actions()) {
    if (a->isSeparator()) continue;
    // The star marks the checked entry, which is the active child.
    entries.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
    // The number is the child's place in the list and also its keyboard mnemonic.
    if (a->text() == "&1 Accounts") accounts_entry = a;
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"&1 Accounts", "&2 Contacts *"}));
  ASSERT_NE(accounts_entry, nullptr);
  accounts_entry->trigger();
  EXPECT_EQ(main_->ActiveMDIChild(), accounts);
  EXPECT_EQ(accounts->WindowState(), wsNormal) << "choosing a minimised child restores it";
  emit windows_->aboutToShow();
  // Two children and one separator make 3; a list that was added to would be longer.
  EXPECT_EQ(windows_->actions().size(), 3) << "the list is built again, not added to";
}

TEST_F(MainFormFixture, AChildOpenedOverAMaximisedOneIsMaximisedWithItsFrame) {
  TForm* projects = Child("frmProjects", "Projects");
  projects->Show();
  projects->SetWindowState(wsMaximized);
  // Lets the posted layout events run, so that the first child is fully maximised before the next
  // one opens.
  TApplication::ProcessMessages();
  // A module window sizes itself as it shows.
  TForm* quotations = Child("frmQuotations", "Quotations");
  // This resize comes in the middle of opening. It must not leave the frame or the form at 662 by
  // 478 inside a maximised window.
  quotations->OnShow = [quotations] { quotations->resize(662, 478); };
  quotations->Show();
  TApplication::ProcessMessages();
  const QRect area = main_->MdiArea()->viewport()->rect();
  EXPECT_EQ(quotations->WindowState(), wsMaximized);
  EXPECT_EQ(Frame(quotations)->geometry(), area) << "the frame takes the whole area";
  EXPECT_EQ(quotations->geometry(), Frame(quotations)->contentsRect()) << "the form fills it";
  EXPECT_EQ(main_->ActiveMDIChild(), quotations);
  // Arranged again, both come back with frames of their own.
  main_->Cascade();
  // Cascading ends the maximised state of both children, not just of the active one.
  EXPECT_EQ(quotations->WindowState(), wsNormal);
  EXPECT_EQ(projects->WindowState(), wsNormal);
}

TEST_F(MainFormFixture, SettingTheHeightOfAChildGrowsItsFrame) {
  TForm* child = Child("frmAccounts", "Accounts");
  child->resize(400, 228);
  child->Show();
  QCoreApplication::processEvents();
  ASSERT_EQ(child->height(), 228);
  // Taken from the frame, not the form, to show that a new height leaves the width alone.
  const int frame_width = child->parentWidget()->width();
  // The height is that of the form itself, without title and borders. Going from 228 to 475
  // therefore needs a taller frame around it, and setting 228 again must shrink it back.
  child->SetHeight(475);
  QCoreApplication::processEvents();
  EXPECT_EQ(child->height(), 475);
  EXPECT_EQ(child->parentWidget()->width(), frame_width) << "only the height changes";
  child->SetHeight(228);
  QCoreApplication::processEvents();
  EXPECT_EQ(child->height(), 228);

  // A maximised child keeps the area's size; a plain form takes the height itself.
  child->SetWindowState(wsMaximized);
  QCoreApplication::processEvents();
  const int maximised = child->height();
  // The request is ignored while the child is maximised, so the height read before it must still
  // hold.
  child->SetHeight(300);
  QCoreApplication::processEvents();
  EXPECT_EQ(child->height(), maximised);
  TForm plain;
  plain.resize(300, 200);
  // A form without a frame takes the height at once, with no events to process.
  plain.SetHeight(250);
  EXPECT_EQ(plain.height(), 250);
}

TEST_F(MainFormFixture, CascadeTileAndArrange) {
  std::vector<TForm*> children;
  for (const char* name : {"frmOne", "frmTwo", "frmThree"}) {
    children.push_back(Child(name, name));
    children.back()->Show();
  }
  // The viewport is the space the frames share, so the expected positions are worked out from it.
  QRect area = main_->MdiArea()->viewport()->rect();
  main_->TileMode = tbVertical;
  main_->Tile();
  for (size_t i = 0; i < children.size(); ++i) {
    QRect r = Frame(children[i])->geometry();
    EXPECT_EQ(r.height(), area.height()) << "side by side, full height";
    // Three children share the width. In an area 900 wide each frame is about 300 and they start
    // at 0, 300 and 600; the tolerance of 2 absorbs rounding when the width does not divide
    // evenly.
    EXPECT_NEAR(r.width(), area.width() / 3, 2);
    EXPECT_NEAR(r.left(), static_cast<int>(i) * area.width() / 3, 2);
  }
  main_->TileMode = tbHorizontal;
  main_->Tile();
  for (size_t i = 0; i < children.size(); ++i) {
    QRect r = Frame(children[i])->geometry();
    EXPECT_EQ(r.width(), area.width()) << "one above the other, full width";
    EXPECT_NEAR(r.top(), static_cast<int>(i) * area.height() / 3, 2);
  }
  main_->Cascade();
  // Cascaded frames step downwards in the order the children were made.
  EXPECT_LT(Frame(children[0])->geometry().top(), Frame(children[2])->geometry().top());
  children[0]->SetWindowState(wsMinimized);
  children[1]->SetWindowState(wsMinimized);
  main_->ArrangeIcons();
  // QRect counts right and bottom as the last pixel inside, so a frame at left 0 and 160 wide has
  // right 159 and its neighbour starts at 160. That is why 1 is added below.
  QRect a = Frame(children[0])->geometry(), b = Frame(children[1])->geometry();
  EXPECT_EQ(a.bottom(), area.bottom());
  EXPECT_EQ(b.bottom(), area.bottom());
  EXPECT_EQ(b.left(), a.right() + 1) << "in a row along the bottom";
  main_->Next();
  // Two of the three children are minimised here, so the check asks only that some child is
  // active, not which one.
  EXPECT_NE(main_->ActiveMDIChild(), nullptr);
}

TEST_F(MainFormFixture, AChildsMenusMergeIntoTheMainMenu) {
  TForm* accounts = Child("frmAccounts", "Accounts");
  QMenu* records = accounts->menuBar()->addMenu("&Records");  // no group: before Windows
  QMenu* own_file = accounts->menuBar()->addMenu("Account &File");
  // The main bar starts as File, Windows (9), Help (10). Group 0 replaces File, and the ungrouped
  // Records is placed ahead of Windows, which gives the four titles expected below.
  SetMenuGroupIndex(own_file, 0);  // takes the place of the main form's File menu
  accounts->Show();
  EXPECT_EQ(MenuTitles(),
            (std::vector<std::string>{"Account &File", "&Records", "&Windows", "&Help"}));
  EXPECT_FALSE(accounts->menuWidget()->isVisible()) << "the child shows no menu bar of its own";
  (void)records;

  TForm* plain = Child("frmPlain", "Plain");
  // Showing this child makes it the active one. It has no menus, so those of the first child are
  // withdrawn and the main form's own File returns.
  plain->Show();
  EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&Windows", "&Help"}));
  accounts->Show();
  EXPECT_EQ(MenuTitles().size(), 4u);
  // Deleted directly, without closing. The merged menus must leave the bar at once, with no events
  // processed in between.
  delete accounts;
  EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&Windows", "&Help"}))
      << "a child that goes takes its menus along";
}

class TfrmSingle : public TForm {
 public:
  // The MDI child style is fixed here because the registered factory passes nothing but the owner.
  explicit TfrmSingle(QWidget* owner) : TForm(owner, TFormStyle::fsMDIChild) {
    SetCaption("Single");
  }
};

TEST_F(MainFormFixture, SingleInstanceWindowsComeToTheFront) {
  int made = 0;
  // Registered for this test alone. The counter shows how often a window is really built.
  ScopedFormClass single("TfrmSingle", [&](QWidget* owner) {
    ++made;
    return new TfrmSingle(owner);
  });
  TForm* first = ShowSingleInstance("TfrmSingle", main_);
  // The name carries no namespace, so it matches the one used for registering.
  EXPECT_EQ(FormClassName(*first), "TfrmSingle");
  TForm* other = Child("frmOther", "Other");
  other->Show();
  // The first window is now both minimised and behind another, so the second call has to restore
  // it and bring it forward, not just find it.
  first->SetWindowState(wsMinimized);
  TForm* again = ShowSingleInstance("TfrmSingle", main_);
  EXPECT_EQ(again, first);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(main_->ActiveMDIChild(), first);
  EXPECT_EQ(first->WindowState(), wsNormal);
  // Looking for an unknown class gives null, while asking to show one throws.
  EXPECT_EQ(FindFormOfClass("TfrmNobody"), nullptr);
  EXPECT_THROW(ShowSingleInstance("TfrmNobody", main_), Exception);
}

TEST_F(MainFormFixture, StatusBarPanelsAndHints) {
  TStatusBar* bar = main_->StatusBar();
  // This reference is used after more panels have been added, so AddPanel must not move the
  // existing panels.
  TStatusPanel& state = bar->AddPanel(150, "Browsing");
  bar->AddPanel(150, "Working Offline");
  TStatusPanel& hint = bar->AddPanel(0);
  EXPECT_EQ(bar->PanelCount(), 3);
  EXPECT_EQ(state.Text(), "Browsing");
  EXPECT_EQ(state.Label()->width() > 0 || !state.Label()->isVisible(), true);
  // Hints go where the program says (a panel of its choice) ...
  Application().OnHint = [&] { hint.SetText(Application().Hint()); };
  TActionList actions(main_);
  TAction* act = actions.Add("actNewRecord", "New Record");
  // The text before the bar becomes the tool tip and the text after it the status tip.
  act->SetHint("New|Start a new record");
  EXPECT_EQ(act->toolTip(), "New");
  // Sending this event by hand stands in for the pointer resting on the action.
  QStatusTipEvent tip(act->statusTip());
  QApplication::sendEvent(main_, &tip);
  EXPECT_EQ(hint.Text(), "Start a new record");
  // ... or, without a handler, into the first panel (or the simple text).
  Application().OnHint = nullptr;
  QStatusTipEvent other(QStringLiteral("Close every module"));
  TForm* child = Child("frmChild", "Child");
  child->Show();
  QApplication::sendEvent(child, &other);
  EXPECT_EQ(state.Text(), "Close every module") << "a child's hint reaches the main status bar";
  // In simple mode the hint goes to the single text instead of the first panel.
  bar->SetSimplePanel(true);
  Application().SetHint("Ready");
  EXPECT_EQ(bar->SimpleText(), "Ready");
  int double_clicked = -1;
  bar->OnPanelDblClick = [&](int panel) { double_clicked = panel; };
  // Back to separate panels, so that a double click can be tied to one of them.
  bar->SetSimplePanel(false);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  // The event goes to the label of the second panel, and the handler receives its index counted
  // from 0, so 1.
  QApplication::sendEvent(bar->Panel(1).Label(), &dbl);
  EXPECT_EQ(double_clicked, 1);
  // The hint lives in the shared application object, so it is emptied for the tests that follow.
  Application().SetHint("");
}

TEST(Actions, OnUpdateRunsFromTheIdleHookForVisibleWindows) {
  ScriptedUiDriver driver;
  TForm form;
  // Owned by the form, which ties the updates of these actions to whether that form is visible.
  TActionList actions(&form);
  TAction* save = actions.Add("actSaveRecord", "Save Record");
  bool can_save = false;
  int updates = 0;
  save->OnUpdate = [&] {
    ++updates;
    save->SetEnabled(can_save);
  };
  TAction* broken = actions.Add("actBroken", "Broken");
  // Throws on each run, to show that one failing action stops neither the other updates nor
  // OnIdle.
  broken->OnUpdate = [] { throw Exception("update failed"); };
  std::vector<std::string> errors;
  Application().OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  int idles = 0;
  Application().OnIdle = [&] { ++idles; };

  Application().Idle();
  // The update is skipped for the hidden form, but OnIdle still runs, which is why three calls
  // give three idles and only two errors.
  EXPECT_EQ(updates, 0) << "the window is hidden";
  form.Show();
  Application().Idle();
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(save->Enabled());
  can_save = true;
  Application().Idle();
  EXPECT_TRUE(save->Enabled());
  EXPECT_EQ(idles, 3);
  EXPECT_EQ(errors, (std::vector<std::string>{"update failed", "update failed"}))
      << "a failing update reaches the handler and the others still run";
  // Both handlers refer to local variables of this test, so they must not stay in the application
  // after it ends.
  Application().OnException = nullptr;
  Application().OnIdle = nullptr;
}

TEST(Actions, ImagesComeFromTheListByIndex) {
  TImageList images(16, 16);
  QPixmap red(16, 16), blue(16, 16);
  red.fill(Qt::red);
  blue.fill(Qt::blue);
  images.Add(red);
  images.Add(blue);
  TActionList actions;
  TAction* act = actions.Add("actPrint", "Print");
  act->SetImageIndex(1);
  EXPECT_TRUE(act->icon().isNull()) << "no images yet";
  // The index was set before there was a list. Attaching the images now gives the action its icon
  // without setting the index again.
  actions.SetImages(&images);
  ASSERT_FALSE(act->icon().isNull());
  // One pixel is enough to tell the two plainly filled images apart: index 1 is blue and index 0
  // is red.
  EXPECT_EQ(act->icon().pixmap(16, 16).toImage().pixelColor(4, 4), QColor(Qt::blue));
  act->SetImageIndex(0);
  EXPECT_EQ(act->icon().pixmap(16, 16).toImage().pixelColor(4, 4), QColor(Qt::red));
  // A named icon takes over from the image list, so the index falls back to -1.
  act->SetIconName("document-print");
  EXPECT_FALSE(act->icon().isNull()) << "a theme icon or our own drawing";
  EXPECT_EQ(act->ImageIndex(), -1);
  TAction* item = nullptr;
  QMenu menu;
  int clicks = 0;
  // Builds the action, adds it to the menu and ties the callback to it; the returned action
  // carries the given name.
  item = AddMenuItem(&menu, "DorvikTopics1", "Dorvik Topics", [&] { ++clicks; });
  menu.actions().front()->trigger();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(item->Name(), "DorvikTopics1");
}

}  // namespace
}  // namespace dorvik
