// Sound playback for the tray programs (the notification wave file).
#pragma once

#include <memory>
#include <string>

class QSoundEffect;

namespace dorvik {

class TSound {
 public:
  TSound();
  ~TSound();
  TSound(const TSound&) = delete;
  TSound& operator=(const TSound&) = delete;

  // Starts playing a wave file and returns at once. Returns false (nothing
  // plays) when the file does not exist; a missing audio device is silent.
  bool Play(const std::string& path);
  void Stop();

 private:
  std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace dorvik
