// Dialog behaviour every window gets from the layer: the default and cancel
// buttons, modal results of buttons, the focus on a refused value, the
// common dialogs through the driver, and prompts no test scripted.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/tests/data_aware_fixture.h"

namespace dorvik {
namespace {

// Delivers a single key press, with no release, straight to the widget given, whether or not it
// holds the focus. sendEvent handles the event before it returns, so callers can check its effect
// on the next line, and the event may live on the stack.
void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &press);
}

// A dialog of the usual shape: an edit, OK (default), Cancel (cancel) and a
// third button with a result of its own.
class TdlgKeys : public TForm {
 public:
  explicit TdlgKeys(QWidget* owner = nullptr) : TForm(owner) {
    // The prompt tests look for this name in the failure text of an unscripted modal form, so the
    // two must change together.
    SetName("dlgKeys");
    SetCaption("Keys");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    txtName = NewControl<QLineEdit>(ClientArea(), "txtName");
    cmdOk = NewControl<TButton>(ClientArea(), "cmdOk", "OK");
    cmdOk->SetDefault(true);
    cmdOk->SetModalResult(mrOk);
    cmdCancel = NewControl<TButton>(ClientArea(), "cmdCancel", "Cancel");
    cmdCancel->SetCancel(true);
    cmdCancel->SetModalResult(mrCancel);
    cmdRetry = NewControl<TButton>(ClientArea(), "cmdRetry", "Retry");
    cmdRetry->SetModalResult(mrRetry);
    auto* layout = new QVBoxLayout(ClientArea());
    layout->addWidget(txtName);
    layout->addWidget(cmdOk);
    layout->addWidget(cmdCancel);
    layout->addWidget(cmdRetry);
  }
  QLineEdit* txtName;
  TButton* cmdOk;
  TButton* cmdCancel;
  TButton* cmdRetry;
};

// Runs each action from inside ShowModal, where the driver stands in for the user, and then
// compares the result that ended the showing and the number of times the OK handler ran.
TEST(DialogButtons, KeysAndButtonsCloseWithTheirResults) {
  struct Case {
    const char* name;
    std::function<void(TdlgKeys&)> act;
    TModalResult expected;
    // Calls of the counting handler that the loop puts on OK before the showing. A case that
    // installs its own handler on OK expects 0 here, even when OK closes the dialog.
    int ok_clicks;
  };
  const Case cases[] = {
      {"Enter in the edit presses the default button",
       [](TdlgKeys& d) { SendKey(d.txtName, Qt::Key_Return); }, mrOk, 1},
      {"keypad Enter too",
       [](TdlgKeys& d) { SendKey(d.txtName, Qt::Key_Enter, Qt::KeypadModifier); }, mrOk, 1},
      {"Escape presses the cancel button", [](TdlgKeys& d) { SendKey(d.txtName, Qt::Key_Escape); },
       mrCancel, 0},
      {"Enter on a focused button presses that one",
       [](TdlgKeys& d) { SendKey(d.cmdRetry, Qt::Key_Return); }, mrRetry, 0},
      {"a button's result", [](TdlgKeys& d) { d.cmdRetry->click(); }, mrRetry, 0},
      {"a disabled default button is not pressed",
       [](TdlgKeys& d) {
         // With OK disabled, Enter must leave the result at mrNone. Nothing has ended the showing
         // by then, so the click on Cancel is what finishes the case, giving mrCancel and no OK
         // clicks.
         d.cmdOk->setEnabled(false);
         SendKey(d.txtName, Qt::Key_Return);
         EXPECT_EQ(d.ModalResult(), mrNone);
         d.cmdCancel->click();
       },
       mrCancel, 0},
      {"the handler keeps the dialog open by clearing the result",
       [](TdlgKeys& d) {
         int tries = 0;
         // Takes the place of the counting handler, which is why this case expects no counted
         // clicks. On the first Enter tries becomes 1 and the handler clears the result; on the
         // second it becomes 2 and mrOk stands. Clearing works only because the button's result is
         // set before its handler runs. Both presses come before this action returns, so the
         // captured locals are still alive.
         d.cmdOk->OnClick = [&d, &tries] {
           if (++tries == 1) d.SetModalResult(mrNone);
         };
         SendKey(d.txtName, Qt::Key_Return);
         EXPECT_EQ(d.ModalResult(), mrNone);
         EXPECT_TRUE(d.IsShownModal());
         SendKey(d.txtName, Qt::Key_Return);
       },
       mrOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUiDriver driver;
    TdlgKeys dlg;
    int ok_clicks = 0;
    dlg.cmdOk->OnClick = [&] { ++ok_clicks; };
    // Must be queued before ShowModal, which runs it while the dialog is showing. The cast is to a
    // reference, so a form of another type throws instead of being passed on as null.
    driver.OnModal([&](TForm& form) { c.act(dynamic_cast<TdlgKeys&>(form)); });
    EXPECT_EQ(dlg.ShowModal(), c.expected);
    EXPECT_EQ(ok_clicks, c.ok_clicks);
    // A disabled default button is not reported as the form's default, so the case that disables
    // OK expects nullptr while the others expect cmdOk. The cancel button stays the same
    // throughout.
    EXPECT_EQ(dlg.DefaultButton(), dlg.cmdOk->isEnabled() ? dlg.cmdOk : nullptr);
    EXPECT_EQ(dlg.CancelButton(), dlg.cmdCancel);
  }
}

TEST(DialogButtons, EnterInEveryKindOfFieldPressesTheDefaultButton) {
  // Declared ahead of the dialogs so that it outlives them: the data-aware fields keep working
  // against its data source until their dialog is gone.
  ContactsData contacts;
  struct Case {
    const char* name;
    std::function<QWidget*(QWidget* parent)> make;
  };
  const Case cases[] = {
      {"edit",
       [&](QWidget* p) {
         auto* w = new TDBEdit(p);
         w->SetDataSource(&contacts.source);
         w->SetDataField("City");
         return w;
       }},
      {"combo box",
       [&](QWidget* p) {
         auto* w = new TDBComboBox(p);
         w->SetItems({"Hull", "York"});
         w->SetDataSource(&contacts.source);
         w->SetDataField("City");
         return w;
       }},
      {"date edit", [](QWidget* p) { return new TDBDateEdit(p); }},
      {"spin edit", [](QWidget* p) { return new TDBSpinEdit(p); }},
      {"check box", [](QWidget* p) { return new TDBCheckBox(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUiDriver driver;
    TdlgKeys dlg;
    QWidget* field = c.make(dlg.ClientArea());
    // Adding the field to the layout makes it a child of the client area, so it is destroyed with
    // the dialog and the raw pointer needs no delete.
    dlg.ClientArea()->layout()->addWidget(field);
    driver.OnModal([&](TForm&) {
      // Keys go to the widget that holds the focus inside the field.
      QWidget* target = field->focusProxy() != nullptr ? field->focusProxy() : field;
      // Nothing is checked here because Enter should already have set the result; the value
      // ShowModal returns tells whether the key got through the field to the OK button.
      SendKey(target, Qt::Key_Return);
    });
    EXPECT_EQ(dlg.ShowModal(), mrOk);
  }
  // A memo keeps Enter for its new line.
  ScriptedUiDriver driver;
  TdlgKeys dlg;
  auto* memo = new TDBMemo(dlg.ClientArea());
  memo->SetDataSource(&contacts.source);
  memo->SetDataField("Notes");
  // Enter must stay in the memo: the text becomes one line break and the result remains mrNone.
  // Escape is not kept, so it reaches the Cancel button and ends the showing with mrCancel.
  driver.OnModal([&](TForm& form) {
    SendKey(memo, Qt::Key_Return);
    EXPECT_EQ(form.ModalResult(), mrNone);
    EXPECT_EQ(memo->Text(), "\n");
    SendKey(memo, Qt::Key_Escape);
  });
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
}

TEST(DialogButtons, AFailingHandlerKeepsTheDialogOpenAndReportsTheError) {
  ScriptedUiDriver driver;
  std::vector<std::string> errors;
  // The application object outlives this test and the handler holds a reference to the local list,
  // so the handler has to be removed again before the list goes out of scope.
  Application().OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  TdlgKeys dlg;
  bool fail = true;
  dlg.cmdOk->OnClick = [&] {
    if (fail) throw Exception("The account number is missing");
  };
  driver.OnModal([&](TForm& form) {
    auto& d = dynamic_cast<TdlgKeys&>(form);
    // The handler's exception must not come out of click(). It goes to OnException instead, and
    // the button's mrOk is taken back to mrNone, so the dialog stays open for another try.
    EXPECT_NO_THROW(d.cmdOk->click());
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_TRUE(d.IsShownModal());
    // Lets the second click go through, which closes the dialog with mrOk. The error list
    // therefore ends with exactly one entry, from the first click.
    fail = false;
    d.cmdOk->click();
  });
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  Application().OnException = nullptr;
  EXPECT_EQ(errors, std::vector<std::string>{"The account number is missing"});
}

// With Show there is no modal loop to end, so a button's result is stored on the form but the
// window stays visible.
TEST(DialogButtons, ButtonsOutsideAModalShowingOnlySetTheResult) {
  TdlgKeys dlg;
  dlg.Show();
  dlg.cmdRetry->click();
  EXPECT_EQ(dlg.ModalResult(), mrRetry);
  EXPECT_TRUE(dlg.Visible());
  // Escape on a form without a cancel button does nothing.
  TForm plain;
  auto* edit = NewControl<QLineEdit>(plain.ClientArea(), "txtAny");
  plain.Show();
  SendKey(edit, Qt::Key_Escape);
  EXPECT_TRUE(plain.Visible());
  EXPECT_EQ(plain.DefaultButton(), nullptr);
}

// A contacts window with the name on one tab page and the calls on another.
class TfrmContactEdit : public TForm {
 public:
  explicit TfrmContactEdit(TDataSource& source) : TForm(nullptr) {
    SetName("frmContactEdit");
    pages = NewControl<QTabWidget>(ClientArea(), "pgeContact");
    // The pages are made without a parent because addTab hands them to the tab widget, which then
    // owns them.
    auto* general = new QWidget;
    auto* numbers = new QWidget;
    pages->addTab(general, "General");
    pages->addTab(numbers, "Numbers");
    txtName = NewControl<TDBEdit>(general, "txtName");
    txtName->SetDataSource(&source);
    txtName->SetDataField("Name");
    txtCalls = NewControl<TDBEdit>(numbers, "txtCalls");
    txtCalls->SetDataSource(&source);
    txtCalls->SetDataField("Calls");
    auto* layout = new QVBoxLayout(ClientArea());
    layout->addWidget(pages);
    // A layout constructed with a widget installs itself on it and belongs to it, so the pointer
    // need not be kept; the next line reaches it through layout().
    new QVBoxLayout(general);
    general->layout()->addWidget(txtName);
    new QVBoxLayout(numbers);
    numbers->layout()->addWidget(txtCalls);
  }
  QTabWidget* pages;
  TDBEdit* txtName;
  TDBEdit* txtCalls;
};

TEST(FocusControl, ARefusedValueOrAMissingRequiredOnePutsTheFocusOnItsControl) {
  ContactsData contacts;
  // Throwing is how a validator refuses a value. -5 is refused with this message, while the 4 and
  // the 1 used later pass.
  contacts.data.FieldByName("Calls").OnValidate = [](TField& field) {
    if (field.AsInteger() < 0) throw EDatabaseError("Calls cannot be negative");
  };
  TfrmContactEdit form(contacts.source);
  form.Show();
  std::vector<std::string> errors;
  // An error raised while the focus event is handled arrives here and not as an exception from
  // sendEvent. The reference to the local list is dropped at the end of the test.
  Application().OnException = [&](const std::exception& e) { errors.push_back(e.what()); };

  // The user leaves the calls edit with a value the field refuses.
  form.pages->setCurrentIndex(1);
  form.txtCalls->setFocus();
  form.txtCalls->selectAll();
  TypeText(form.txtCalls, "-5");
  // Turning to the other page and focusing the name edit first gives the later checks their
  // meaning: page 1 and the calls edit can be current again only if the refusal brought them back.
  form.pages->setCurrentIndex(0);
  form.txtName->setFocus();
  // Qt sends focus events only in the active window, which a test window may not be, so the event
  // that makes the edit hand over its value is sent by hand.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(form.txtCalls, &out);
  EXPECT_EQ(errors, std::vector<std::string>{"Calls cannot be negative"});
  EXPECT_EQ(form.pages->currentIndex(), 1) << "the page of the control comes to the front";
  // focusWidget() gives the child the window remembers as focused, so the check holds even when
  // the window is not the active one.
  EXPECT_EQ(form.focusWidget(), form.txtCalls);
  EXPECT_EQ(form.txtCalls->text(), "-5") << "the typed value stays to be mended";
  EXPECT_EQ(form.txtCalls->selectedText(), "-5");
  form.txtCalls->selectAll();
  TypeText(form.txtCalls, "4");
  // No focus-out is sent by hand before this post, yet the field must read 4 afterwards: posting
  // takes in the text still standing in the edit.
  contacts.data.Post();
  EXPECT_EQ(contacts.data.FieldByName("Calls").AsInteger(), 4);

  // A required field left empty at post.
  contacts.data.Append();
  // With Calls filled in, Name is the empty field the post stops at, so the focus should go to the
  // name edit on the first page.
  contacts.data.FieldByName("Calls").SetAsInteger(1);
  // Here the test calls the dataset directly, so the error reaches the caller as an exception, in
  // addition to moving the focus.
  EXPECT_THROW(contacts.data.Post(), EDatabaseError);
  EXPECT_EQ(form.pages->currentIndex(), 0);
  EXPECT_EQ(form.focusWidget(), form.txtName);
  // Drops the unfinished record, so the last check does not start from a pending insert that
  // cannot be posted.
  contacts.data.Cancel();

  // A window points at a field itself.
  contacts.data.FieldByName("Calls").FocusControl();
  EXPECT_EQ(form.focusWidget(), form.txtCalls);
  Application().OnException = nullptr;
}

// Each answer is queued just before the dialog that uses it, and the driver records a prompt for
// each showing, accepted or cancelled. The indexes checked further down depend on this order.
TEST(CommonDialogs, AnsweredThroughTheDriver) {
  ScriptedUiDriver driver;
  TSaveDialog save;
  save.Name = "SaveDialog1";
  save.Title = "Save File...";
  save.Filter = "Document|*.rtf|Text File|*.txt|Dorvik Document|*.zbd";
  save.FilterIndex = 3;
  save.DefaultExt = "*.zbd";
  save.FileName = "old.zbd";
  driver.AnswerFile(false);
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName, "old.zbd") << "Cancel changes nothing";
  driver.AnswerFile(true, "/data/Letter");
  EXPECT_TRUE(save.Execute());
  // The answer has no extension, so the default is added with its leading star removed:
  // "/data/Letter" and "*.zbd" give "/data/Letter.zbd".
  EXPECT_EQ(save.FileName, "/data/Letter.zbd") << "the default extension is added";

  TOpenDialog open;
  open.Options |= ofAllowMultiSelect;
  driver.AnswerFiles({"/a/one.txt", "/a/two.txt"});
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/a/one.txt");
  EXPECT_EQ(open.Files.size(), 2u);

  // Passed in and out: the starting folder is what the driver records as the prompt's text, and
  // the chosen folder replaces it on acceptance.
  std::string folder = "/start";
  driver.AnswerFolder(true, "/chosen");
  EXPECT_TRUE(SelectDirectory("Select a folder..", "", folder));
  EXPECT_EQ(folder, "/chosen");

  TPrintDialog print;
  print.Name = "PrintDialog1";
  // The function changes the dialog as a user would before pressing OK, so the copies and pages
  // can be read from it once Execute returns true.
  driver.AnswerPrint(true, [](TPrintDialog& d) {
    d.Copies = 2;
    d.PrintRange = prPageNums;
    d.FromPage = 2;
    d.ToPage = 3;
  });
  EXPECT_TRUE(print.Execute());
  EXPECT_EQ(print.Copies, 2);
  EXPECT_EQ(print.FromPage, 2);
  driver.AnswerPrint(false);
  EXPECT_FALSE(print.Execute());

  const auto& p = driver.Prompts();
  // Two save prompts, one open, one folder and two print prompts make six. Index 1 is therefore
  // the accepted save and index 5 the cancelled print.
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].kind, ScriptedUiDriver::Kind::SaveFile);
  EXPECT_EQ(p[0].caption, "Save File...");
  EXPECT_EQ(p[0].form_name, "SaveDialog1");
  EXPECT_EQ(p[2].kind, ScriptedUiDriver::Kind::OpenFile);
  EXPECT_EQ(p[3].kind, ScriptedUiDriver::Kind::Folder);
  EXPECT_EQ(p[3].text, "/start");
  EXPECT_EQ(p[4].kind, ScriptedUiDriver::Kind::Print);

  // The colour dialog: Cancel leaves the colour as it was; the beep is only recorded.
  QColor colour(Qt::black);
  driver.AnswerColour(false);
  EXPECT_FALSE(ColorDialog(colour));
  EXPECT_EQ(colour, QColor(Qt::black));
  driver.AnswerColour(true, QColor(Qt::red));
  EXPECT_TRUE(ColorDialog(colour));
  EXPECT_EQ(colour, QColor(Qt::red));
  EXPECT_EQ(driver.Beeps(), 0);
  Beep();
  EXPECT_EQ(driver.Beeps(), 1);
  EXPECT_EQ(driver.Prompts().back().kind, ScriptedUiDriver::Kind::Beep);
  EXPECT_TRUE(driver.Unanswered().empty());
}

TEST(CommonDialogs, FiltersAndDefaultExtensions) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ParseDialogFilter("Document|*.RTF|Text File|*.txt"),
            (Pairs{{"Document", "*.RTF"}, {"Text File", "*.txt"}}));
  EXPECT_EQ(ParseDialogFilter("Word Document|*.DOC;*.DOCX"),
            (Pairs{{"Word Document", "*.DOC;*.DOCX"}}));
  // A last label without a pattern is dropped: of the three parts here, the first two make a pair
  // and "Alone" is left out.
  EXPECT_EQ(ParseDialogFilter("Dangling|*.a|Alone"), (Pairs{{"Dangling", "*.a"}}));
  EXPECT_TRUE(ParseDialogFilter("").empty());
  struct Case {
    const char* name;
    const char* ext;
    const char* expected;
  };
  // An extension is added only when the file name has none: "Plan.txt" keeps its own, and the dot
  // in the folder "/x.d" does not count. A star or dot before the default extension is taken off,
  // and an empty default or "*.*" adds nothing.
  const Case cases[] = {
      {"/x/Plan", "csv", "/x/Plan.csv"},
      {"/x/Plan", "*.zbd", "/x/Plan.zbd"},
      {"/x/Plan.txt", "csv", "/x/Plan.txt"},
      {"/x.d/Plan", ".rtf", "/x.d/Plan.rtf"},
      {"/x/Plan", "", "/x/Plan"},
      {"/x/Plan", "*.*", "/x/Plan"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithDefaultExtension(c.name, c.ext), c.expected) << c.name;
}

// EXPECT_NONFATAL_FAILURE passes only if its statement yields exactly one non-fatal failure
// containing the text. The checks nested inside must therefore pass themselves, which also proves
// the fallback answer, such as mrCancel for a box with Yes, No and Cancel.
TEST(UnscriptedPrompts, FailTheRunningTestAtOnce) {
  // No driver installed: the test programs' base driver answers and fails the test.
  EXPECT_NONFATAL_FAILURE(
      EXPECT_EQ(MessageBox("Save changes?", "Dorvik", TMsgIcon::Question, TMsgButtons::YesNoCancel),
                mrCancel),
      "Unscripted message box \"Save changes?\" (caption \"Dorvik\")");
  // From here the scripted driver is the one asked. Nothing is queued on it, so each question
  // fails the test and still gets an answer that declines: No, Cancel or false.
  ScriptedUiDriver driver;
  EXPECT_NONFATAL_FAILURE(
      EXPECT_EQ(MessageBox("Delete?", "", TMsgIcon::Question, TMsgButtons::YesNo), mrNo),
      "Unscripted message box \"Delete?\"");
  TdlgKeys dlg;
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(dlg.ShowModal(), mrCancel), "Unscripted modal form dlgKeys");
  TOpenDialog open;
  open.Title = "Load File...";
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(open.Execute()), "Unscripted open dialog \"Load File...\"");
  std::string text = "x";
  EXPECT_NONFATAL_FAILURE(InputQuery("Dorvik", "Please type in the password", text),
                          "Unscripted input box \"Please type in the password\"");
  // A message with nothing to decide is only recorded.
  ShowMessage("The message is saved.");
  EXPECT_EQ(MessageBox("Saved", "Dorvik", TMsgIcon::Information, TMsgButtons::Ok), mrOk);
  EXPECT_EQ(driver.Unanswered().size(), 5u);
  EXPECT_EQ(driver.Prompts().size(), 6u);
}

TEST(UnscriptedPrompts, WithoutADriverEvenAPlainMessageFails) {
  EXPECT_NONFATAL_FAILURE(ShowMessage("Saved"), "Unscripted message \"Saved\"");
  EXPECT_NONFATAL_FAILURE(MessageBox("Done", "Dorvik", TMsgIcon::Information, TMsgButtons::Ok),
                          "Unscripted message box \"Done\"");
}

// Opens the real Qt message box through the Qt driver and presses one of its
// buttons (or Escape) from inside its own loop.
TModalResult AnswerRealBox(TMsgButtons buttons, int press) {
  // Called directly and not through the application's prompt functions, so a real box opens
  // whatever driver is installed.
  QtUiDriver qt;
  // The timer has to be started first, because the call below blocks until the box closes. A zero
  // timer fires once the box runs its event loop, when the box can be found among the top-level
  // widgets.
  QTimer::singleShot(0, [press] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible()) continue;
      // Zero is free to mean Escape because no standard button has that value.
      if (press == 0) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
      } else {
        // button() returns null for a button the box does not show, so callers may pass only
        // buttons belonging to the set.
        box->button(static_cast<QMessageBox::StandardButton>(press))->click();
      }
    }
  });
  return qt.MessageBox("Question?", "Dorvik", TMsgIcon::Question, buttons);
}

TEST(QtDriver, PasswordInputBoxMasksTheTyping) {
  QtUiDriver qt;
  // Starts as Normal so that the check for Password fails if the timer finds no dialog or the
  // dialog shows what is typed.
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  QTimer::singleShot(0, [&echo] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QInputDialog*>(w);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      echo = dialog->textEchoMode();
      dialog->setTextValue("typed");
      dialog->accept();
    }
  });
  std::string value = "None";
  EXPECT_TRUE(qt.InputPasswordQuery("Enter Password", "Your password", value));
  EXPECT_EQ(echo, QLineEdit::Password);
  EXPECT_EQ(value, "typed");
}

// A pop-up raised by a timer (an interruption) runs the events waiting while it is presented; a
// result set by one of them, or by the window's own showing, ends the showing there and then.
TEST(QtDriver, AResultSetWhileTheWindowIsPresentedEndsItsShowing) {
  struct Case {
    const char* name;
    bool interruption;
    bool from_show;  // else from an event waiting when the window shows
  };
  const Case cases[] = {{"a timer's pop-up, its result set by a waiting event", true, false},
                        {"a timer's pop-up, its result set as it shows", true, true},
                        {"a dialog, its result set as it shows", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QtUiDriver qt;
    // The dialog lives on the heap because the time limit below may destroy it. QPointer turns
    // null when that happens, which is how the test tells a showing that hung from one that ended.
    QPointer<TdlgKeys> dialog(new TdlgKeys);
    dialog->SetInterruption(c.interruption);
    if (c.from_show) {
      dialog->OnShow = [d = dialog.data()] { d->SetModalResult(mrRetry); };
    } else {
      // Queued before ShowModal, so it is already waiting when the window is presented. The dialog
      // is the timer's context, so the call is dropped if the dialog is destroyed first.
      QTimer::singleShot(0, dialog.data(), [d = dialog.data()] { d->SetModalResult(mrRetry); });
    }
    // Should the showing wait for ever, the window goes after a while, which ends its loop: the
    // test then fails instead of hanging.
    QTimer::singleShot(10000, dialog.data(), [d = dialog.data()] { d->deleteLater(); });
    const TModalResult result = qt.ShowModal(*dialog);
    // Has to stop the test here: after the time limit the dialog is gone, and the lines below
    // would use a null pointer.
    ASSERT_FALSE(dialog.isNull()) << "the showing never ended by itself";
    EXPECT_EQ(result, mrRetry);
    EXPECT_FALSE(dialog->isVisible());
    // Destroying the dialog also cancels its pending ten-second timer, so the timer cannot fire
    // during a later case.
    delete dialog.data();
  }
}

TEST(QtDriver, ButtonSetsMapToTheirResults) {
  struct Case {
    TMsgButtons set;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
    // each button pressed -> its result; 0 is Escape
    std::vector<std::pair<int, TModalResult>> presses;
  };
  // Escape gives Cancel where the set has that button. Otherwise it gives Ok for a lone Ok, No for
  // Yes and No, and Abort for Abort, Retry and Ignore. The default button is the first of each
  // set.
  const Case cases[] = {
      {TMsgButtons::Ok, QMessageBox::Ok, QMessageBox::Ok, {{QMessageBox::Ok, mrOk}, {0, mrOk}}},
      {TMsgButtons::OkCancel,
       QMessageBox::Ok | QMessageBox::Cancel,
       QMessageBox::Ok,
       {{QMessageBox::Ok, mrOk}, {QMessageBox::Cancel, mrCancel}, {0, mrCancel}}},
      {TMsgButtons::YesNo,
       QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Yes,
       {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}, {0, mrNo}}},
      {TMsgButtons::YesNoCancel,
       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Yes,
       {{QMessageBox::Yes, mrYes},
        {QMessageBox::No, mrNo},
        {QMessageBox::Cancel, mrCancel},
        {0, mrCancel}}},
      {TMsgButtons::RetryCancel,
       QMessageBox::Retry | QMessageBox::Cancel,
       QMessageBox::Retry,
       {{QMessageBox::Retry, mrRetry}, {QMessageBox::Cancel, mrCancel}, {0, mrCancel}}},
      {TMsgButtons::AbortRetryIgnore,
       QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
       QMessageBox::Abort,
       {{QMessageBox::Abort, mrAbort},
        {QMessageBox::Retry, mrRetry},
        {QMessageBox::Ignore, mrIgnore},
        {0, mrAbort}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.set));
    // The mapping is checked on its own first, and then each press goes through a real box, so a
    // fault in the table can be told from one in the handling of the answer.
    QtUiDriver::Buttons set = QtUiDriver::ButtonsFor(c.set);
    EXPECT_EQ(set.buttons, c.buttons);
    EXPECT_EQ(set.default_button, c.default_button);
    for (const auto& [press, result] : c.presses) {
      SCOPED_TRACE(press);
      EXPECT_EQ(AnswerRealBox(c.set, press), result);
      // EscapeResult works from the button set alone, and it has to agree with what Escape does in
      // the real box.
      if (press == 0) EXPECT_EQ(EscapeResult(c.set), result);
    }
  }
  QMessageBox box;
  // Fills in a box without showing it, so the text and icon can be read directly with no event
  // loop or timer.
  QtUiDriver::SetUpMessageBox(box, "one\rtwo", "", TMsgIcon::Warning, TMsgButtons::Ok);
  EXPECT_EQ(box.text(), "one\ntwo") << "a carriage return is a line break";
  EXPECT_EQ(box.icon(), QMessageBox::Warning);
}

}  // namespace
}  // namespace dorvik
