#include "audio/synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace synth {
namespace {

constexpr double kRate = eng::SoundData::kRate;
constexpr double kPi = 3.14159265358979323846;

// Peak levels after normalisation (full scale = 1).
constexpr float kEffectPeak = 0.5f;
constexpr float kSoftPeak = 0.3f;
constexpr float kMusicPeak = 0.2f;

// A sine table with linear interpolation: the music alone needs tens of
// millions of sine values, and std::sin is the bulk of the start-up cost.
class SineTable {
 public:
  SineTable() {
    for (int i = 0; i <= kSize; ++i) v_[i] = static_cast<float>(std::sin(2 * kPi * i / kSize));
  }
  // `cycles` is a phase in turns; only its fractional part matters.
  float operator()(double cycles) const {
    double f = (cycles - std::floor(cycles)) * kSize;
    int i = static_cast<int>(f);
    float frac = static_cast<float>(f - i);
    return v_[i] + (v_[i + 1] - v_[i]) * frac;
  }

 private:
  static constexpr int kSize = 4096;
  std::array<float, kSize + 1> v_{};
};

const SineTable& sine() {
  static const SineTable t;
  return t;
}

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12); }

// Deterministic noise: the same sound every start.
class Noise {
 public:
  explicit Noise(uint32_t seed) : s_(seed ? seed : 1) {}
  float next() {  // [-1, 1)
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return static_cast<float>(s_ / 2147483648.0 - 1.0);
  }
  double unit() { return (next() + 1.0) / 2; }  // [0, 1)

 private:
  uint32_t s_;
};

// Smooth attack and release keep every note free of clicks; `tau` adds an
// exponential decay (0: sustained).
struct Env {
  double attack = 0.005;
  double tau = 0;
  double release = 0.02;
};

double smoothstep(double x) { return x <= 0 ? 0 : x >= 1 ? 1 : x * x * (3 - 2 * x); }

// One partial of a tone: frequency ratio, amplitude and its own decay
// (seconds, 0: none), so bells and plucks lose their brightness first.
struct Partial {
  double ratio;
  double amp;
  double tau;
};

struct Note {
  double start;
  double length;
  double freq;
  double glide_to = 0;  // exponential glide to this frequency over the note
  double gain = 1;
  Env env;
  double vib_rate = 0;   // Hz
  double vib_semis = 0;  // depth in semitones
};

enum class Pass { Band, High };
struct Filter {
  Pass pass;
  double freq;
  double q;
};

// One partial as a rotating phasor, with its own decay.
struct Voice {
  double amp, step, ratio, c, s, cw, sw;
};

// Adds N steady partials. The fixed count keeps every phasor in registers,
// and the chains run side by side; this is the bulk of the start-up cost.
template <size_t N>
void rotate(const Voice* in, std::vector<float>& out) {
  std::array<Voice, N> vs{};
  std::copy_n(in, N, vs.begin());
  for (size_t j = 0; j < out.size(); ++j) {
    double sum = 0;
    for (Voice& v : vs) {
      sum += v.amp * v.s;
      const double c2 = v.c * v.cw - v.s * v.sw;
      v.s = v.c * v.sw + v.s * v.cw;
      v.c = c2;
      v.amp *= v.step;
    }
    out[j] += static_cast<float>(sum);
    if ((j & 1023) == 1023)  // keep the phasors on the unit circle
      for (Voice& v : vs) {
        const double norm = 1 / std::sqrt(v.c * v.c + v.s * v.s);
        v.c *= norm, v.s *= norm;
      }
  }
}

// A mono float buffer. A looping track wraps everything that runs past its
// end back onto its start, so the last sample leads into the first exactly.
class Track {
 public:
  Track(double secs, bool loop) : buf_(samples_for(secs), 0.0f), loop_(loop) {}

  void tone(const Note& n, std::initializer_list<Partial> partials) {
    // The music repeats the same chords and beats; each distinct note is
    // rendered once.
    std::vector<double> key = {n.length, n.freq,      n.glide_to, n.gain,     n.env.attack,
                               n.env.tau, n.env.release, n.vib_rate, n.vib_semis};
    for (const Partial& p : partials) key.insert(key.end(), {p.ratio, p.amp, p.tau});
    auto hit = rendered_.find(key);
    if (hit == rendered_.end()) hit = rendered_.emplace(std::move(key), render(n, partials)).first;
    mix(std::lround(n.start * kRate), hit->second);
  }

 private:
  static std::vector<float> render(const Note& n, std::initializer_list<Partial> partials) {
    const long count = std::lround(n.length * kRate);
    std::vector<float> out(static_cast<size_t>(count), 0.0f);
    const double top = std::max(n.freq, n.glide_to);
    const bool steady = n.glide_to <= 0 && n.vib_semis == 0;
    std::vector<double> phase;  // turns of the fundamental, for glides and vibrato
    if (!steady) {
      phase.resize(out.size());
      const double glide = n.glide_to > 0 ? std::log(n.glide_to / n.freq) : 0;
      double ph = 0;
      for (long j = 0; j < count; ++j) {
        const double t = j / kRate;
        double f = n.freq;
        if (glide != 0) f *= std::exp(glide * t / n.length);
        if (n.vib_semis != 0) f *= std::exp2(n.vib_semis / 12 * sine()(n.vib_rate * t));
        phase[static_cast<size_t>(j)] = ph;
        ph += f / kRate;
      }
    }
    std::vector<Voice> vs;
    for (const Partial& p : partials) {
      if (top * p.ratio >= 0.45 * kRate) continue;  // no aliasing above Nyquist
      const double w = 2 * kPi * n.freq * p.ratio / kRate;
      vs.push_back({p.amp, p.tau > 0 ? std::exp(-1 / (p.tau * kRate)) : 1.0, p.ratio, 1, 0, std::cos(w), std::sin(w)});
    }
    if (steady) {
      for (size_t i = 0; i < vs.size(); i += 4) {
        switch (std::min<size_t>(4, vs.size() - i)) {
          case 1: rotate<1>(&vs[i], out); break;
          case 2: rotate<2>(&vs[i], out); break;
          case 3: rotate<3>(&vs[i], out); break;
          default: rotate<4>(&vs[i], out); break;
        }
      }
    } else {
      for (long j = 0; j < count; ++j) {
        double sum = 0;
        for (Voice& v : vs) {
          sum += v.amp * sine()(phase[static_cast<size_t>(j)] * v.ratio);
          v.amp *= v.step;
        }
        out[static_cast<size_t>(j)] = static_cast<float>(sum);
      }
    }
    apply_env(out, n.env, n.gain);
    return out;
  }

 public:

  // Filtered white noise (a state-variable filter in its trapezoidal form,
  // stable at any cut-off).
  void noise(double start, double length, double gain, const Env& env, const Filter& flt, Noise& rng) {
    const long first = std::lround(start * kRate);
    const long count = std::lround(length * kRate);
    const double g = std::tan(kPi * std::min(flt.freq, 0.45 * kRate) / kRate);
    const double k = 1 / flt.q;
    const double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
    double ic1 = 0, ic2 = 0;
    std::vector<float> out(static_cast<size_t>(count), 0.0f);
    for (long j = 0; j < count; ++j) {
      const double v0 = rng.next();
      const double v3 = v0 - ic2;
      const double v1 = a1 * ic1 + a2 * v3;
      const double v2 = ic2 + a2 * ic1 + a3 * v3;
      ic1 = 2 * v1 - ic1;
      ic2 = 2 * v2 - ic2;
      out[static_cast<size_t>(j)] = static_cast<float>(flt.pass == Pass::Band ? v1 : v0 - k * v1 - v2);
    }
    apply_env(out, env, gain);
    mix(first, out);
  }

  // Scales the buffer to `peak` and converts it to 16-bit samples.
  eng::SoundData finish(float peak) const {
    float top = 0;
    for (float v : buf_) top = std::max(top, std::abs(v));
    const double scale = top > 0 ? peak * 32767.0 / top : 0;
    eng::SoundData d;
    d.samples.reserve(buf_.size());
    for (float v : buf_) d.samples.push_back(static_cast<int16_t>(std::lround(v * scale)));
    return d;
  }

 private:
  // Gain, exponential decay and the click-free edges.
  static void apply_env(std::vector<float>& out, const Env& e, double gain) {
    const size_t n = out.size();
    const double len = n / kRate;
    const double step = e.tau > 0 ? std::exp(-1 / (e.tau * kRate)) : 1.0;
    double g = gain;
    for (size_t j = 0; j < n; ++j) {
      out[j] = static_cast<float>(out[j] * g);
      g *= step;
    }
    const size_t a = std::min(n, static_cast<size_t>(std::ceil(e.attack * kRate)));
    for (size_t j = 0; j < a; ++j) out[j] = static_cast<float>(out[j] * smoothstep(j / kRate / e.attack));
    const size_t r = std::min(n, static_cast<size_t>(std::ceil(e.release * kRate)));
    for (size_t j = n - r; j < n; ++j) out[j] = static_cast<float>(out[j] * smoothstep((len - j / kRate) / e.release));
  }

  void mix(long first, const std::vector<float>& out) {
    const long n = static_cast<long>(buf_.size());
    long i = first;
    if (loop_) i = ((i % n) + n) % n;
    for (float v : out) {
      if (i >= n) {
        if (!loop_) return;
        i -= n;
      }
      if (i >= 0) buf_[static_cast<size_t>(i)] += v;
      ++i;
    }
  }

  std::vector<float> buf_;
  bool loop_;
  std::map<std::vector<double>, std::vector<float>> rendered_;
};

// Timbres.
const std::initializer_list<Partial> kBell = {
    {1, 1, 0.30}, {2, 0.5, 0.15}, {3.01, 0.25, 0.08}, {4.17, 0.15, 0.05}, {5.43, 0.08, 0.03}};
const std::initializer_list<Partial> kPluck = {{1, 1, 0}, {2, 0.35, 0.15}, {3, 0.12, 0.08}};
const std::initializer_list<Partial> kBrass = {{1, 1, 0},       {2, 0.6, 0.5},   {3, 0.4, 0.35},
                                               {4, 0.25, 0.25}, {5, 0.15, 0.2}, {6, 0.08, 0.15}};

}  // namespace

size_t samples_for(double s) { return static_cast<size_t>(std::lround(s * eng::SoundData::kRate)); }

eng::SoundData dice_rattle() {
  // The die knocks on the board, each bounce sooner and softer than the last.
  Track tr(seconds::kDice, false);
  Noise rng(7);
  double t = 0, gap = 0.072, amp = 1;
  for (int hit = 0; hit < 9; ++hit) {
    const double centre = 2200 + 1000 * rng.unit();
    tr.noise(t, 0.04, amp, {0.0006, 0.012, 0.008}, {Pass::Band, centre, 2.5}, rng);
    tr.tone({t, 0.035, 1500 + 900 * rng.unit(), 0, 0.35 * amp, {0.0005, 0.01, 0.008}},
            {{1, 1, 0}, {2.3, 0.4, 0.004}});
    tr.tone({t, 0.05, 260 + 60 * rng.unit(), 0, 0.3 * amp, {0.001, 0.02, 0.012}}, {{1, 1, 0}});
    t += gap;
    gap *= 0.86;
    amp *= 0.86;
  }
  return tr.finish(kEffectPeak);
}

eng::SoundData step_hop() {
  // Short enough to end well before the next 0.35 s step.
  Track tr(seconds::kHop, false);
  tr.tone({0, 0.12, 440, 660, 1, {0.004, 0.04, 0.03}}, {{1, 1, 0}, {2, 0.2, 0.03}, {3, 0.05, 0.02}});
  return tr.finish(0.42f);
}

eng::SoundData safe_chime() {
  Track tr(seconds::kChime, false);
  tr.tone({0, 0.4, midi_hz(84), 0, 1, {0.002, 0, 0.06}}, kBell);     // C6
  tr.tone({0.1, 0.3, midi_hz(91), 0, 0.9, {0.002, 0, 0.06}}, kBell);  // G6
  return tr.finish(0.45f);
}

eng::SoundData fanfare() {
  // C E G, then a held C major chord topped by C6.
  Track tr(seconds::kFanfare, false);
  const Env short_note{0.02, 0, 0.04};
  tr.tone({0.00, 0.16, midi_hz(72), 0, 1, short_note}, kBrass);
  tr.tone({0.12, 0.16, midi_hz(76), 0, 1, short_note}, kBrass);
  tr.tone({0.24, 0.16, midi_hz(79), 0, 1, short_note}, kBrass);
  const Env held{0.02, 1.2, 0.3};
  tr.tone({0.36, 0.84, midi_hz(84), 0, 1, held, 5.5, 0.12}, kBrass);
  tr.tone({0.36, 0.84, midi_hz(76), 0, 0.5, held}, kBrass);
  tr.tone({0.36, 0.84, midi_hz(79), 0, 0.5, held}, kBrass);
  tr.tone({0.36, 0.84, midi_hz(60), 0, 0.5, held}, kBrass);
  return tr.finish(kEffectPeak);
}

eng::SoundData capture_fall() {
  Track tr(seconds::kFall, false);
  tr.tone({0, 0.5, 900, 150, 1, {0.008, 0.45, 0.08}, 8, 0.4},
          {{1, 1, 0}, {2, 0.25, 0}, {3, 0.11, 0}, {5, 0.04, 0}});
  return tr.finish(0.38f);
}

eng::SoundData click() {
  Track tr(seconds::kClick, false);
  Noise rng(3);
  tr.tone({0, 0.04, 1300, 1100, 1, {0.001, 0.008, 0.01}}, {{1, 1, 0}, {2.6, 0.35, 0.004}});
  tr.noise(0, 0.012, 0.25, {0.0005, 0.003, 0.004}, {Pass::Band, 3500, 1.5}, rng);
  return tr.finish(kSoftPeak);
}

eng::SoundData start_flourish() {
  // A quick G-C-E-G-C run, a sparkle on top and a soft chord underneath.
  Track tr(seconds::kFlourish, false);
  const Env pluck{0.003, 0.35, 0.1};
  const int run[] = {67, 72, 76, 79, 84};
  for (int i = 0; i < 5; ++i) {
    const double t = 0.07 * i;
    tr.tone({t, 0.8 - t, midi_hz(run[i]), 0, 1, pluck}, kPluck);
  }
  tr.tone({0.35, 0.45, midi_hz(88), 0, 0.45, {0.002, 0, 0.15}}, kBell);
  tr.tone({0.42, 0.38, midi_hz(91), 0, 0.4, {0.002, 0, 0.15}}, kBell);
  for (int n : {72, 76, 79}) tr.tone({0.28, 0.52, midi_hz(n), 0, 0.25, {0.05, 0.5, 0.2}}, kPluck);
  return tr.finish(0.45f);
}

eng::SoundData music_loop() {
  // 120 bpm, 12 bars of 4 beats in C major: I vi IV V | I iii IV V | vi IV ii V.
  // The closing G leads back into the opening C when the loop wraps.
  constexpr double kBeat = 0.5;
  constexpr double kBar = 4 * kBeat;
  struct Chord {
    int root;
    std::array<int, 3> voicing;
  };
  const Chord C{48, {60, 64, 67}}, Am{45, {57, 60, 64}}, F{41, {57, 60, 65}}, G{43, {55, 59, 62}},
      Em{40, {55, 59, 64}}, Dm{38, {57, 62, 65}};
  const std::array<Chord, 12> bars = {C, Am, F, G, C, Em, F, G, Am, F, Dm, G};

  struct MelodyNote {
    double beat;  // from the start of the loop
    double beats;
    int note;
  };
  std::vector<MelodyNote> melody;
  auto bar_notes = [&](int bar, std::initializer_list<MelodyNote> notes) {
    for (MelodyNote m : notes) melody.push_back({bar * 4 + m.beat, m.beats, m.note});
  };
  bar_notes(0, {{0, 1, 76}, {1, 1, 79}, {2, 1.5, 84}, {3.5, 0.5, 79}});
  bar_notes(1, {{0, 1, 81}, {1, 0.5, 79}, {1.5, 0.5, 76}, {2, 2, 72}});
  bar_notes(2, {{0, 1, 77}, {1, 1, 81}, {2, 1, 84}, {3, 1, 81}});
  bar_notes(3, {{0, 1.5, 79}, {1.5, 0.5, 77}, {2, 1, 74}, {3, 1, 71}});
  bar_notes(4, {{0, 1, 72}, {1, 1, 76}, {2, 1, 79}, {3, 0.5, 76}, {3.5, 0.5, 79}});
  bar_notes(5, {{0, 1.5, 83}, {1.5, 0.5, 79}, {2, 2, 76}});
  bar_notes(6, {{0, 1, 81}, {1, 1, 84}, {2, 1, 81}, {3, 1, 77}});
  bar_notes(7, {{0, 1.5, 79}, {1.5, 0.5, 81}, {2, 1, 83}, {3, 1, 86}});
  bar_notes(8, {{0, 1.5, 84}, {1.5, 0.5, 83}, {2, 2, 81}});
  bar_notes(9, {{0, 1, 81}, {1, 0.5, 79}, {1.5, 0.5, 77}, {2, 1, 72}, {3, 1, 77}});
  bar_notes(10, {{0, 1, 74}, {1, 1, 77}, {2, 1.5, 81}, {3.5, 0.5, 77}});
  bar_notes(11, {{0, 2, 79}, {2, 1, 77}, {3, 1, 74}});

  static_assert(kBar * 12 == seconds::kMusic);
  Track tr(seconds::kMusic, true);
  Noise rng(11);
  const std::initializer_list<Partial> bass = {{1, 1, 0}, {2, 0.4, 0.3}, {3, 0.15, 0.15}};
  const std::initializer_list<Partial> pad = {{1, 1, 0}, {2, 0.12, 0}};
  const std::initializer_list<Partial> keys = {{1, 1, 0}, {2, 0.5, 0.06}, {3, 0.2, 0.04}};
  const std::initializer_list<Partial> flute = {{1, 1, 0}, {2, 0.18, 0.3}, {3, 0.06, 0.2}};

  for (size_t b = 0; b < bars.size(); ++b) {
    const double t0 = b * kBar;
    const Chord& ch = bars[b];
    // Bass: root, root, fifth.
    const Env bass_env{0.006, 0.5, 0.04};
    tr.tone({t0, 0.9, midi_hz(ch.root), 0, 0.32, bass_env}, bass);
    tr.tone({t0 + 2 * kBeat, 0.45, midi_hz(ch.root), 0, 0.28, bass_env}, bass);
    tr.tone({t0 + 3 * kBeat, 0.45, midi_hz(ch.root + 7), 0, 0.26, bass_env}, bass);
    // Pad: two slightly detuned copies for warmth, overlapping into the next bar.
    for (int n : ch.voicing)
      for (double cents : {-4.0, 4.0})
        tr.tone({t0, kBar + 0.2, midi_hz(n + cents / 100), 0, 0.025, {0.25, 0, 0.35}}, pad);
    // Keys on beats two and four.
    for (double beat : {1.0, 3.0})
      for (int n : ch.voicing) tr.tone({t0 + beat * kBeat, 0.3, midi_hz(n), 0, 0.06, {0.003, 0.12, 0.05}}, keys);
    // Light percussion: soft kick on one and three, a snap on two and four,
    // a shaker on every eighth.
    for (double beat : {0.0, 2.0})
      tr.tone({t0 + beat * kBeat, 0.22, 110, 45, 0.5, {0.002, 0.07, 0.03}}, {{1, 1, 0}});
    for (double beat : {1.0, 3.0})
      tr.noise(t0 + beat * kBeat, 0.09, 0.06, {0.001, 0.03, 0.03}, {Pass::Band, 1800, 1.2}, rng);
    for (int e = 0; e < 8; ++e)
      tr.noise(t0 + e * kBeat / 2, 0.05, e % 2 ? 0.05 : 0.03, {0.004, 0.015, 0.02}, {Pass::High, 6500, 0.7}, rng);
  }
  for (const MelodyNote& m : melody)
    tr.tone({m.beat * kBeat, m.beats * kBeat * 0.92, midi_hz(m.note), 0, 0.2, {0.02, 0.9, 0.06}, 5, 0.08}, flute);
  return tr.finish(kMusicPeak);
}

}  // namespace synth
