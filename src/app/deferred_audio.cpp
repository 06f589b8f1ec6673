/*
 * Stands in for a sound device until a thread has opened it, then passes the calls on to it. start
 * runs the opener, whose result crosses over through the shared State. Each backend call goes
 * through now, which calls adopt, so the switch happens on the caller's thread, at the first call
 * after ready is set.
 */
#include "app/deferred_audio.h"

namespace app {

namespace {
// The page runs the game on one thread.
#if defined(__EMSCRIPTEN__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif
}  // namespace

DeferredAudio::DeferredAudio(Opener open, std::function<void(const std::string&)> say)
    : open_(std::move(open)), say_(std::move(say)) {}

DeferredAudio::~DeferredAudio() {
  if (!opener_.joinable()) return;
  // A std::thread destroyed while still joinable ends the program, so it must be detached or
  // joined here.
  if (leave_ && !idle())
    opener_.detach();
  else
    opener_.join();
}

void DeferredAudio::start() {
  if (started_) return;
  started_ = true;
  auto work = [st = state_, open = open_] {
    st->opened = open();
    // Moved out before ready is set, because from then on the game's thread may use opened. The
    // work holds copies of state_ and open_ and not this, so it can outlive the object.
    std::function<void()> release = std::move(st->opened.release);
    st->ready.store(true, std::memory_order_release);
    if (release) release();
    st->idle.store(true, std::memory_order_release);
  };
  if (kThreads)
    opener_ = std::thread(std::move(work));
  else
    work();
}

bool DeferredAudio::idle() const { return !started_ || state_->idle.load(std::memory_order_acquire); }

void DeferredAudio::finish() {
  if (opener_.joinable()) opener_.join();
  adopt();
}

void DeferredAudio::adopt() const {
  if (adopted_ || !state_->ready.load(std::memory_order_acquire)) return;
  adopted_ = true;
  Opened& o = state_->opened;
  if (!o.message.empty() && say_) say_(o.message);
  // A device that did not open leaves the stand-in in charge, so the
  // silence the game loaded keeps its lengths.
  if (!o.backend || !o.backend->available()) return;
  real_ = std::move(o.backend);
  // Slots at -1 are skipped: after set_muted(2, true) alone the list is -1, -1, 1 and only slot 2
  // is passed on.
  for (size_t s = 0; s < muted_.size(); ++s)
    if (muted_[s] >= 0) real_->set_muted(static_cast<int>(s), muted_[s] == 1);
}

eng::AudioBackend& DeferredAudio::now() const {
  adopt();
  if (real_) return *real_;
  return standin_;
}

bool DeferredAudio::available() const { return now().available(); }

void DeferredAudio::load(int slot, const eng::SoundData& data) { now().load(slot, data); }

void DeferredAudio::play(int slot, bool loop) { now().play(slot, loop); }

void DeferredAudio::stop(int slot) { now().stop(slot); }

void DeferredAudio::set_muted(int slot, bool muted) {
  if (slot >= 0 && slot < 256) {
    if (muted_.size() <= static_cast<size_t>(slot)) muted_.resize(static_cast<size_t>(slot) + 1, -1);
    muted_[static_cast<size_t>(slot)] = muted ? 1 : 0;
  }
  now().set_muted(slot, muted);
}

bool DeferredAudio::is_playing(int slot) const { return now().is_playing(slot); }

bool DeferredAudio::is_muted(int slot) const { return now().is_muted(slot); }

}  // namespace app
