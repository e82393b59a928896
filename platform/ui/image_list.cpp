/*
 * Keeps pictures brought to one common size; entries are appended and not removed here, so an
 * index returned by Add stays valid.
 */
#include "platform/ui/image_list.h"

namespace dorvik {

int TImageList::Add(const QPixmap& picture) {
  if (picture.width() == width_ && picture.height() == height_) {
    images_.push_back(picture);
  } else {
    // A 32x16 picture added to a 16x16 list is squashed to fit.
    images_.push_back(
        picture.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  return Count() - 1;
}

QPixmap TImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return QPixmap();
  return images_[static_cast<size_t>(index)];
}

}  // namespace dorvik
