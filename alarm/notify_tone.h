#pragma once
// The reminder sound every program folder carries as Sound/Notify.wav: a short two-note chime
// of our own, made here rather than shipped as a recording. The build writes it into build/bin,
// and dorvik-setup into each folder it makes.

#include <cstdint>
#include <string>
#include <vector>

namespace dorvik {

// The chime as the bytes of a WAV file: RIFF/WAVE, PCM, 16-bit mono, 22,050 Hz, about half a
// second. The same bytes every time.
std::vector<std::uint8_t> NotifyToneWav();

// Writes NotifyToneWav() to `path`, making its folder when missing. Raises EOSError naming the
// file and the reason when it cannot be written.
void WriteNotifyTone(const std::string& path);

}  // namespace dorvik
