// The FTP client against the loopback server: what arrives where, in both transfer modes, and
// the failures a user meets (no server, a refused login or file, a missing local file), with
// the password kept out of every message and out of stderr.
#include "platform/office/ftp_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/office/tests/loopback_ftp_server.h"

namespace dorvik {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackFtpServer;
using ::testing::Not;

// The user the loopback server knows. The fixture hands the same constant to the server and to
// each client it configures.
constexpr char kUser[] = "webmaster";
// Looked for as a substring in error texts, stderr and recorded commands, so it must be a word
// that cannot turn up in them by chance.
constexpr char kPassword[] = "s3cret-Pa55";

// Googletest builds a new fixture object for each test, so every test has a server of its own
// whose files, commands and login count start empty. The folder on disk is shared, and a file
// written under the same name replaces the earlier one.
class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("DORVIK_TEST_TMP");
    folder_ = std::filesystem::path(root != nullptr ? root : "/tmp") / "ftp_client_test";
    std::filesystem::create_directories(folder_);
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The port is read from the running server because it differs from run to run. Passive is left
  // alone here, so a test that cares about the mode sets it afterwards.
  void Configure(TFtpClient& client, const std::string& password = kPassword) {
    client.Host = "127.0.0.1";
    client.Port = server_.Port();
    client.UserId = kUser;
    client.SetPassword(password);
  }

  LoopbackFtpServer server_{kUser, kPassword};
  std::filesystem::path folder_;
};

TEST_F(FtpClientTest, UploadsArriveUnderTheNameGivenInBothModes) {
  struct Case {
    bool passive;
    std::string local_name;
    std::string remote_name;
    std::string stored_as;
  };
  // The server keeps a file under the exact argument of STOR and takes no account of CWD. A client
  // that changed to "web" and then sent only "Price List.html" would therefore miss the expected
  // key "web/Price List.html".
  const Case cases[] = {
      {false, "Accounts.html", "Accounts.html", "Accounts.html"},
      {true, "Accounts.html", "Accounts.html", "Accounts.html"},
      {false, "Price List.html", "web/Price List.html", "web/Price List.html"},
      {true, "Small Projects.html", "/htdocs/sales/Small Projects.html",
       "/htdocs/sales/Small Projects.html"},
      // No remote name: the file's own name.
      {false, "Visit Report.html", "", "Visit Report.html"},
      {true, "Opportunities.html", "", "Opportunities.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_as + (c.passive ? " passive" : " active"));
    // The page holds a two-byte UTF-8 letter and a CRLF, so a transfer that converted text or line
    // ends would fail the comparison of bytes below.
    std::string page = "<html><body>" + c.local_name + " \xC3\xA9</body></html>\r\n";
    std::string path = WriteFile(c.local_name, page);
    TFtpClient client;
    Configure(client);
    client.Passive = c.passive;
    client.Vendor = 2411;
    int successes = 0;
    client.OnSuccess = [&] { ++successes; };
    client.Connect();
    ASSERT_TRUE(client.Connected());
    client.Upload(path, c.remote_name);
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(successes, 1);
    auto files = server_.Files();
    // This has to stand before the lookup, since operator[] on a missing key would insert an empty
    // file and blur the failure.
    ASSERT_EQ(files.count(c.stored_as), 1u);
    EXPECT_EQ(files[c.stored_as], page);
  }
  // The list covers the sessions of all the cases, so this asks for at least one QUIT among them.
  auto commands = server_.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "QUIT"), commands.end());
}

TEST_F(FtpClientTest, OneLoginCarriesSeveralUploads) {
  TFtpClient client;
  Configure(client);
  client.Connect();
  client.Upload(WriteFile("a.html", "A"), "a.html");
  client.Upload(WriteFile("b.html", "BB"), "b.html");
  client.Disconnect();
  // The server counts accepted passwords; a client that logged in again for b.html would bring
  // this to 2.
  EXPECT_EQ(server_.Logins(), 1);
  EXPECT_EQ(server_.Files().size(), 2u);
}

// Each block uses a client of its own, so one failure cannot colour the next, while stderr is
// captured across them all.
TEST_F(FtpClientTest, FailuresRaiseWithoutThePassword) {
  ::testing::internal::CaptureStderr();
  {
    // Wrong password.
    TFtpClient client;
    Configure(client, "wrong-Pa55word");
    try {
      client.Connect();
      ADD_FAILURE() << "a refused login connected";
    } catch (const EFtpError& error) {
      EXPECT_THAT(error.Message(), HasSubstr("Unable to connect to 127.0.0.1"));
      EXPECT_THAT(error.Message(), Not(HasSubstr("wrong-Pa55word")));
    }
    EXPECT_FALSE(client.Connected());
  }
  {
    // Nobody listening.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one. Once the socket is closed that number
    // has no listener, and connecting to it is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    TFtpClient client;
    Configure(client);
    client.Port = ntohs(address.sin_port);
    EXPECT_THROW(client.Connect(), EFtpError);
    EXPECT_FALSE(client.Connected());
  }
  {
    // No host.
    TFtpClient client;
    EXPECT_THROW(client.Connect(), EFtpError);
  }
  {
    // A refused file and a missing one: OnFailure, then the error.
    TFtpClient client;
    Configure(client);
    int failures = 0;
    int successes = 0;
    client.OnFailure = [&] { ++failures; };
    client.OnSuccess = [&] { ++successes; };
    client.Connect();
    // Set after the login on purpose: the server reads the flag at each STOR, so the open session
    // meets the refusal.
    server_.RefuseStores(true);
    try {
      client.Upload(WriteFile("refused.html", "x"), "refused.html");
      ADD_FAILURE() << "a refused upload succeeded";
    } catch (const EFtpError& error) {
      EXPECT_THAT(error.Message(), HasSubstr("refused.html"));
      EXPECT_THAT(error.Message(), Not(HasSubstr(kPassword)));
    }
    server_.RefuseStores(false);
    EXPECT_THROW(client.Upload((folder_ / "missing.html").string(), ""), EFtpError);
    // One failure from the refused file and one from the missing file.
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(successes, 0);
    // The session still works after a refused file.
    client.Upload(WriteFile("after.html", "ok"), "after.html");
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(server_.Files().count("refused.html"), 0u);
  }
  {
    // Upload before Connect.
    TFtpClient client;
    Configure(client);
    EXPECT_THROW(client.Upload(WriteFile("early.html", "x"), ""), EFtpError);
  }
  std::string stderr_text = ::testing::internal::GetCapturedStderr();
  // Reading the captured text ended the capture, so failures reported from here on show up on
  // stderr again.
  EXPECT_THAT(stderr_text, Not(HasSubstr(kPassword)));
  EXPECT_THAT(stderr_text, Not(HasSubstr("wrong-Pa55word")));
  // The server records PASS without its argument, so this finds a password that slipped into some
  // other command.
  for (const std::string& command : server_.Commands()) {
    EXPECT_THAT(command, Not(HasSubstr(kPassword)));
  }
}

}  // namespace
}  // namespace dorvik
