/*
 * Builds the program's indexed picture lists once, from the desktop icon theme or from drawn
 * tiles. The constructor first makes themes findable, then settles the theme names, and only then
 * fills the lists. That order matters because Fill turns each name into a pixmap at once, so a
 * later theme change does not reach the lists. Windows pick pictures by position, which ties the
 * order of names here to the enums in the header.
 */
#include "client/core/base/dm_images.h"

#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <initializer_list>

namespace dorvik {

namespace {

// A plain tile in a colour of its own, for a name the icon theme does not have.
QPixmap Tile(int size, int hue) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The hue wraps at 360: with Fill's step of 47 the eighth name gets 329 and the ninth 376, which
  // becomes 16.
  QColor colour = QColor::fromHsv(hue % 360, 150, 215);
  painter.setBrush(colour);
  painter.setPen(colour.darker(150));
  int margin = size / 8;
  // The extra pixel off the right and bottom leaves room for the pen, which Qt draws beyond a
  // rectangle's far edges. A 16 pixel tile has a margin of 2.
  painter.drawRoundedRect(picture.rect().adjusted(margin, margin, -margin - 1, -margin - 1), 3, 3);
  return picture;
}

// Adds one picture per theme name, in order.
void Fill(TImageList& list, std::initializer_list<const char*> names) {
  int hue = 0;
  for (const char* name : names) {
    QIcon icon = QIcon::fromTheme(QString::fromUtf8(name));
    QPixmap picture = icon.isNull() ? QPixmap() : icon.pixmap(list.Width(), list.Height());
    // Covers both a name without an icon and an icon that yields no pixmap, so a name cannot drop
    // out and shift the indexes after it.
    if (picture.isNull()) picture = Tile(list.Width(), hue);
    list.Add(picture);
    // Advances for found names too, so a tile's colour depends on its position alone.
    hue += 47;
  }
}

// Where icon themes live by the XDG rules. Platforms without a desktop theme of their own (the
// offscreen one, bare X servers) give Qt no search path at all.
void AddThemeSearchPaths() {
  QStringList paths = QIcon::themeSearchPaths();
  QString data_dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (data_dirs.isEmpty()) data_dirs = QStringLiteral("/usr/local/share:/usr/share");
  QStringList wanted;
  QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
  if (data_home.isEmpty()) data_home = QDir::homePath() + QStringLiteral("/.local/share");
  wanted << data_home + QStringLiteral("/icons");
  for (const QString& dir : data_dirs.split(':', Qt::SkipEmptyParts)) {
    wanted << dir + QStringLiteral("/icons");
  }
  bool changed = false;
  for (const QString& path : wanted) {
    // `paths` grows inside the loop, so a directory listed twice in XDG_DATA_DIRS is still added
    // once. New paths go after those Qt already had.
    if (!paths.contains(path) && QDir(path).exists()) {
      paths << path;
      changed = true;
    }
  }
  if (changed) QIcon::setThemeSearchPaths(paths);
}

}  // namespace

TdmImages::TdmImages(QObject* owner) : QObject(owner) {
  setObjectName(QStringLiteral("dmImages"));
  AddThemeSearchPaths();
  // hicolor is the bare fallback theme of the icon theme standard, so it counts as having no
  // theme.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  }
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  // Position is the index: "contact-new" is second and so answers to kLargeContacts, which is 1. A
  // new name belongs at the end, with its enum value.
  Fill(LargeMainScreens,
       {"x-office-address-book", "contact-new", "x-office-calendar", "task-due", "mail-unread",
        "document-open-recent", "folder-documents", "applications-engineering",
        "x-office-spreadsheet", "x-office-presentation", "document-print-preview",
        "mail-message-new", "x-office-spreadsheet-template"});
  Fill(SmallImages, {"document-new", "edit-undo", "edit-delete", "document-save", "window-close",
                     "system-search", "document-print-preview", "view-refresh", "document-print",
                     "application-exit", "preferences-system", "help-about"});
  Fill(LargeBusinessActivity,
       {"mark-location", "system-users", "accessories-calculator", "call-start"});
  Fill(LargeSales, {"starred", "user-available"});
  Fill(LargeCallTaker,
       {"call-start", "call-stop", "mail-send", "appointment-new", "task-past-due"});
  Fill(LargeContacts, {"avatar-default"});
  Fill(ImageList1, {"go-first", "go-previous", "go-next", "go-last", "list-add", "list-remove",
                    "document-properties", "document-save", "edit-undo", "view-refresh",
                    "edit-find", "document-open", "edit-copy", "edit-clear", "dialog-information"});
  Fill(MailMerge, {"mail-message-new", "x-office-document"});
  Fill(StatusBarImages, {"network-offline", "network-transmit-receive", "mail-unread"});
}

TdmImages& dmImages() {
  // Nothing destroys the object at exit, so its pixmaps are not torn down after the QApplication
  // has gone.
  static TdmImages* images = new TdmImages(nullptr);
  return *images;
}

}  // namespace dorvik
