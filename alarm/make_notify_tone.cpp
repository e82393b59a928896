// Build step: writes the reminder sound to the path given, e.g. build/bin/Sound/Notify.wav.

#include <exception>
#include <iostream>

#include "alarm/notify_tone.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT.wav\n";
    return 2;
  }
  try {
    dorvik::WriteNotifyTone(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
