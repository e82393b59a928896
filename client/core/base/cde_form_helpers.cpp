/*
 * Places dialogs, fetches their theme pictures, builds their simple layouts and converts their
 * dates. The two centring functions share one method: take the frame's rectangle, move its centre,
 * then move the form to the new top left corner. ThemePicture prepares Qt's icon theme on its
 * first call, and later calls reuse that setting.
 */
#include "client/core/base/cde_form_helpers.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include "platform/ui/application.h"
#include "platform/ui/icons.h"

namespace dorvik {

void CentreOnDesktop(TForm& form) {
  QScreen* screen = form.screen() != nullptr ? form.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = form.frameGeometry();
  // On a free area of 1920 by 1080 at the origin, a frame of 400 by 300 lands at 760, 390.
  frame.moveCenter(screen->availableGeometry().center());
  form.move(frame.topLeft());
}

void CentreOnMainForm(TForm& form) {
  TApplication* app = ApplicationOrNull();
  TForm* main = app != nullptr ? app->MainForm() : nullptr;
  // A hidden main form has no useful place on the screen, so it counts as none.
  if (main == nullptr || main == &form || !main->isVisible()) {
    CentreOnDesktop(form);
    return;
  }
  QRect frame = form.frameGeometry();
  frame.moveCenter(main->frameGeometry().center());
  form.move(frame.topLeft());
}

QPixmap ThemePicture(const char* theme_name, int size) {
  // The initialiser of a static runs once per process, here before the first icon is looked up.
  static const bool theme_ready = [] {
    // Without a desktop session Qt knows no theme and searches only its resources: look where
    // the desktop keeps its icon themes, as a session would.
    QStringList paths = QIcon::themeSearchPaths();
    QString data_dirs = qEnvironmentVariable("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (const QString& dir : data_dirs.split(':', Qt::SkipEmptyParts)) {
      if (!paths.contains(dir + "/icons")) paths << dir + "/icons";
    }
    QIcon::setThemeSearchPaths(paths);
    // hicolor is only the common fallback theme, so it is treated like no theme at all; a theme
    // set by the session is kept.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
      QIcon::setThemeName("Adwaita");
    }
    return true;
  }();
  (void)theme_ready;
  QPixmap picture = ThemeIcon(theme_name).pixmap(size, size);
  // QIcon does not enlarge a bitmap: a 32 pixel icon asked for at 48 comes back as 32 and is
  // scaled up here.
  if (!picture.isNull() && picture.width() < size) {
    picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return picture;
}

QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* button : buttons) row->addWidget(button);
  return row;
}

QGridLayout* LabelledRows(std::initializer_list<std::pair<QLabel*, QWidget*>> rows) {
  auto* grid = new QGridLayout;
  int row = 0;
  for (const auto& [label, control] : rows) {
    // With a buddy, the label's mnemonic key moves the focus to the control.
    label->setBuddy(control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  return grid;
}

QDate ToQDate(TDateTime value) {
  int year = 0, month = 0, day = 0;
  // Only the calendar day is taken; the time of day is dropped.
  DecodeDate(value, year, month, day);
  return QDate(year, month, day);
}

TDateTime FromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

}  // namespace dorvik
