// The sound device, opened on a thread of its own while the first frames
// are drawn: opening it can take a tenth of a second, and on a machine
// without one, giving back what the failed attempt left takes as long. Until
// it is open the backend keeps play, stop and mute state as the silent
// backend does and says it is not available, so the game loads silence;
// once it is open the game loads each real sound when it is first played,
// and the mute state carries over. If it does not open, it stays silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/silent_audio.h"

namespace app {

class DeferredAudio : public eng::AudioBackend {
 public:
  struct Opened {
    std::unique_ptr<eng::AudioBackend> backend;  // a silent one when there is no device
    std::string message;                          // why there is no sound, or empty
    std::function<void()> release;                // the slow rest of a failed attempt
  };
  using Opener = std::function<Opened()>;
  // `say` prints the message once, on the thread that uses the backend.
  DeferredAudio(Opener open, std::function<void(const std::string&)> say);
  // Waits for an opening under way unless leave() was called.
  ~DeferredAudio() override;

  // Starts opening (once). Where threads are not available, opens at once.
  void start();
  // True once nothing is running on the opener's thread any more.
  bool idle() const;
  // Waits until idle.
  void finish();
  // Takes the opened device if it is ready (the message is said then).
  void poll() { adopt(); }
  // The program is ending without shutting SDL down: the thread is left to
  // be ended with the process.
  void leave() { leave_ = true; }

  bool available() const override;
  void load(int slot, const eng::SoundData& data) override;
  void play(int slot, bool loop) override;
  void stop(int slot) override;
  void set_muted(int slot, bool muted) override;
  bool is_playing(int slot) const override;
  bool is_muted(int slot) const override;

 private:
  // Shared with the thread, so a thread left behind touches nothing freed.
  struct State {
    Opened opened;
    std::atomic<bool> ready{false}, idle{false};
  };
  // The backend to use now: the real one once it is open, else the stand-in.
  eng::AudioBackend& now() const;
  void adopt() const;

  Opener open_;
  std::function<void(const std::string&)> say_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread opener_;
  bool started_ = false, leave_ = false;
  mutable std::unique_ptr<eng::AudioBackend> real_;
  mutable eng::SilentAudio standin_;
  mutable bool adopted_ = false;
  std::vector<int8_t> muted_;  // by slot: -1 never set, else the last choice
};

}  // namespace app
