// Renders the reminder window and the alarm window offscreen to PNG files (in the tests' scratch
// folder, alarm-screens/) and checks that they show what a user would see: the yellow time,
// the texts, and the bell images of both states.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <set>
#include <string>

#include "alarm/alarm_icons.h"
#include "alarm/tests/alarm_fixture.h"

namespace dorvik::alarm_test {
namespace {

// This folder lies outside the fixture's own folder, so the pictures are still there after
// TearDown. A new run replaces files of the same name.
std::string ScreenFolder() {
  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path folder =
      std::filesystem::path(root != nullptr ? root : "/tmp") / "alarm-screens";
  std::filesystem::create_directories(folder);
  return folder.string() + "/";
}

// Returns the picture as read back from disk, so the checks cover the written file too. A failed
// save is reported but does not stop the test; callers check for a null image before they look at
// pixels.
QImage SaveAndLoad(const QPixmap& shot, const std::string& name) {
  const std::string path = ScreenFolder() + name;
  EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
  return QImage(QString::fromStdString(path));
}

// Pixels of a colour close to `colour`.
int CountNear(const QImage& image, QColor colour) {
  // Each channel may differ by at most 23. For the gold 0xf0, 0xb0, 0x20 that accepts red from
  // 217, green 153 to 199 and blue 9 to 55, so pixels blended at the edges of a shape mostly drop
  // out.
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - colour.red()) < 24 &&
          std::abs(pixel.green() - colour.green()) < 24 &&
          std::abs(pixel.blue() - colour.blue()) < 24) {
        ++count;
      }
    }
  }
  return count;
}

// At 09:50 the row is inside its span of 09:45 to 10:00, so one check opens the window.
TEST_F(AlarmTest, ReminderWindowRendersToAPng) {
  AddReminder({"ALICE38053.4", TestDay(), At(10, 0), At(9, 45), true,
               "Quarterly review with Northwind",
               "Bring the Q1 figures and the new price list.\nRoom 4, second floor.", "ALICE"});
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  QImage image;
  // The picture has to be taken in the handler, while the window is up; the check returns only
  // after it has closed.
  OnReminder([&](TfrmDiaryReminder& window) {
    image = SaveAndLoad(window.grab(), "frmDiaryReminder.png");
    window.cmdClose->click();
  });
  alerter->cmdCheckNowClick();
  // If no reminder came up, the handler never ran and the image is still null. Stop here rather
  // than count pixels of nothing.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(358, 260));
  EXPECT_GT(CountNear(image, QColor(0xff, 0xff, 0x00)), 500) << "the time's yellow box";
  // Looks at every second pixel both ways, 179 by 130 of the 358 by 260. Flat areas alone give few
  // colours, while smoothed text adds many shades in between.
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u) << "texts are drawn";
}

TEST_F(AlarmTest, AlarmWindowAndItsImagesRenderToPngs) {
  auto alerter = StartAlerter();
  // The window starts hidden, so it is opened for the picture and hidden again with OK.
  alerter->Open1Click();
  QImage window = SaveAndLoad(alerter->grab(), "frmDiaryAlerter.png");
  alerter->cmdOKClick();
  ASSERT_FALSE(window.isNull());
  // Lower bounds only, unlike the exact size asked of the reminder window.
  EXPECT_GE(window.width(), 266);
  EXPECT_GE(window.height(), 85);

  QImage on = SaveAndLoad(ZozaRerirIcon().pixmap(64, 64), "ZozaRerir.png");
  QImage off = SaveAndLoad(ZozaRerirOffIcon().pixmap(64, 64), "ZozaRerirOff.png");
  // The same gold is counted in both pictures: plenty in the first and none in the second, so the
  // two states cannot be mistaken for each other.
  EXPECT_GT(CountNear(on, QColor(0xf0, 0xb0, 0x20)), 100) << "a golden bell";
  EXPECT_EQ(CountNear(off, QColor(0xf0, 0xb0, 0x20)), 0) << "greyed";
  EXPECT_GT(CountNear(off, QColor(0xc6, 0x28, 0x28)), 50) << "struck through in red";
  // Checks only that a picture exists at these sizes, not how it looks.
  for (int size : {16, 22, 32}) {
    EXPECT_FALSE(ZozaRerirIcon().pixmap(size, size).isNull());
  }
}

}  // namespace
}  // namespace dorvik::alarm_test
