// A scratch program folder with a private settings file, the scripted UiDriver and a fixed
// clock for the start-up's tests; and a helper that keeps a window's picture.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/testing/program_folder_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {

// First command-line arguments and the central server address each leaves in
// ConnectionSettings\IPAddress (nullopt: none written).
struct ServerAddressArgumentCase {
  const char* argument;
  std::optional<std::string> stored;
};
inline const std::vector<ServerAddressArgumentCase>& ServerAddressArguments() {
  static const std::vector<ServerAddressArgumentCase> cases = {
      {"ip:192.0.2.7", "192.0.2.7"},
      {"/x IP:server:9000", "server:9000"},
      {"-Ip:Server.Example", "Server.Example"},
      {"first ip:a then IP:b", "a then IP:b"},
      {"IP:", ""},
      {"no address here", std::nullopt},
  };
  return cases;
}

class StartUpTest : public ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    if (FixedClock()) {
      clock_ =
          std::make_unique<ScopedClockOverride>(EncodeDateTime(2026, 3, 14, 10, 30, 0, 0), 1000000);
    }
    settings_path_ = Root() + "settings.ini";
    const char* old = std::getenv("DORVIK_SETTINGS");
    had_settings_ = old != nullptr;
    if (had_settings_) old_settings_ = old;
    ::setenv("DORVIK_SETTINGS", settings_path_.c_str(), 1);
    driver_ = std::make_unique<ScriptedUiDriver>();
    Application().ShowMainForm = false;
  }
  void TearDown() override {
    driver_.reset();
    clock_.reset();
    if (had_settings_) {
      ::setenv("DORVIK_SETTINGS", old_settings_.c_str(), 1);
    } else {
      ::unsetenv("DORVIK_SETTINGS");
    }
    ProgramFolderTest::TearDown();
  }

  // A value of the private settings file, nullopt when missing.
  std::optional<std::string> Setting(const std::string& section, const std::string& name) const {
    return SettingsStore::ForPath(settings_path_)->Read(section, name);
  }
  void SetSetting(const std::string& section, const std::string& name, const std::string& value) {
    SettingsStore::ForPath(settings_path_)->Write(section, name, value);
  }
  void Touch(const std::string& file_name) const {
    std::FILE* f = std::fopen((Root() + file_name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // The texts of the prompts the driver saw, in order.
  std::vector<std::string> PromptTexts() const {
    std::vector<std::string> texts;
    for (const auto& prompt : driver_->Prompts()) texts.push_back(prompt.text);
    return texts;
  }

  std::string settings_path_;
  std::unique_ptr<ScriptedUiDriver> driver_;
  // The clock shows 14 March 2026, 10:30, unless FixedClock() is false (the real clock).
  std::unique_ptr<ScopedClockOverride> clock_;
  virtual bool FixedClock() const { return true; }

 private:
  bool had_settings_ = false;
  std::string old_settings_;
};

// Saves the widget's picture as <DORVIK_TEST_TMP>/screens/<name>.png for a person to look at.
// Returns whether it was written.
inline bool SaveScreenshot(QWidget& widget, const std::string& name) {
  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path folder = std::filesystem::path(root != nullptr ? root : "/tmp") / "screens";
  std::filesystem::create_directories(folder);
  return widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()), "PNG");
}

// Saves the widget's picture as <DORVIK_ARTIFACT_DIR>/screens/<name>.png, a build artefact kept
// for a person to look at (the test folder's screens/ when the variable is not set).
inline bool SaveArtifactScreenshot(QWidget& widget, const std::string& name) {
  const char* artifacts = std::getenv("DORVIK_ARTIFACT_DIR");
  if (artifacts == nullptr) return SaveScreenshot(widget, name);
  std::filesystem::path folder = std::filesystem::path(artifacts) / "screens";
  std::filesystem::create_directories(folder);
  return widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()), "PNG");
}

}  // namespace dorvik
