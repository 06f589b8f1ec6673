#include "shell/audio_manager.h"

#include <array>
#include <bitset>
#include <future>
#include <thread>

#include "audio/synth.h"

eng::Ref<audio_manager> audio_manager::instance;

void SoundPlayer::stop() {
  if (auto* b = backend()) b->stop(slot_);
}
void SoundPlayer::mute() {
  if (auto* b = backend()) b->set_muted(slot_, true);
}
void SoundPlayer::unmute() {
  if (auto* b = backend()) b->set_muted(slot_, false);
}
bool SoundPlayer::is_playing() const {
  auto* b = backend();
  return b && b->is_playing(slot_);
}
bool SoundPlayer::is_muted() const {
  auto* b = backend();
  return b && b->is_muted(slot_);
}

namespace {

using Sounds = std::array<eng::SoundData, audio_manager::kSlotCount>;
using Maker = eng::SoundData (*)();

constexpr std::array<Maker, audio_manager::kSlotCount> kMakers = {
    synth::click, synth::music_loop, synth::start_flourish, synth::dice_rattle,
    synth::step_hop, synth::safe_chime, synth::fanfare, synth::capture_fall};
constexpr std::array<double, audio_manager::kSlotCount> kSeconds = {
    synth::seconds::kClick, synth::seconds::kMusic, synth::seconds::kFlourish, synth::seconds::kDice,
    synth::seconds::kHop, synth::seconds::kChime, synth::seconds::kFanfare, synth::seconds::kFall};

// A backend that plays nothing gets each sound's length alone: its
// one-shots still last as long, and nothing is synthesised or stored for it.
const Sounds& silence() {
  static const Sounds all = [] {
    Sounds a;
    for (size_t s = 0; s < a.size(); ++s) a[s].silent_frames = synth::samples_for(kSeconds[s]);
    return a;
  }();
  return all;
}

// The real sounds are made once per process on worker threads, started by
// the first audio_manager, so start-up does not wait for them; the main
// thread loads each into the backend when it is first played.
std::array<std::shared_future<eng::SoundData>, audio_manager::kSlotCount>& made() {
  static std::array<std::shared_future<eng::SoundData>, audio_manager::kSlotCount> all;
  return all;
}

void start_making() {
  auto& all = made();
  if (all[0].valid()) return;
  for (size_t s = 0; s < all.size(); ++s) {
    std::promise<eng::SoundData> p;
    all[s] = p.get_future().share();
    // Detached, so quitting never waits for a sound that was not needed;
    // the thread owns its promise and touches nothing else.
    std::thread([p = std::move(p), make = kMakers[s]]() mutable { p.set_value(make()); }).detach();
  }
}

// The backend the real sounds were loaded into, and which ones so far.
const eng::AudioBackend* loaded_into = nullptr;
std::bitset<audio_manager::kSlotCount> loaded;

void ensure_loaded(eng::AudioBackend& b, int slot) {
  if (!b.available() || slot < 0 || slot >= audio_manager::kSlotCount) return;
  if (loaded_into != &b) {
    loaded_into = &b;
    loaded.reset();
  }
  const auto s = static_cast<size_t>(slot);
  if (loaded[s]) return;
  start_making();
  b.load(slot, made()[s].get());
  loaded[s] = true;
}

}  // namespace

void SoundPlayer::play() {
  if (auto* b = backend()) {
    ensure_loaded(*b, slot_);
    b->play(slot_, loop_);
  }
}

void audio_manager::awake() {
  eng::Engine* e = &engine();
  click = SoundPlayer(e, kClick, false);
  music = SoundPlayer(e, kMusic, true);
  start_game = SoundPlayer(e, kStartGame, false);
  dice = SoundPlayer(e, kDice, false);
  jump = SoundPlayer(e, kJump, false);
  safe = SoundPlayer(e, kSafe, false);
  win = SoundPlayer(e, kWin, false);
  die = SoundPlayer(e, kDie, false);

  def("clickPlay", [this] { clickPlay(); });
  def("jump_sound", [this] { jump_sound(); });
  def("safe_sound", [this] { safe_sound(); });
  def("safe_sound_0_5", [this] { safe_sound_0_5(); });
  def("start_gameplay", [this] { start_gameplay(); });
  def("winPlay", [this] { winPlay(); });
  def("playDie", [this] { playDie(); });
  def("stopdie", [this] { stopdie(); });
  def("playdice", [this] { playdice(); });
  def("musicPlay", [this] { musicPlay(); });
  def("Musicstop", [this] { Musicstop(); });
  def("mute", [this] { mute(); });
  def("unmute", [this] { unmute(); });
  def("play_safe", [this] { safe.play(); });

  if (!eng::register_instance(instance, this)) return;
  object()->keep_across_loads();
  // Only the registered copy loads: a later copy shares its slots. A
  // backend that plays gets each sound when it is first played.
  eng::AudioBackend& b = e->audio();
  if (b.available()) {
    start_making();
    return;
  }
  const auto& all = silence();
  for (int s = 0; s < kSlotCount; ++s) b.load(s, all[static_cast<size_t>(s)]);
}

void audio_manager::clickPlay() { click.play(); }
void audio_manager::jump_sound() { jump.play(); }

void audio_manager::safe_sound() {
  jump.stop();
  cancel_invoke("play_safe");  // one sound player, one start: this one wins
  safe.play();
}

void audio_manager::safe_sound_0_5() {
  jump.stop();
  // A second call restarts the wait, like a player's delayed start.
  cancel_invoke("play_safe");
  invoke("play_safe", kSafeDelay);
}

void audio_manager::start_gameplay() { start_game.play(); }
void audio_manager::winPlay() { win.play(); }
void audio_manager::playDie() { die.play(); }
void audio_manager::stopdie() { die.stop(); }
void audio_manager::playdice() { dice.play(); }
void audio_manager::musicPlay() { music.play(); }
void audio_manager::Musicstop() { music.stop(); }

void audio_manager::mute() {
  for (SoundPlayer* p : {&music, &jump, &safe, &click, &win, &die, &dice, &start_game}) p->mute();
}

void audio_manager::unmute() {
  for (SoundPlayer* p : {&jump, &safe, &click, &music, &win, &die, &dice, &start_game}) p->unmute();
}
