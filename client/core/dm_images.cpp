#include "client/core/dm_images.h"

#include <QPainter>
#include <QPixmap>

namespace dorvik {

namespace {

// Plain generated glyphs: a rounded tile in a colour of its own per index,
// so that neighbouring pictures of a list are told apart at a glance.
void Fill(TImageList& list, int count, int hue_offset) {
  for (int i = 0; i < count; ++i) {
    QPixmap picture(list.Width(), list.Height());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = QColor::fromHsv((hue_offset + i * 360 / (count + 1)) % 360, 160, 210);
    painter.setBrush(colour);
    painter.setPen(colour.darker(150));
    int margin = list.Width() / 8;
    painter.drawRoundedRect(picture.rect().adjusted(margin, margin, -margin - 1, -margin - 1), 3,
                            3);
    painter.end();
    list.Add(picture);
  }
}

}  // namespace

TdmImages::TdmImages(QObject* owner) : QObject(owner) {
  setObjectName(QStringLiteral("dmImages"));
  Fill(LargeMainScreens, 13, 0);
  Fill(SmallImages, 12, 30);
  Fill(LargeBusinessActivity, 4, 60);
  Fill(LargeSales, 2, 90);
  Fill(LargeCallTaker, 5, 120);
  Fill(LargeContacts, 1, 150);
  Fill(ImageList1, 15, 180);
  Fill(MailMerge, 2, 210);
  Fill(StatusBarImages, 3, 240);
}

TdmImages& dmImages() {
  static TdmImages* images = new TdmImages(nullptr);
  return *images;
}

}  // namespace dorvik
