// Renders the demo window offscreen to a PNG and checks that it shows
// something: many colours, the banner's lime and the grid's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCalendarWidget>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/ui/application.h"
#include "platform/ui/scripted_ui_driver.h"
#include "tools/ui-demo/frm_ui_demo.h"

namespace dorvik {
namespace {

TEST(DemoScreenshot, WindowRendersToANonBlankPng) {
  TfrmUiDemo window;
  window.Show();
  TApplication::ProcessMessages();
  for (int i = 0; i < 30; ++i) window.mqBanner->Timer().Tick();
  ASSERT_EQ(window.dbgContacts->model()->rowCount(), 8);

  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path folder = std::filesystem::path(root != nullptr ? root : "/tmp") /
                                 ("ui-demo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string path = (folder / "dorvik-ui-demo.png").string();
  QPixmap shot = window.grab();
  ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));

  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), window.size());
  std::set<QRgb> colours;
  bool lime = false;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      QRgb pixel = image.pixel(x, y);
      colours.insert(pixel);
      lime = lime || (qRed(pixel) < 40 && qGreen(pixel) > 220 && qBlue(pixel) < 40);
    }
  }
  EXPECT_GT(colours.size(), 20u) << "a blank window has only a few colours";
  EXPECT_TRUE(lime) << "the banner's text is drawn";
}

TEST(DemoScreenshot, DateCommandGoesThroughTheDateDialog) {
  ScriptedUiDriver driver;
  TfrmUiDemo window;
  driver.OnModal([](TForm& form) {
    auto* calendar = form.FindComponent<QCalendarWidget>("POCalendar");
    calendar->setSelectedDate(QDate(2026, 7, 1));
    form.FindComponent<QPushButton>("cmdOk")->click();
  });
  window.actPickDate->Execute();
  EXPECT_EQ(window.lblDate->text(), "Date chosen: Wednesday 1 July 2026");
  ASSERT_EQ(driver.Prompts().size(), 1u);
  EXPECT_EQ(driver.Prompts()[0].caption, "Date Selection Dialog");
}

}  // namespace
}  // namespace dorvik
