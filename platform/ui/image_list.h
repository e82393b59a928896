// An image list: pictures of one size, used by index from actions, menus,
// tool buttons and tree or list views.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <vector>

namespace dorvik {

class TImageList {
 public:
  TImageList(int width, int height) : width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // Adds a picture, scaled to the list's size; returns its index.
  int Add(const QPixmap& picture);
  // The picture at `index`, or a null pixmap when out of range.
  QPixmap Image(int index) const;
  QIcon Icon(int index) const { return QIcon(Image(index)); }

 private:
  int width_;
  int height_;
  std::vector<QPixmap> images_;
};

}  // namespace dorvik
