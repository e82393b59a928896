/*
 * Checks how forms are shown, closed, focused, nested as MDI children and created by class name,
 * and how timers and actions behave. In the modal tests a ScriptedUiDriver plays the user: its
 * OnModal handler runs inside ShowModal, and afterwards the test reads the returned result and the
 * prompts the driver recorded. Application() is shared between tests, so a test that sets a main
 * form clears it again before deleting that form. A form closed with caFree outlives the Close
 * call and goes when the pending deferred deletes are delivered, so such tests flush them before
 * looking.
 */
#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "platform/rtl/exceptions.h"
#include "platform/ui/action.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/timer.h"

namespace dorvik {
namespace {

// Naming the event type makes Qt carry out pending deleteLater requests at once; a plain round of
// event processing may leave them waiting. The null receiver means the requests of all objects are
// delivered.
void FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A dialog of the usual shape: an edit and OK/Cancel buttons that set the
// modal result; OK is refused while the edit is empty.
class TdlgName : public TForm {
 public:
  explicit TdlgName(QWidget* owner = nullptr) : TForm(owner) {
    SetName("dlgName");
    SetCaption("Name");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    txtName = NewControl<QLineEdit>(ClientArea(), "txtName");
    cmdOk = NewControl<QPushButton>(ClientArea(), "cmdOk", "OK");
    cmdCancel = NewControl<QPushButton>(ClientArea(), "cmdCancel", "Cancel");
    QObject::connect(cmdOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    QObject::connect(cmdCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // The check applies to mrOk alone, so Cancel closes the dialog even with an empty edit. After
    // a refusal the modal result is back at mrNone, which lets a second click on OK start afresh.
    OnCloseQuery = [this](bool& can_close) {
      if (ModalResult() == mrOk && txtName->text().isEmpty()) {
        ShowMessage("Please type a name");
        can_close = false;
      }
    };
  }
  // Public so that a scripted handler can type and click in place of the user.
  QLineEdit* txtName;
  QPushButton* cmdOk;
  QPushButton* cmdCancel;
};

TEST(FormModal, ScriptedDriverFillsTheFormAndReturnsItsResult) {
  struct Case {
    const char* name;
    const char* typed;
    bool press_ok_twice;  // first try empty, then typed
    bool leave_open;      // the handler sets no result: the user closed the window
    TModalResult expected;
    size_t messages;
  };
  // In the third row the first click meets an empty edit and shows one message, then "Bo" is typed
  // and the second click is accepted. The driver has then recorded two prompts: the modal showing
  // and the message.
  const Case cases[] = {
      {"ok with text", "Anna", false, false, mrOk, 0},
      {"cancel", "", false, false, mrCancel, 0},
      {"ok refused then accepted", "Bo", true, false, mrOk, 1},
      {"window closed", "x", false, true, mrCancel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUiDriver driver;
    bool modal_inside = false;
    driver.OnModal([&](TForm& form) {
      // The cast to a reference throws when another kind of form is shown, so a wrong dialog
      // cannot pass unnoticed.
      auto& dlg = dynamic_cast<TdlgName&>(form);
      // Recorded here and checked after ShowModal, because these conditions hold only while the
      // dialog is up.
      modal_inside = Application().IsModalFormActive() && dlg.IsShownModal();
      if (c.leave_open) return;
      if (c.press_ok_twice) {
        dlg.cmdOk->click();
        EXPECT_EQ(dlg.ModalResult(), mrNone) << "an empty name keeps the dialog open";
      }
      dlg.txtName->setText(c.typed);
      (c.expected == mrOk ? dlg.cmdOk : dlg.cmdCancel)->click();
    });
    TdlgName dlg;
    EXPECT_EQ(dlg.ShowModal(), c.expected);
    EXPECT_TRUE(modal_inside);
    EXPECT_FALSE(Application().IsModalFormActive());
    EXPECT_FALSE(dlg.Visible());
    // Stops the test on a wrong count, since the next lines index into the list. The showing
    // itself is the first prompt, hence the 1.
    ASSERT_EQ(driver.Prompts().size(), 1 + c.messages);
    EXPECT_EQ(driver.Prompts()[0].kind, ScriptedUiDriver::Kind::Modal);
    EXPECT_EQ(driver.Prompts()[0].form_name, "dlgName");
    // The message of the refused OK is recorded as a prompt but does not count as unanswered,
    // although the test scripts nothing for it.
    EXPECT_TRUE(driver.Unanswered().empty());
    if (c.expected == mrOk) {
      // The dialog is hidden, not destroyed, when ShowModal returns, so its edit can still be
      // read.
      EXPECT_EQ(dlg.txtName->text().toStdString(), c.typed);
    }
  }
}

TEST(FormModal, ModalFormWithoutHandlerIsClosedAndReported) {
  ScriptedUiDriver driver;
  driver.AllowUnscripted();  // looked at through Unanswered() below
  TdlgName dlg;
  // With no OnModal handler the call still returns: the form is closed as if by the user, which
  // gives mrCancel.
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  ASSERT_EQ(driver.Unanswered().size(), 1u);
  EXPECT_EQ(driver.Unanswered()[0].form_name, "dlgName");
}

// A window that decides while closing what its showing returns (a question at closing time).
TEST(FormModal, AResultSetWhileClosingIsWhatTheShowingReturns) {
  struct Case {
    const char* name;
    TModalResult button;  // mrNone: the window's close box (or no handler at all)
    bool close_box;
    TModalResult chosen;  // what OnClose sets
    TModalResult expected;
  };
  // OnClose runs after the button has set its result, so its choice wins: mrOk followed by
  // mrCancel returns mrCancel. It also runs when the handler leaves the form open. If neither sets
  // a result, as in the last row, the showing returns mrCancel.
  const Case cases[] = {
      {"button OK, closing says Cancel", mrOk, false, mrCancel, mrCancel},
      {"close box, closing says OK", mrNone, true, mrOk, mrOk},
      {"left open, closing says OK", mrNone, false, mrOk, mrOk},
      {"close box, closing leaves it", mrNone, true, mrNone, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUiDriver driver;
    TForm form;
    form.OnClose = [&](TCloseAction&) {
      // The last row must leave the result untouched, so mrNone is not written.
      if (c.chosen != mrNone) form.SetModalResult(c.chosen);
    };
    driver.OnModal([&](TForm& shown) {
      if (c.button != mrNone) shown.SetModalResult(c.button);
      if (c.close_box) shown.Close();
    });
    EXPECT_EQ(form.ShowModal(), c.expected);
    EXPECT_FALSE(form.Visible());
  }
}

TEST(FormClose, CloseActionDecidesWhatHappens) {
  struct Case {
    const char* name;
    bool allow;
    TCloseAction action;
    // The first is what Close returns, the second is read right after it, and the third after the
    // deferred deletes have run.
    bool closed, visible_after, freed;
  };
  // Close returns true only when the query agrees and the action is not caNone. In the "free" row
  // the form is hidden at once and destroyed by the flush.
  const Case cases[] = {
      {"query refuses", false, TCloseAction::caHide, false, true, false},
      {"action none", true, TCloseAction::caNone, false, true, false},
      {"hide", true, TCloseAction::caHide, true, false, false},
      {"free", true, TCloseAction::caFree, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The QPointer turns null when the form is destroyed, which is how the test sees that caFree
    // took effect.
    QPointer<TForm> form = new TForm();
    form->OnCloseQuery = [&](bool& can_close) { can_close = c.allow; };
    form->OnClose = [&](TCloseAction& action) { action = c.action; };
    form->Show();
    EXPECT_EQ(form->Close(), c.closed);
    EXPECT_EQ(form->Visible(), c.visible_after);
    FlushDeferredDeletes();
    EXPECT_EQ(form.isNull(), c.freed);
    // Cleans up the forms that survived; for the freed one the pointer is null and delete does
    // nothing.
    delete form.data();
  }
}

TEST(FormShow, AnInterruptionOnTopLeavesTheKeysWhereTheUserTypes) {
  TForm main;
  auto* edit = NewControl<QLineEdit>(main.ClientArea(), "txtTyping");
  main.Show();
  // Keyboard focus belongs to the active window, so the main form is activated before the edit
  // asks for focus, and the messages are processed before the result is read.
  QApplication::setActiveWindow(&main);
  edit->setFocus();
  TApplication::ProcessMessages();
  ASSERT_EQ(QApplication::focusWidget(), edit);

  struct Case {
    bool without_activation;
    bool keeps_focus;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    TForm popup;
    NewControl<QLineEdit>(popup.ClientArea(), "txtPopUp");
    popup.SetFormStyle(TFormStyle::fsStayOnTop);
    // With true the popup appears on top but typing stays in the main form's edit; with false it
    // takes both activation and focus.
    popup.SetInterruption(c.without_activation);
    popup.Show();
    TApplication::ProcessMessages();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(QApplication::focusWidget() == edit, c.keeps_focus) << c.without_activation;
    EXPECT_EQ(QApplication::activeWindow() == &main, c.keeps_focus) << c.without_activation;
    // Puts activation and focus back, so the second case starts from the same state as the first.
    popup.hide();
    QApplication::setActiveWindow(&main);
    edit->setFocus();
    TApplication::ProcessMessages();
  }
}

TEST(FormMdi, ChildWithoutAnMdiMainFormFailsToShow) {
  TForm child(nullptr, TFormStyle::fsMDIChild);
  try {
    // Constructing the child succeeds; the error is raised when it is shown.
    child.Show();
    FAIL() << "expected an error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot create form. No MDI forms are currently active");
  }
}

TEST(FormMdi, ChildrenLiveInTheMainFormsArea) {
  ScriptedUiDriver driver;
  auto* main = new TForm(nullptr, TFormStyle::fsMDIForm);
  Application().SetMainForm(main);
  main->Show();
  // Watched through a QPointer because it will be freed; the second child stays and is destroyed
  // along with the main form.
  QPointer<TForm> first = new TForm(main, TFormStyle::fsMDIChild);
  first->SetName("frmFirst");
  first->OnClose = [](TCloseAction& action) { action = TCloseAction::caFree; };
  auto* second = new TForm(main, TFormStyle::fsMDIChild);
  second->SetName("frmSecond");
  first->Show();
  second->Show();
  ASSERT_EQ(main->MDIChildren().size(), 2u);
  EXPECT_EQ(main->ActiveMDIChild(), second);
  main->activateWindow();
  QApplication::setActiveWindow(main);
  EXPECT_EQ(Application().ActiveForm(), second) << "the active MDI child of the main form";

  // The default close action of an MDI child minimises it; caFree frees it.
  EXPECT_FALSE(second->Close());
  EXPECT_EQ(main->MDIChildren().size(), 2u);
  EXPECT_TRUE(first->Close());
  FlushDeferredDeletes();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(main->MDIChildren().size(), 1u);

  // The application must let go of the main form before it is deleted, or it would keep a dangling
  // pointer.
  Application().SetMainForm(nullptr);
  delete main;
  EXPECT_TRUE(Application().Forms().empty());
}

// A window that closes itself while it is being made (its opening was cancelled) is not shown by
// whoever made it: no empty frame stays in the main form's area.
TEST(FormMdi, AChildThatClosedItselfBeforeShowingIsNeverShown) {
  ScriptedUiDriver driver;
  auto* main = new TForm(nullptr, TFormStyle::fsMDIForm);
  Application().SetMainForm(main);
  main->Show();
  QPointer<TForm> child = new TForm(main, TFormStyle::fsMDIChild);
  child->OnClose = [](TCloseAction& action) { action = TCloseAction::caFree; };
  EXPECT_TRUE(child->Close());
  EXPECT_TRUE(child->Released());
  // The released form still exists until the flush below, so the call is valid, but it must not
  // put the child into the area.
  child->Show();
  EXPECT_TRUE(main->MDIChildren().empty());
  FlushDeferredDeletes();
  EXPECT_TRUE(child.isNull());
  EXPECT_TRUE(main->MdiArea()->subWindowList().isEmpty());
  Application().SetMainForm(nullptr);
  delete main;
}

TEST(FormRegistry, CreatesByClassNameAndRestoresOnScopeEnd) {
  EXPECT_FALSE(IsFormClassRegistered("TfrmNothing"));
  try {
    CreateFormOfClass("TfrmNothing", nullptr);
    FAIL() << "expected an error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Class TfrmNothing not found");
  }
  RegisterFormClass("TfrmThing", [](QWidget* owner) {
    auto* f = new TForm(owner);
    f->SetName("frmThingReal");
    return f;
  });
  {
    // Replaces the registration while it is in scope and puts the earlier one back on leaving the
    // block.
    ScopedFormClass stand_in("TfrmThing", [](QWidget* owner) {
      auto* f = new TForm(owner);
      f->SetName("frmThingStandIn");
      return f;
    });
    // Made without an owner, so the caller has to delete it.
    std::unique_ptr<TForm> f(CreateFormOfClass("TfrmThing", nullptr));
    EXPECT_EQ(f->Name(), "frmThingStandIn");
  }
  TForm owner;
  TForm* f = CreateFormOfClass("TfrmThing", &owner);
  EXPECT_EQ(f->Name(), "frmThingReal");
  // The form is parented to its owner, which destroys it at the end of the test.
  EXPECT_EQ(f->parent(), &owner);
  // The registry outlasts the test, so the class is taken out again.
  UnregisterFormClass("TfrmThing");
  EXPECT_FALSE(IsFormClassRegistered("TfrmThing"));
}

TEST(Timer, TicksOnlyWhenEnabledAndRoutesErrors) {
  ScriptedUiDriver driver;
  TTimer timer;
  int fired = 0;
  timer.OnTimer = [&] {
    ++fired;
    if (fired == 2) throw Exception("tick failed");
  };
  EXPECT_FALSE(timer.Tick());
  timer.SetInterval(200);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Tick());
  EXPECT_EQ(fired, 1);
  // An interval of 0 silences the timer without disabling it: a new interval alone makes it tick
  // again below. As the handler did not run here, that next tick is the second and throws, and the
  // exception passes through Tick to the caller.
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Tick()) << "an interval of 0 never fires";
  EXPECT_THROW(
      {
        timer.SetInterval(100);
        timer.Tick();
      },
      Exception);
}

TEST(Actions, MenusAndToolBarsFollowTheAction) {
  TActionList list;
  TAction* act = list.Add("actNewRecord", "&New Record");
  act->SetHint("Start a new record");
  act->SetShortCut("Ctrl+N");
  int runs = 0;
  act->OnExecute = [&] { ++runs; };
  QMenu menu;
  menu.addAction(act);
  ASSERT_EQ(list.Find("actNewRecord"), act);
  EXPECT_EQ(list.Find("actMissing"), nullptr);
  EXPECT_EQ(act->ShortCut(), "Ctrl+N");

  // The menu holds the action itself, so triggering its entry runs OnExecute and disabling the
  // action greys the entry.
  menu.actions().front()->trigger();
  EXPECT_EQ(runs, 1);
  act->SetEnabled(false);
  EXPECT_FALSE(menu.actions().front()->isEnabled());
  // Execute on a disabled action returns false and skips the handler, so the count stays at 1.
  EXPECT_FALSE(act->Execute());
  EXPECT_EQ(runs, 1);
  act->SetEnabled(true);
  EXPECT_TRUE(act->Execute());
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace dorvik
