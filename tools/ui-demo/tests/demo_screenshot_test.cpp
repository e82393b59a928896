// Renders the demo window offscreen to a PNG (kept as an artifact of the run)
// and checks that it shows what the demo is for: the contacts window with its
// labelled fields and grid, the status bar, the banner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCalendarWidget>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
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

// An artifact folder given by the environment is used as it stands. Otherwise the process id keeps
// runs apart: process 4242 with neither variable set writes to /tmp/ui-demo-4242.
std::filesystem::path ArtifactFolder() {
  if (const char* artifacts = std::getenv("DORVIK_ARTIFACT_DIR")) return artifacts;
  const char* root = std::getenv("DORVIK_TEST_TMP");
  return std::filesystem::path(root != nullptr ? root : "/tmp") /
         ("ui-demo-" + std::to_string(::getpid()));
}

TEST(DemoScreenshot, WindowRendersToANonBlankPng) {
  TfrmUiDemo window;
  window.Show();
  TApplication::ProcessMessages();
  Application().Idle();
  // Ticking by hand moves the banner on without waiting for real time; the search for lime pixels
  // below relies on its text being in view.
  for (int i = 0; i < 30; ++i) window.mqBanner->Timer().Tick();
  ASSERT_NE(window.dbgContacts, nullptr);
  ASSERT_EQ(window.dbgContacts->model()->rowCount(), 8);

  TfrmDemoContacts* contacts = window.Contacts();
  ASSERT_NE(contacts, nullptr);
  EXPECT_EQ(window.ActiveMDIChild(), contacts);
  // A second call must hand back the window already open, so the count of MDI children stays at
  // one.
  EXPECT_EQ(window.OpenContacts(), contacts) << "one contacts window";
  EXPECT_EQ(window.MDIChildren().size(), 1u);
  // Labelled fields.
  std::set<std::string> labels;
  // Only labels tied to an editor by a buddy count. The text keeps its ampersand, so the set also
  // pins the shortcut letters N, O, I, L and S, which must stay distinct.
  for (QLabel* label : contacts->findChildren<QLabel*>()) {
    if (label->buddy() != nullptr) labels.insert(label->text().toStdString());
  }
  EXPECT_EQ(labels, (std::set<std::string>{"&Name:", "C&ompany:", "C&ity:", "Ca&lls:", "&Since:"}));
  EXPECT_EQ(contacts->txtName->text(), "Anna Berg");
  // The status bar and the commands follow the dataset.
  EXPECT_EQ(window.stspnlState->Text(), "Browsing");
  EXPECT_EQ(window.stspnlCount->Text(), "8 contacts");
  EXPECT_FALSE(window.actSaveRecord->Enabled());
  // The grid is sized to its columns and the window to the grid.
  int columns = 0;
  for (int i = 0; i < window.dbgContacts->model()->columnCount(); ++i) {
    columns += window.dbgContacts->columnWidth(i);
  }
  EXPECT_GE(window.dbgContacts->sizeHint().width(), columns);
  // Qt wraps an MDI child in a QMdiSubWindow, so the outer size and position are read from the
  // parent, not from the form.
  auto* frame = qobject_cast<QMdiSubWindow*>(contacts->parentWidget());
  ASSERT_NE(frame, nullptr);
  EXPECT_GE(frame->width(), window.dbgContacts->sizeHint().width());
  EXPECT_LE(frame->geometry().right(), window.MdiArea()->viewport()->width())
      << "it fits the main window";

  std::filesystem::path folder = ArtifactFolder();
  std::filesystem::create_directories(folder);
  std::string path = (folder / "dorvik-ui-demo.png").string();
  QPixmap shot = window.grab();
  ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));

  // The file is read back from disk so that the checks below cover the saved PNG and not just the
  // pixmap in memory.
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), window.size());
  std::set<QRgb> colours;
  bool lime = false;
  int red_text = 0;
  // Every second pixel in both directions is sampled, about a quarter of the image.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      QRgb pixel = image.pixel(x, y);
      colours.insert(pixel);
      // Near-pure green passes, such as (0, 255, 0); a softer (50, 205, 50) does not.
      lime = lime || (qRed(pixel) < 40 && qGreen(pixel) > 220 && qBlue(pixel) < 40);
      // Each match adds one. Pale blended edges such as (255, 128, 128) are left out, and the
      // check below needs at least six matches.
      red_text += qRed(pixel) > 150 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
    }
  }
  EXPECT_GT(colours.size(), 20u) << "a blank window has only a few colours";
  EXPECT_TRUE(lime) << "the banner's text is drawn";
  EXPECT_GT(red_text, 5) << "the in-active contacts' rows are drawn red";
}

TEST(DemoScreenshot, DateCommandGoesThroughTheDateDialog) {
  ScriptedUiDriver driver;
  TfrmUiDemo window;
  // The handler has to be in place before the command runs, because it acts while the modal dialog
  // is open. It finds the controls by object name, so renaming them breaks this test.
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

TEST(DemoScreenshot, RecordCommandsWorkOnTheContacts) {
  ScriptedUiDriver driver;
  TfrmUiDemo window;
  window.Show();
  window.actNewRecord->trigger();
  EXPECT_EQ(window.cdsContacts.State(), dsInsert);
  EXPECT_EQ(window.stspnlState->Text(), "Insert Mode");
  // The status text is checked straight after the command, but Enabled is read only after an idle
  // pass.
  Application().Idle();
  EXPECT_TRUE(window.actSaveRecord->Enabled());
  window.Contacts()->txtName->setText("Ida Lowe");
  // Text set from code is not typing, so the link is told by hand that the field changed before
  // the save.
  window.Contacts()->txtName->DataLink().Modified();
  window.actSaveRecord->trigger();
  EXPECT_EQ(window.cdsContacts.RecordCount(), 9);
  EXPECT_EQ(window.stspnlCount->Text(), "9 contacts");
  // The answer is queued first because the delete asks for confirmation. The count goes 8, 9, 8,
  // and the single prompt shows that adding and saving asked nothing.
  driver.AnswerMessage(mrYes);
  window.actDeleteRecord->trigger();
  EXPECT_EQ(window.cdsContacts.RecordCount(), 8);
  ASSERT_EQ(driver.Prompts().size(), 1u);
  EXPECT_EQ(driver.Prompts()[0].text, "Are you sure you want to delete this record ?");
}

}  // namespace
}  // namespace dorvik
