// Renders the synthesised sounds to WAV files for listening and for level
// checks (e.g. `sox dice.wav -n stat`), and times the synthesis, which runs
// at every start-up.
//
//   bench_sound_preview [OUT_DIR]     (default: the current folder)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/synth.h"

namespace {

void put16(std::ofstream& f, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  f.write(b, 2);
}
void put32(std::ofstream& f, uint32_t v) {
  put16(f, static_cast<uint16_t>(v & 0xffff));
  put16(f, static_cast<uint16_t>(v >> 16));
}

bool write_wav(const std::string& path, const eng::SoundData& d, int repeats) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  const uint32_t bytes = static_cast<uint32_t>(d.samples.size() * 2 * repeats);
  f.write("RIFF", 4);
  put32(f, 36 + bytes);
  f.write("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, 1);  // mono
  put32(f, eng::SoundData::kRate);
  put32(f, eng::SoundData::kRate * 2);
  put16(f, 2);
  put16(f, 16);
  f.write("data", 4);
  put32(f, bytes);
  for (int r = 0; r < repeats; ++r)
    for (int16_t s : d.samples) put16(f, static_cast<uint16_t>(s));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  using Fn = eng::SoundData (*)();
  const std::vector<std::pair<const char*, Fn>> sounds = {
      {"dice", synth::dice_rattle},     {"jump", synth::step_hop},      {"safe", synth::safe_chime},
      {"win", synth::fanfare},          {"die", synth::capture_fall},   {"click", synth::click},
      {"start_game", synth::start_flourish}, {"music", synth::music_loop}};
  double total_ms = 0;
  for (auto& [name, fn] : sounds) {
    auto t0 = std::chrono::steady_clock::now();
    eng::SoundData d = fn();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    total_ms += ms;
    const std::string path = dir + "/" + name + ".wav";
    if (!write_wav(path, d, 1)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%-11s %7.3f s  %7.2f ms\n", name, d.samples.size() / double(eng::SoundData::kRate), ms);
    // The music twice in a row, to listen to the seam.
    if (std::string(name) == "music") write_wav(dir + "/music_twice.wav", d, 2);
  }
  std::printf("synthesis total: %.2f ms\n", total_ms);
  return 0;
}
