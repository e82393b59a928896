// TDBImage: shows the picture held in a BLOB field (PNG, JPEG, BMP, GIF, the
// bytes as stored), scaled down to fit (Stretch: scaled to fill, keeping its
// proportions when Proportional). The user copies it with Ctrl+C, replaces it
// with Ctrl+V (stored as PNG), cuts it with Ctrl+X and removes it with Delete.
#pragma once

#include <QFrame>
#include <QImage>
#include <string>

#include "platform/ui/db_controls.h"

namespace dorvik {

class TDBImage : public QFrame, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBImage(QWidget* parent = nullptr);

  bool Stretch = false;
  bool Proportional = true;
  bool Center = true;
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);

  // The picture shown (null when the field is null or holds no picture).
  const QImage& Picture() const { return picture_; }
  // Replaces the picture as the user would: the dataset goes into edit state
  // and the bytes are written. Returns false when the field cannot change.
  bool SetPicture(const QImage& picture);
  // Stores a picture file's bytes as they are. Raises Exception "Cannot open
  // file <path>" or "<path> is not a picture".
  void LoadFromFile(const std::string& path);
  bool ClearPicture();
  void CopyToClipboard() const;
  bool PasteFromClipboard();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  QSize sizeHint() const override { return {105, 105}; }

 private:
  void ShowField();
  bool WriteBytes(const QByteArray& bytes);
  QImage picture_;
  QByteArray pending_;
  bool has_pending_ = false;
  bool read_only_ = false;
};

}  // namespace dorvik
