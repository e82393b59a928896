// The middleware's session models on the server: pooled sessions and one session per client,
// each a data module of its own on the main module's directory; the coded messages that purge
// and trim the pool; and the application's exception handler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "localserver/tests/server_fixture.h"
#include "platform/ui/application.h"
#include "relay/wire_format.h"

namespace dorvik::server_test {
namespace {

using ::testing::HasSubstr;

std::string Log(const TfrmZBLclDorvikSrvr& form) {
  std::string text;
  for (const std::string& line : form.Requests.Lines()) text += line + "\n";
  return text;
}

TEST_F(ServerTest, PooledSessionsServeOnModulesOfTheirOwnAndTheCodedMessagesTrimThem) {
  Restart({"--relay-threading=pooled", "--relay-pool-size=3"});
  EXPECT_THAT(form_->Caption(), HasSubstr(" 3 Sessions "));
  form_->mnuShowClientRequestsClick();
  auto client = Connect();
  EXPECT_EQ(Submit(*client, "Select UserName from Users").rows.size(), 2u);
  TRelaySessionPool& pool = form_->RelayServerSocket1.SessionPool();
  ASSERT_EQ(pool.Count(), 3);
  for (const auto& entry : pool.Entries()) {
    auto* module = dynamic_cast<TRelayDataModule*>(entry.session.get());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module, module_.get());
    EXPECT_EQ(module->Directory(), module_->Directory());
  }
  EXPECT_THAT(Log(*form_), HasSubstr("Supply Session Call " + module_->Directory()));
  // Requests in a session's transaction go to that session's database.
  EXPECT_TRUE(
      Apply(*client, {Statement("UPDATE Accounts SET City = :City WHERE AccountNo = "
                                ":AccountNo",
                                {{"City", Variant("Ripon")}, {"AccountNo", Variant("A2")}})})
          .ok);
  EXPECT_EQ(Select("Select City from Accounts where AccountNo = 'A2'", "City"),
            std::vector<std::string>{"Ripon"});

  client->SendCodedMessage(1002, "");
  EXPECT_TRUE(WaitUntil([&] { return pool.Count() == 2; }));
  client->SendCodedMessage(1001, "");
  client->SendCodedMessage(7, "ignored");
  EXPECT_EQ(Submit(*client, "Select UserName from Users").rows.size(), 2u);
}

TEST_F(ServerTest, PersistentSessionsLogInOnAModuleOfTheirOwn) {
  Restart({"--relay-threading=persistent"});
  EXPECT_THAT(form_->Caption(), HasSubstr(" Persistent Threaded Sessions"));
  form_->mnuShowClientRequestsClick();
  RunScript(folder_ + "Data/Marl/", "UPDATE Users SET Password = 'PW' WHERE UserName = 'ANN'");
  auto known = Connect("ann");  // name and password stored in capitals: a match
  auto unknown = Connect("NOBODY");
  EXPECT_TRUE(known->Active());
  EXPECT_TRUE(unknown->Active());
  std::string log = Log(*form_);
  EXPECT_THAT(log, HasSubstr("On Client db login NOBODY ->" + module_->Directory()));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("On Client db login ann")));
  TRelaySessionPool& pool = form_->RelayServerSocket1.SessionPool();
  EXPECT_EQ(pool.Count(), 2);
  EXPECT_EQ(Submit(*known, "Select AccountNo from Accounts").rows.size(), 5u);
  // The secret is proved first under this model too: a client of another installation leaves
  // the server unasked, one without a secret is refused; neither gets a session.
  auto stranger = Connect("ANN", std::string("wrong"), false);
  auto bare = Connect("ANN", std::string(), false);
  EXPECT_EQ(pool.Count(), 2);

  unknown->Close();
  ASSERT_TRUE(WaitUntil([&] { return form_->RelayServerSocket1.ClientCount() == 1; }));
  known->SendCodedMessage(1001, "");
  EXPECT_TRUE(WaitUntil([&] { return pool.Count() == 1; }));
}

TEST_F(ServerTest, TheExceptionHandlerKeepsErrorsOutOfBoxes) {
  form_->mnuShowClientRequestsClick();
  Application().HandleException(ERelayProtocolError("Socket Error # 10054"));
  EXPECT_EQ(form_->LastError(), "Socket Error # 10054");
  EXPECT_THAT(form_->ErrorMemo->toPlainText().toStdString(), HasSubstr("Socket Error # 10054"));
  Application().HandleException(EDatabaseError("Table is busy"));
  EXPECT_EQ(form_->LastError(), "Table is busy");
  EXPECT_EQ(form_->Requests.Lines().back(), "Table is busy");
  EXPECT_TRUE(driver_->Prompts().empty());
}

}  // namespace
}  // namespace dorvik::server_test
