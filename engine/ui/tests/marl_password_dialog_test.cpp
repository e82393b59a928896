// The table-password dialog on the offscreen platform, driven through the scripted UI driver.

#include "engine/ui/marl_password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <string>
#include <vector>

#include "engine/include/marl/session.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik::marl {
namespace {

// Each test gets its own session with the dialog installed and a scripted driver that plays the
// user. Outcomes are read from the engine session's list, not from the widgets, so the tests cover
// the whole way from a click to the stored password.
class MarlPasswordDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<TMarlSession>(nullptr, "MarlSession1");
    session_->SetSessionName("Passwords");
    InstallPasswordDialog(*session_);
  }
  // Frees the session before DoneMarlComponents runs, instead of leaving it to the fixture's own
  // destruction afterwards.
  void TearDown() override {
    session_.reset();
    DoneMarlComponents();
  }
  // Runs the dialog with `fill` as the user; returns GetPassword's answer.
  bool Run(std::function<void(TMarlPasswordDialog&)> fill) {
    // The cast to a reference throws if another kind of form comes up, so a wrong window cannot
    // pass as the password dialog.
    driver_.OnModal([fill](TForm& form) { fill(dynamic_cast<TMarlPasswordDialog&>(form)); });
    return session_->GetPassword();
  }
  const std::vector<std::string>& Passwords() { return session_->EngineSession()->Passwords(); }

  ScriptedUiDriver driver_;
  std::unique_ptr<TMarlSession> session_;
};

TEST(PasswordDialogEnables, FollowTheTextAndWhatWasAdded) {
  struct Case {
    bool text_empty;
    bool added;
    bool add, remove, ok;
  } cases[] = {{true, false, false, false, false},
               {false, false, true, true, true},
               {true, true, false, false, true},
               {false, true, true, true, true}};
  // The third row is the special one: empty text with a password already added leaves OK as the
  // sole enabled button of the three.
  for (const Case& c : cases) {
    const TPasswordDialogEnables e = PasswordDialogEnables(c.text_empty, c.added);
    EXPECT_EQ(e.Add, c.add);
    EXPECT_EQ(e.Remove, c.remove);
    EXPECT_EQ(e.OK, c.ok);
  }
}

TEST_F(MarlPasswordDialogTest, TheFormAndItsEnableRules) {
  EXPECT_TRUE(Run([](TMarlPasswordDialog& d) {
    EXPECT_EQ(d.Name(), "MarlPasswordDialog");
    EXPECT_EQ(d.Caption(), "Enter password");
    EXPECT_EQ(d.Edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.GroupBox1->title().toStdString(), "Password");
    EXPECT_EQ(d.RemoveAllButton->text().toStdString(), "Re&move all");
    EXPECT_FALSE(d.AddButton->isEnabled());
    EXPECT_FALSE(d.RemoveButton->isEnabled());
    EXPECT_FALSE(d.OKButton->isEnabled());
    EXPECT_TRUE(d.RemoveAllButton->isEnabled());
    // Enter does nothing while OK is disabled.
    d.DefaultAction();
    // DefaultAction checks OK's enabled state first, so no modal result has been set and the
    // dialog is still running.
    EXPECT_EQ(d.ModalResult(), mrNone);
    d.Edit->setText("abc");
    EXPECT_TRUE(d.AddButton->isEnabled());
    EXPECT_TRUE(d.RemoveButton->isEnabled());
    EXPECT_TRUE(d.OKButton->isEnabled());
    d.Edit->setText("");
    EXPECT_FALSE(d.OKButton->isEnabled());
    d.Edit->setText("first");
    d.AddButton->click();
    // Add empties the edit, which disables Add again, while OK now stays enabled because of the
    // added password.
    EXPECT_EQ(d.Edit->text().toStdString(), "");
    EXPECT_FALSE(d.AddButton->isEnabled());
    EXPECT_TRUE(d.OKButton->isEnabled());
    d.Edit->setText("second");
    d.AddButton->click();
    d.DefaultAction();  // Enter with the edit empty: OK, adding nothing
  }));
  // OK also passes its empty text to AddPassword, so exactly two entries show that an empty
  // password is not stored.
  EXPECT_EQ(Passwords(), (std::vector<std::string>{"first", "second"}));
}

// Add is not clicked here: the password reaches the list through OK's own handler, which
// DefaultAction triggers.
TEST_F(MarlPasswordDialogTest, EnterAddsTheTypedPassword) {
  EXPECT_TRUE(Run([](TMarlPasswordDialog& d) {
    d.Edit->setText("typed");
    d.DefaultAction();
  }));
  EXPECT_EQ(Passwords(), (std::vector<std::string>{"typed"}));
}

TEST_F(MarlPasswordDialogTest, CancelKeepsWhatWasAdded) {
  EXPECT_FALSE(Run([](TMarlPasswordDialog& d) {
    d.Edit->setText("kept");
    d.AddButton->click();
    d.CancelButton->click();
  }));
  // Add wrote to the session before Cancel was clicked, so Cancel changes the answer but not the
  // list.
  EXPECT_EQ(Passwords(), (std::vector<std::string>{"kept"}));
  // A user who closes the window gives up too.
  EXPECT_FALSE(Run([](TMarlPasswordDialog&) {}));
}

TEST_F(MarlPasswordDialogTest, RemoveAndRemoveAll) {
  session_->AddPassword("old1");
  session_->AddPassword("old2");
  // Remove takes out old1 and clears the edit; Remove all takes out old2 and must leave the typed
  // x in place. The answer is false because the dialog ends with Cancel.
  EXPECT_FALSE(Run([](TMarlPasswordDialog& d) {
    d.Edit->setText("old1");
    d.RemoveButton->click();
    EXPECT_EQ(d.Edit->text().toStdString(), "");
    d.Edit->setText("x");
    d.RemoveAllButton->click();
    EXPECT_EQ(d.Edit->text().toStdString(), "x");
    d.CancelButton->click();
  }));
  EXPECT_TRUE(Passwords().empty());
}

TEST_F(MarlPasswordDialogTest, AnOnPasswordHandlerIsAskedInsteadOfTheDialog) {
  // The handler leaves its bool argument as it came, for which the expected answer is false; the
  // empty prompt list then shows that no form reached the driver.
  session_->OnPassword = [](TMarlSession&, bool&) {};
  EXPECT_FALSE(session_->GetPassword());
  EXPECT_TRUE(driver_.Prompts().empty());
}

}  // namespace
}  // namespace dorvik::marl
