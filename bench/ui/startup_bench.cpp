// The client's start-up as the program runs it, over a personal program folder made by dorvik-setup
// whose local server (the program linked into the folder, started before the client as it stays
// running between sessions) holds 100,000 accounts: the data module's creation (the whole
// start-up), then the main window made, shown, and its first showing done (the module windows it
// opens at start open), with every window of the client registered. The reference is the same
// start-up over a folder with no accounts added. Each start ends as the program ends, and the
// local server ends with its client; it is started again, outside the timing, for the next.
//
//   startup_bench [--dir DIR] [benchmark options]   (DIR: where the folders go; default ./)

#include <benchmark/benchmark.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/app/register_windows.h"
#include "client/core/base/dm_images.h"
#include "client/core/data/dialogs/frm_dorvik_personal_username.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/shell/cde_start_settings.h"
#include "client/core/shell/frm_start_screen.h"
#include "client/core/testing/installation.h"
#include "platform/os/paths.h"
#include "platform/os/processes.h"
#include "platform/rtl/testing/scoped_env.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kAccounts = 100000;

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// Messages answered OK, the personal user's name given when the first start asks for it.
ScriptedUiDriver& Driver() {
  static ScriptedUiDriver* driver = [] {
    auto* d = new ScriptedUiDriver;
    d->SetDefaultModalHandler([](TForm& form) {
      if (auto* name = dynamic_cast<TfrmDorvikPersonalUsername*>(&form)) {
        name->txtFirstName->setText("Bench");
        name->txtSurname->setText("User");
        name->Button1->click();
        return;
      }
      form.SetModalResult(mrOk);
    });
    return d;
  }();
  return *driver;
}

// One run of the client: its data module and main window.
struct Session {
  std::unique_ptr<TdmDbiSoloDorvik> dm;
  std::unique_ptr<TfrmStartScreen> window;
  int terminations = 0;

  // What main() does up to the event loop, and the loop until the main window's first showing
  // has opened the module windows it opens at start. False when the start-up ended the program.
  bool Start() {
    dm = std::make_unique<TdmDbiSoloDorvik>();
    dm->FirstArgument.clear();
    dm->TerminateHook = [this] { ++terminations; };
    dm->DataModuleCreate();
    if (terminations > 0) return false;
    dm->InstallStartScreenServices();
    window = std::make_unique<TfrmStartScreen>(*dm);
    Application().SetMainForm(window.get());
    window->Show();
    QDeadlineTimer deadline(60000);
    bench::Pump([&] { return !window->MDIChildren().empty() || deadline.hasExpired(); });
    TApplication::ProcessMessages();
    return !window->MDIChildren().empty();
  }
  // As the program ends: the window, then the data module (which tells the server it is gone).
  void End() {
    Application().SetMainForm(nullptr);
    window.reset();
    dm.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// A personal program folder with `accounts` accounts added to its tables, the server program
// linked into it as the installation places it, started once so that the personal user is known.
class Installation {
 public:
  Installation(const std::string& where, int accounts)
      : folder_(IncludeTrailingPathDelimiter(
            std::filesystem::absolute(where).lexically_normal().string())) {
    std::filesystem::remove_all(folder_);
    ForceDirectories(folder_);
    const Env env = Enter();
    if (test_support::MakeInstallation(folder_, true) != 0) {
      throw std::runtime_error("dorvik-setup could not make " + folder_);
    }
    if (accounts > 0) {
      bench::InsertRows(folder_ + "Data/Marl/", "StartUp" + std::to_string(accounts),
                        "insert into Accounts (AccountNo, AccountName, Address1, City, Region, "
                        "RecordState) values (:no, :name, 'High Street', :city, 'North', '')",
                        accounts, [accounts](marl::TMarlQuery& insert, int i) {
                          // Names out of key order, so that the sort has work to do.
                          const int n = static_cast<int>((i * 7919LL) % accounts);
                          insert.ParamByName("no").SetAsString("ACC" + std::to_string(i));
                          insert.ParamByName("name").SetAsString("Account " + std::to_string(n));
                          insert.ParamByName("city").SetAsString("City " + std::to_string(i % 97));
                        });
    }
    std::filesystem::create_hard_link(DORVIK_LOCAL_SERVER_PROGRAM, ServerPath());
    TRegIniFile settings;
    settings.WriteInteger("ConnectionSettings", "LocalPortNo", test_support::FreeLoopbackPort());
    settings.WriteString("StartupOptions", "ShowHelpfullHints", "0");
    Session first;
    StartServer();
    const bool started = first.Start();
    first.End();
    AwaitServerEnd();
    if (!started) throw std::runtime_error("the client did not start on " + folder_);
  }
  ~Installation() {
    StopServer();
    std::filesystem::remove_all(folder_);
  }

  // The client and the server find the folder and its settings through these.
  struct Env {
    test_support::ScopedEnv program_folder, settings;
  };
  Env Enter() const {
    return {{"DORVIK_PROGRAM_FOLDER", folder_}, {"DORVIK_SETTINGS", folder_ + "settings.ini"}};
  }

  // The server running from the folder before the client starts, as after an earlier session.
  void StartServer() {
    server_ = StartProgram(ServerPath(), {}, folder_);
    const int port = TRegIniFile().ReadInteger("ConnectionSettings", "LocalPortNo", 0);
    QDeadlineTimer deadline(30000);
    while (!Listens(port)) {
      if (deadline.hasExpired()) throw std::runtime_error("the local server did not start");
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  // The server ends itself once its client has gone.
  void AwaitServerEnd() {
    if (!server_.WaitFor(std::chrono::seconds(30)).has_value()) StopServer();
  }

 private:
  std::string ServerPath() const { return folder_ + "DorvikDbiLocalServer"; }
  static bool Listens(int port);
  void StopServer() {
    if (!IsProgramRunning(ServerPath(), true)) return;
    ::kill(server_.Pid(), SIGTERM);
    server_.Wait();
  }

  std::string folder_;
  ChildProcess server_;
};

bool Installation::Listens(int port) {
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  return probe.waitForConnected(1000);
}

std::map<int, std::unique_ptr<Installation>>& Installations() {
  static std::map<int, std::unique_ptr<Installation>> installations;
  return installations;
}

void BM_StartUp(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  // What the program does once before its data module, as main() does it.
  static const bool prepared = [] {
    InstallEngineScrambleSeeds();
    RegisterAllWindows();
    dmImages();
    Driver();
    return true;
  }();
  (void)prepared;
  auto& made = Installations()[accounts];
  if (!made) {
    made = std::make_unique<Installation>(
        BenchDir() + "startup-bench-" + std::to_string(accounts) + "/", accounts);
  }
  Installation& installation = *made;
  const Installation::Env env = installation.Enter();
  int listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    installation.StartServer();
    Session session;
    state.ResumeTiming();
    const bool started = session.Start();
    state.PauseTiming();
    listed = session.dm->cdsAccountList.Active() ? session.dm->cdsAccountList.RecordCount() : -1;
    session.End();
    installation.AwaitServerEnd();
    state.ResumeTiming();
    if (!started) {
      state.SkipWithError("the client did not start");
      break;
    }
  }
  // -1: the list of accounts was not read at start.
  state.counters["listed"] = listed;
}
BENCHMARK(BM_StartUp)
    ->Arg(0)
    ->Arg(kAccounts)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::KeepNewFilesPrivate();
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::Installations().clear(); }, &reporter,
      [&reporter] {
        std::printf("\nStart-up over 100,000 accounts against the same over none\n");
        reporter.PrintRatio("BM_StartUp/100000/iterations:1/repeats:3/real_time",
                            "BM_StartUp/0/iterations:1/repeats:3/real_time", "ms");
      });
}
