/*
 * Drives the application-wide services: message and input boxes, the cursor, exceptions from event
 * handlers, the list of forms, the title, termination, the tray icon and sound. A ScriptedUiDriver
 * stands in for the user: a test queues answers first, makes the call, then reads back the
 * recorded prompts. Application() is one object shared by all these tests, so tests that give it a
 * handler, a main form or flags put those back before they end. Widget events are sent directly,
 * so their effects can be checked on the next line.
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "platform/rtl/exceptions.h"
#include "platform/ui/form.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/sound.h"
#include "platform/ui/tray_icon.h"

namespace dorvik {
namespace {

TEST(Messages, DriverRecordsAndAnswersFromItsQueue) {
  ScriptedUiDriver driver;
  driver.AllowUnscripted();  // this test looks at the unanswered ones itself
  Application().SetTitle("Dorvik");
  driver.AnswerMessage(mrYes);
  // This call uses up the only queued answer, so the three message boxes below must fall back to
  // their defaults.
  EXPECT_EQ(MessageBox("Save ?", "Dorvik", TMsgIcon::Question, TMsgButtons::YesNoCancel), mrYes);
  // Without a queued answer: Cancel, else No, else OK, each reported.
  EXPECT_EQ(MessageBox("a", "c", TMsgIcon::Question, TMsgButtons::YesNoCancel), mrCancel);
  EXPECT_EQ(MessageBox("b", "c", TMsgIcon::Question, TMsgButtons::YesNo), mrNo);
  EXPECT_EQ(MessageBox("c", "c", TMsgIcon::Information), mrOk);
  ShowMessage("plain");
  const auto& p = driver.Prompts();
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].text, "Save ?");
  EXPECT_EQ(p[0].caption, "Dorvik");
  EXPECT_EQ(p[0].icon, TMsgIcon::Question);
  EXPECT_EQ(p[0].buttons, TMsgButtons::YesNoCancel);
  EXPECT_EQ(p[4].kind, ScriptedUiDriver::Kind::ShowMessage);
  EXPECT_EQ(p[4].text, "plain");
  // Five prompts but only three unanswered: the first had a queued answer, and ShowMessage offers
  // no choice, so it is recorded without being counted here.
  EXPECT_EQ(driver.Unanswered().size(), 3u);
}

TEST(Messages, InputBoxGivesTheTextInTheBoxAlsoOnCancel) {
  struct Case {
    bool ok;
    const char* typed;
  };
  // On cancel both functions still hand back what was typed, not the default "10"; only the result
  // of InputQuery tells OK from cancel.
  for (const Case& c : {Case{true, "10"}, Case{false, "typed then cancelled"}, Case{false, ""}}) {
    ScriptedUiDriver driver;
    driver.AnswerInput(c.ok, c.typed);
    EXPECT_EQ(InputBox("Test", "How many ?", "10"), c.typed);
    // One queued answer serves one prompt, so the second call needs its own.
    driver.AnswerInput(c.ok, c.typed);
    std::string value = "10";
    EXPECT_EQ(InputQuery("Test", "How many ?", value), c.ok);
    EXPECT_EQ(value, c.typed);
    ASSERT_EQ(driver.Prompts().size(), 2u);
    EXPECT_EQ(driver.Prompts()[0].caption, "Test");
    EXPECT_EQ(driver.Prompts()[0].text, "How many ?");
  }
}

TEST(Messages, PasswordInputBoxIsRecordedAsMasked) {
  ScriptedUiDriver driver;
  driver.AnswerInput(true, "secret");
  driver.AnswerInput(false, "typed");
  // An ordinary input box comes last to show that the password mark belongs to each prompt and
  // does not stick to the driver.
  driver.AnswerInput(true, "plain");
  EXPECT_EQ(PasswordInputBox("Enter Password", "Your password", "None"), "secret");
  std::string value = "None";
  EXPECT_FALSE(InputPasswordQuery("Enter Password", "Your password", value));
  EXPECT_EQ(value, "typed");
  EXPECT_EQ(InputBox("Test", "How many ?", "10"), "plain");
  ASSERT_EQ(driver.Prompts().size(), 3u);
  EXPECT_TRUE(driver.Prompts()[0].password);
  EXPECT_EQ(driver.Prompts()[0].kind, ScriptedUiDriver::Kind::InputBox);
  EXPECT_EQ(driver.Prompts()[0].caption, "Enter Password");
  EXPECT_TRUE(driver.Prompts()[1].password);
  EXPECT_FALSE(driver.Prompts()[2].password);
}

TEST(Cursor, GuardRestoresOnEveryWayOut) {
  ASSERT_EQ(Application().Cursor(), TCursor::crDefault);
  {
    TCursorGuard busy(TCursor::crHourGlass);
    EXPECT_EQ(Application().Cursor(), TCursor::crHourGlass);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    {
      // Guards nest: the inner one must bring back the hourglass it found, not the default cursor.
      TCursorGuard sql(TCursor::crSQLWait);
      EXPECT_EQ(Application().Cursor(), TCursor::crSQLWait);
    }
    EXPECT_EQ(Application().Cursor(), TCursor::crHourGlass);
  }
  EXPECT_EQ(Application().Cursor(), TCursor::crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  try {
    // The throw leaves the block before its end, so only the guard's destructor, run while the
    // stack unwinds, can restore the cursor.
    TCursorGuard busy(TCursor::crHourGlass);
    throw Exception("failed");
  } catch (const Exception&) {
  }
  EXPECT_EQ(Application().Cursor(), TCursor::crDefault);
}

TEST(Exceptions, ErrorsFromEventHandlersReachTheApplicationHandler) {
  ScriptedUiDriver driver;
  driver.AnswerMessage(mrOk);  // the error box shown without a handler
  TForm form;
  auto* button = NewControl<QPushButton>(form.ClientArea(), "cmdGo", "Go");
  // The click handler holds this by reference, so changing it later switches which exception the
  // same button throws.
  int which = 0;
  QObject::connect(button, &QPushButton::clicked, [&] {
    if (which == 0) throw EConvertError("'x' is not a valid integer value");
    throw EAbort();
  });
  form.Show();
  // A push button emits clicked on a release that follows a press inside it, so both events are
  // needed. sendEvent delivers at once, so the handler has finished when press() returns.
  auto press = [&] {
    QPointF at(2, 2);
    QMouseEvent down(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &down);
    QApplication::sendEvent(button, &up);
  };

  // Without a handler the message is shown.
  press();
  ASSERT_EQ(driver.Prompts().size(), 1u);
  EXPECT_EQ(driver.Prompts()[0].text, "'x' is not a valid integer value");

  std::vector<std::string> logged;
  Application().OnException = [&](const std::exception& e) { logged.push_back(e.what()); };
  press();
  which = 1;
  press();  // the silent abort reaches nobody
  // The handler refers to the local `logged`, and the application object outlives this test, so it
  // must be removed here.
  Application().OnException = nullptr;
  EXPECT_EQ(logged, std::vector<std::string>{"'x' is not a valid integer value"});
  // Still the one box from the first press: an installed handler replaces the box, and EAbort
  // shows none either.
  EXPECT_EQ(driver.Prompts().size(), 1u);
}

TEST(ApplicationObject, TracksFormsAndTerminates) {
  // Forms are counted from here because the application may already know others.
  size_t before = Application().Forms().size();
  {
    TForm a;
    a.SetName("frmA");
    // The child is declared after its parent and so is destroyed first. In the other order the
    // parent would delete a form that lives on the stack.
    TForm b(&a);
    EXPECT_EQ(Application().Forms().size(), before + 2);
    EXPECT_EQ(Application().Forms()[before], &a);
  }
  EXPECT_EQ(Application().Forms().size(), before);
}

TEST(ApplicationObject, TheTitleIsNeverAppendedToAWindowsTitle) {
  const std::string before = Application().Title();
  Application().SetTitle("Dorvik (Global)");
  EXPECT_EQ(Application().Title(), "Dorvik (Global)");
  // Qt appends a display name set by the program to every title the desktop shows
  // ("Outstanding Actions — Dorvik (Global)"): the title must not become one.
  EXPECT_NE(QGuiApplication::applicationDisplayName(), QStringLiteral("Dorvik (Global)"));
  TForm dialog;
  dialog.SetCaption("Outstanding Actions");
  dialog.show();
  // A widget has no window handle until it gets a native window, so show() must come before this
  // check.
  ASSERT_NE(dialog.windowHandle(), nullptr);
  EXPECT_EQ(dialog.windowHandle()->title(), QStringLiteral("Outstanding Actions"));
  Application().SetTitle(before);
}

TEST(ApplicationObject, TerminateBeforeRunEndsAtOnceWithoutShowingTheMainForm) {
  TForm main;
  Application().SetMainForm(&main);
  Application().ShowMainForm = false;
  Application().Terminate();
  EXPECT_TRUE(Application().Terminated());
  EXPECT_EQ(Application().Run(), 0);
  EXPECT_FALSE(main.Visible());
  // `main` is a local form, so the application must let go of it before it is destroyed.
  Application().SetMainForm(nullptr);
  Application().ShowMainForm = true;
}

TEST(TrayAndSound, StateAndMissingFiles) {
  TTrayIcon tray;
  tray.SetHint("Ombrel");
  tray.SetVisible(true);
  EXPECT_EQ(tray.Hint(), "Ombrel");
  EXPECT_TRUE(tray.Visible());
  int clicks = 0;
  tray.OnClick = [&] { ++clicks; };
  tray.ShowBalloon("Reminder", "Meeting at 10:00");  // a tray or a desktop notification
  TSound sound;
  // A missing file gives false instead of an exception, and Stop may still be called afterwards.
  EXPECT_FALSE(sound.Play("/nonexistent/Sound/Notify.wav"));
  sound.Stop();
}

}  // namespace
}  // namespace dorvik
