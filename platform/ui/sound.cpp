/*
 * Plays one wave file at a time through a QSoundEffect created on first use; a new file replaces
 * the one playing.
 */
#include "platform/ui/sound.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace dorvik {

TSound::TSound() = default;

// Defined here because deleting effect_ needs the complete QSoundEffect type.
TSound::~TSound() = default;

bool TSound::Play(const std::string& path) {
  QFileInfo info(QString::fromStdString(path));
  // Returning before stop() leaves an earlier sound playing.
  if (!info.isFile()) return false;
  if (!effect_) effect_ = std::make_unique<QSoundEffect>();
  effect_->stop();
  effect_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  effect_->play();
  return true;
}

void TSound::Stop() {
  if (effect_) effect_->stop();
}

}  // namespace dorvik
