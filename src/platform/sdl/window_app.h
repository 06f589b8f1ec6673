// The SDL front end as the program sees it. This header names no SDL type,
// so the app can use it without including SDL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "platform/input_script.h"

namespace sdl {

using Report = std::function<void(const std::string& message)>;

// The app's data folder (created when missing), or empty if SDL has none.
std::string pref_path(const std::string& org, const std::string& app);

struct WindowOptions {
  int64_t frames = -1;   // quit after this many frames (< 0: run until closed)
  double seconds = -1;   // or after this much game time
  const eng::InputScript* script = nullptr;
  std::string screenshot;  // saved from the last frame
  Report report;           // problems worth telling, once each
  std::string art_cache;   // folder of drawn pictures kept between runs (empty: none)
  // Called once the first frame is presented (so that work does not slow
  // the first frame down), and before SDL's video goes down: work that uses
  // SDL from another thread (opening the sound) runs between the two. When
  // video_down answers false that work is still under way, and SDL is left
  // up for the program to end without shutting it down. A run that ends
  // before its first frame never calls video_up.
  std::function<void()> video_up;
  std::function<bool()> video_down;
  // The program ends right after this returns, without shutting SDL down:
  // the window, its renderer and its pictures are left for the process's end
  // to free.
  bool quick_end = false;
};

// Opens the portrait window (resizable, the canvas letterboxed) and runs the
// engine on real frame times until the window closes or a limit is reached.
// Returns 0, 1 on a failure (no window, a picture not saved).
int run_window(eng::Engine& e, const WindowOptions& o);

// Draws the engine into an off-screen software renderer the size of the
// engine's window and saves it: pictures with no display and no video
// subsystem.
class OffscreenCapture {
 public:
  explicit OffscreenCapture(Report report = {});
  ~OffscreenCapture();
  OffscreenCapture(const OffscreenCapture&) = delete;
  OffscreenCapture& operator=(const OffscreenCapture&) = delete;
  bool save(const eng::Engine& e, const std::string& path, std::string* error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Report report_;
};

// The sound device, opened in two steps so a thread can do it while frames
// are drawn (call both only between WindowOptions::video_up and video_down,
// or outside any window). open_sound gives the backend, a silent one with
// the reason ("sound is off: no audio device (...)") when there is no
// device; after a failed open, release_failed_sound gives back what the
// attempt left, which can take a tenth of a second.
struct SoundOpening {
  std::unique_ptr<eng::AudioBackend> backend;
  std::string message;
  bool failed = false;
};
SoundOpening open_sound();
void release_failed_sound();
// Frees what SDL keeps for the calling thread: the last SDL call of a
// thread that SDL did not start.
void thread_done();

// The system's URL handler and clipboard, for the desktop device.
bool open_url(const std::string& url);
void set_clipboard(const std::string& text);

// Ends SDL; call after the engine (and the audio it holds) is gone.
void quit();

}  // namespace sdl
