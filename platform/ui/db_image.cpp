/*
 * Shows the picture bytes of a field and writes replacements back through the data link. Changes
 * made by keys, paste, file or program end in WriteBytes, which keeps the new bytes in pending_
 * until the update handler set in the constructor moves them into the field. In the other
 * direction a data change runs ShowField, which drops pending bytes and decodes the field's value
 * again.
 */
#include "platform/ui/db_image.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

#include "platform/db/stream.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"

namespace dorvik {

TDBImage::TDBImage(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  // The flag, not the bytes, tells whether something waits to be written: pending but empty bytes
  // are a removal and make the field null.
  link_.OnUpdateData = [this] {
    TField* field = Field();
    if (!has_pending_ || field == nullptr) return;
    if (pending_.isEmpty()) {
      field->Clear();
    } else {
      field->SetAsVariant(Variant::FromBytes(Variant::Bytes(pending_.begin(), pending_.end())));
    }
    has_pending_ = false;
  };
}

void TDBImage::SetReadOnly(bool value) {
  read_only_ = value;
  link_.SetReadOnly(value);
}

void TDBImage::ShowField() {
  // While an edit is being started the picture and the pending bytes must stay as they are.
  if (StartingEdit()) return;
  has_pending_ = false;
  picture_ = QImage();
  TField* field = Field();
  if (field != nullptr && !field->IsNull()) {
    Variant::Bytes bytes = field->AsVariant().AsBytes();
    picture_.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  }
  update();
}

// A refused edit returns before anything changes, so the old picture stays shown. Empty bytes mean
// no picture.
bool TDBImage::WriteBytes(const QByteArray& bytes) {
  if (read_only_ || !BeginUserEdit()) return false;
  pending_ = bytes;
  has_pending_ = true;
  picture_ = QImage();
  if (!bytes.isEmpty()) picture_.loadFromData(bytes);
  link_.Modified();
  link_.UpdateRecord();
  update();
  return true;
}

bool TDBImage::SetPicture(const QImage& picture) {
  if (picture.isNull()) return ClearPicture();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return WriteBytes(bytes);
}

void TDBImage::LoadFromFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw Exception("Cannot open file " + path);
  QByteArray bytes = file.readAll();
  // Decoding here only tests the file; the original bytes are what gets stored, so nothing is
  // re-encoded.
  if (QImage::fromData(bytes).isNull()) throw Exception(path + " is not a picture");
  WriteBytes(bytes);
}

bool TDBImage::ClearPicture() { return WriteBytes(QByteArray()); }

void TDBImage::CopyToClipboard() const {
  if (!picture_.isNull()) QGuiApplication::clipboard()->setImage(picture_);
}

bool TDBImage::PasteFromClipboard() {
  QImage image = QGuiApplication::clipboard()->image();
  if (image.isNull()) return false;
  return SetPicture(image);
}

void TDBImage::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QRect area = contentsRect();
  QSize size = picture_.size();
  // Without Stretch a picture that fits keeps its size, and a larger one shrinks in proportion
  // whatever Proportional says. For example, 400 by 200 in an area of 100 by 100 becomes 100 by
  // 50, and Center then draws it 25 below the top.
  if (Stretch || size.width() > area.width() || size.height() > area.height()) {
    size.scale(area.size(), Proportional || !Stretch ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
  }
  QPoint at = area.topLeft();
  if (Center) {
    at += QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
  }
  painter.drawImage(QRect(at, size), picture_);
}

void TDBImage::keyPressEvent(QKeyEvent* event) {
  RunGuarded([&] {
    if (event->matches(QKeySequence::Copy)) {
      CopyToClipboard();
    } else if (event->matches(QKeySequence::Paste)) {
      PasteFromClipboard();
    } else if (event->matches(QKeySequence::Cut)) {
      // Copying comes first because ClearPicture empties picture_. On a read-only control the
      // removal is refused, so a cut only copies.
      CopyToClipboard();
      ClearPicture();
    } else if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
      ClearPicture();
    } else {
      // Ignoring the event is what hands other keys to QFrame after the guarded block.
      event->ignore();
      return;
    }
    event->accept();
  });
  if (!event->isAccepted()) QFrame::keyPressEvent(event);
}

void TDBImage::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QFrame::mousePressEvent(event);
}

}  // namespace dorvik
