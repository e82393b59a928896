#include "alarm/notify_tone.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "platform/os/os_error.h"
#include "platform/os/paths.h"

namespace dorvik {

namespace {

// The file, little-endian throughout:
//
//   offset  size  value
//        0     4  "RIFF"
//        4     4  file size - 8
//        8     4  "WAVE"
//       12     4  "fmt "
//       16     4  16 (size of the format chunk)
//       20     2  1 (PCM)
//       22     2  channels
//       24     4  samples per second
//       28     4  bytes per second (rate * block align)
//       32     2  block align (channels * bytes per sample)
//       34     2  bits per sample
//       36     4  "data"
//       40     4  size of the samples in bytes
//       44        the samples, signed 16-bit
constexpr int kHeaderSize = 44;
constexpr int kChannels = 1;
constexpr int kSampleRate = 22050;
constexpr int kBitsPerSample = 16;
constexpr int kBlockAlign = kChannels * kBitsPerSample / 8;

// Two bell-like notes, a fifth apart (E6 then B6), each with a soft start and a ringing decay.
struct Note {
  double start_seconds;
  double frequency;
  double length_seconds;
};
constexpr Note kNotes[] = {{0.0, 1318.51, 0.30}, {0.16, 1975.53, 0.40}};
constexpr double kLengthSeconds = 0.58;
constexpr double kAttackSeconds = 0.004;
constexpr double kDecayPerSecond = 9.0;
constexpr double kVolume = 0.36;

void Put16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

double Sample(double t) {
  double sum = 0;
  for (const Note& note : kNotes) {
    double local = t - note.start_seconds;
    if (local < 0 || local > note.length_seconds) continue;
    double envelope = std::min(1.0, local / kAttackSeconds) * std::exp(-kDecayPerSecond * local);
    // The last few milliseconds fade to silence so the note ends without a click.
    double tail = note.length_seconds - local;
    if (tail < 0.02) envelope *= tail / 0.02;
    double phase = 2 * std::numbers::pi * note.frequency * local;
    // A quiet octave above gives the note its bell colour.
    sum += envelope * (std::sin(phase) + 0.25 * std::sin(2 * phase));
  }
  return sum * kVolume;
}

}  // namespace

std::vector<std::uint8_t> NotifyToneWav() {
  const int samples = static_cast<int>(kLengthSeconds * kSampleRate);
  const std::uint32_t data_size = static_cast<std::uint32_t>(samples * kBlockAlign);
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + data_size);
  PutTag(out, "RIFF");
  Put32(out, kHeaderSize - 8 + data_size);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, kChannels);
  Put32(out, kSampleRate);
  Put32(out, kSampleRate * kBlockAlign);
  Put16(out, kBlockAlign);
  Put16(out, kBitsPerSample);
  PutTag(out, "data");
  Put32(out, data_size);
  for (int i = 0; i < samples; ++i) {
    double value = std::clamp(Sample(static_cast<double>(i) / kSampleRate), -1.0, 1.0);
    Put16(out, static_cast<int>(std::lround(value * 32767)));
  }
  return out;
}

void WriteNotifyTone(const std::string& path) {
  const std::string folder = ExtractFilePath(path);
  if (!folder.empty() && !ForceDirectories(folder)) {
    throw EOSError("Cannot create the folder " + folder + ": " + std::strerror(errno));
  }
  const std::vector<std::uint8_t> wav = NotifyToneWav();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  out.close();
  if (!out) throw EOSError("Cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace dorvik
