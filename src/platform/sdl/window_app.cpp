#include "platform/sdl/window_app.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/sdl/mixer_audio.h"
#include "platform/sdl/mixer_lib.h"
#include "platform/sdl/renderer.h"

namespace sdl {

namespace {

constexpr double kMaxDt = 0.1;
constexpr double kFrameTarget = 1.0 / 60;

void say(const Report& r, const std::string& m) {
  if (r) r(m);
}

// Window events to engine input. The mouse is touch 0, the primary pointer;
// fingers take the lowest free number, starting after the mouse if it is down.
class InputPump {
 public:
  InputPump(eng::Engine& e, SDL_Window* w, SDL_Renderer* r) : e_(e), win_(w), r_(r) { resize(); }

  // Returns false once the window is to close.
  bool paused() const { return paused_; }

  bool pump() {
    SDL_Event ev;
    bool open = true;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT: open = false; break;
        case SDL_MOUSEBUTTONDOWN:
          if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT || finger_holds(0)) break;
          mouse_down_ = true;
          feed(eng::InputEvent::Down, 0, mouse(ev.button.x, ev.button.y));
          break;
        case SDL_MOUSEMOTION:
          if (ev.motion.which == SDL_TOUCH_MOUSEID || finger_holds(0)) break;
          feed(eng::InputEvent::Move, 0, mouse(ev.motion.x, ev.motion.y));
          break;
        case SDL_MOUSEBUTTONUP:
          if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT || !mouse_down_) break;
          mouse_down_ = false;
          feed(eng::InputEvent::Up, 0, mouse(ev.button.x, ev.button.y));
          break;
        case SDL_FINGERDOWN: {
          int id = mouse_down_ ? 1 : 0;
          while (finger_holds(id)) ++id;
          fingers_[ev.tfinger.fingerId] = id;
          feed(eng::InputEvent::Down, id, finger(ev.tfinger.x, ev.tfinger.y));
          break;
        }
        case SDL_FINGERMOTION: {
          auto it = fingers_.find(ev.tfinger.fingerId);
          if (it != fingers_.end()) feed(eng::InputEvent::Move, it->second, finger(ev.tfinger.x, ev.tfinger.y));
          break;
        }
        case SDL_FINGERUP: {
          auto it = fingers_.find(ev.tfinger.fingerId);
          if (it == fingers_.end()) break;
          feed(eng::InputEvent::Up, it->second, finger(ev.tfinger.x, ev.tfinger.y));
          fingers_.erase(it);
          break;
        }
        case SDL_MOUSEWHEEL: {
          eng::InputEvent w;
          w.type = eng::InputEvent::Wheel;
          w.wheel = ev.wheel.preciseY;
          if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) w.wheel = -w.wheel;
          if (w.wheel != 0) e_.feed(w);
          break;
        }
        case SDL_KEYDOWN: {
          SDL_Keycode k = ev.key.keysym.sym;
          bool ctrl = (ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
          if ((k == SDLK_ESCAPE || k == SDLK_AC_BACK) && !ev.key.repeat)
            feed(eng::InputEvent::Back, 0, {});
          else if (k == SDLK_BACKSPACE)
            feed(eng::InputEvent::Backspace, 0, {});
          else if (k == SDLK_DELETE)
            feed(eng::InputEvent::Delete, 0, {});
          else if (k == SDLK_LEFT)
            feed(eng::InputEvent::Left, 0, {});
          else if (k == SDLK_RIGHT)
            feed(eng::InputEvent::Right, 0, {});
          else if (k == SDLK_HOME)
            feed(eng::InputEvent::Home, 0, {});
          else if (k == SDLK_END)
            feed(eng::InputEvent::End, 0, {});
          else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && !ev.key.repeat)
            feed(eng::InputEvent::Enter, 0, {});
          else if (ctrl && k == SDLK_v && e_.focused_input() && SDL_HasClipboardText()) {
            // Paste arrives as typed text; the field keeps what it can.
            char* clip = SDL_GetClipboardText();
            eng::InputEvent t;
            t.type = eng::InputEvent::Text;
            t.text = clip ? clip : "";
            SDL_free(clip);
            if (!t.text.empty()) e_.feed(t);
          }
          break;
        }
        case SDL_TEXTINPUT: {
          eng::InputEvent t;
          t.type = eng::InputEvent::Text;
          t.text = ev.text.text;
          e_.feed(t);
          break;
        }
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resize();
          if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) pause(true);
          if (ev.window.event == SDL_WINDOWEVENT_RESTORED || ev.window.event == SDL_WINDOWEVENT_MAXIMIZED) pause(false);
          break;
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND: pause(true); break;
        case SDL_APP_WILLENTERFOREGROUND:
        case SDL_APP_DIDENTERFOREGROUND: pause(false); break;
        default: break;
      }
    }
    return open;
  }

  // Text input runs only while a field has the focus, so the platform's
  // keyboard shows for it and only for it.
  void sync_text_input() {
    eng::Object* f = e_.focused_input();
    bool want = f != nullptr;
    if (want == text_on_) return;
    text_on_ = want;
    if (want) {
      eng::Rect r = e_.ui_rect(f);
      eng::Vec2 tl = e_.canvas_to_screen({r.x, r.y + r.h}), br = e_.canvas_to_screen({r.x + r.w, r.y});
      SDL_Rect ir{static_cast<int>(tl.x / sx_), static_cast<int>(tl.y / sy_), static_cast<int>((br.x - tl.x) / sx_),
                  static_cast<int>((br.y - tl.y) / sy_)};
      SDL_SetTextInputRect(&ir);
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
    }
  }

 private:
  void resize() {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(win_, &ww, &wh);
    if (SDL_GetRendererOutputSize(r_, &ow, &oh) != 0 || ow <= 0 || oh <= 0) ow = ww, oh = wh;
    // The engine works in output pixels; the mouse reports window points.
    sx_ = ww > 0 ? static_cast<float>(ow) / ww : 1;
    sy_ = wh > 0 ? static_cast<float>(oh) / wh : 1;
    e_.set_window_size(std::max(1, ow), std::max(1, oh));
  }
  void pause(bool p) {
    if (p == paused_) return;
    paused_ = p;
    e_.app_pause(p);
  }
  bool finger_holds(int id) const {
    for (auto& [f, i] : fingers_)
      if (i == id) return true;
    return false;
  }
  eng::Vec2 mouse(int x, int y) const { return {x * sx_, y * sy_}; }
  eng::Vec2 finger(float x, float y) const {
    return {x * static_cast<float>(e_.window_w()), y * static_cast<float>(e_.window_h())};
  }
  void feed(eng::InputEvent::Type t, int touch, eng::Vec2 p) {
    eng::InputEvent ev;
    ev.type = t;
    ev.touch = touch;
    ev.pos = p;
    e_.feed(ev);
  }

  eng::Engine& e_;
  SDL_Window* win_;
  SDL_Renderer* r_;
  float sx_ = 1, sy_ = 1;
  bool mouse_down_ = false;
  bool paused_ = false;
  bool text_on_ = false;
  std::map<SDL_FingerID, int> fingers_;
};

}  // namespace

std::string pref_path(const std::string& org, const std::string& app) {
  char* p = SDL_GetPrefPath(org.c_str(), app.c_str());
  if (!p) return {};
  std::string s = p;
  SDL_free(p);
  return s;
}

int run_window(eng::Engine& e, const WindowOptions& o) {
  // Touches arrive as touches and the mouse as the mouse, never both.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    say(o.report, std::string("cannot open a window: ") + SDL_GetError());
    return 1;
  }
  auto video_quit = [&o] {
    if (!o.video_down || o.video_down()) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  };
  SDL_Window* win = SDL_CreateWindow("Ludo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, eng::kDefaultWindowW,
                                     eng::kDefaultWindowH, SDL_WINDOW_RESIZABLE);
  if (!win) {
    say(o.report, std::string("cannot open a window: ") + SDL_GetError());
    video_quit();
    return 1;
  }
  // Without a display (the offscreen driver) only the software renderer is sure to work.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool soft_only = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  // No GL under the window surface either, so nothing loads a GL driver.
  if (soft_only) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* sr = nullptr;
  if (!soft_only) sr = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!sr) sr = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  if (!sr) {
    say(o.report, std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_DestroyWindow(win);
    video_quit();
    return 1;
  }
  SDL_StopTextInput();  // SDL starts it by default on desktops
  bool screen_saver_off = false;

  int rc = 0;
  auto owned = std::make_unique<Renderer>(sr);
  {
    Renderer& rend = *owned;
    // Told once known: a missing text library shows only when text needs it.
    bool fonts_told = false;
    auto tell_fonts = [&] {
      if (fonts_told || rend.font_error().empty()) return;
      say(o.report, rend.font_error());
      fonts_told = true;
    };
    tell_fonts();
    rend.set_disk_cache(o.art_cache);
    InputPump input(e, win, sr);
    // The game's own pictures (sharing) are drawn off screen at the
    // window's size, the same picture the window shows.
    OffscreenCapture capture(o.report);
    e.set_capturer([&](const std::string& path, std::string* err) { return capture.save(e, path, err); });
    auto save = [&](const std::string& path) {
      std::string err;
      if (!rend.save_png(path, &err)) {
        say(o.report, err);
        rc = 1;
      }
    };
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    const int64_t first = e.frame();
    bool presented = false;
    const double t0 = e.time();
    if (o.frames == 0) {
      // Nothing is to run: picture the scene as it was built.
      rend.draw(e);
      if (!o.screenshot.empty()) save(o.screenshot);
    }
    while (o.frames != 0) {
      Uint64 frame_start = SDL_GetPerformanceCounter();
      bool open = input.pump() && !e.quit_requested();
      if (open && input.paused()) {
        // A paused app runs no frames, as on a phone; the next frame after
        // coming back sees what was scheduled while away.
        SDL_Delay(50);
        last = SDL_GetPerformanceCounter();
        continue;
      }
      if (!open) {
        if (!o.screenshot.empty()) {
          rend.draw(e);  // what was presented is gone from the back buffer
          save(o.screenshot);
        }
        break;
      }
      if (o.script) eng::feed_script_frame(e, *o.script, e.frame() + 1);
      Uint64 now = SDL_GetPerformanceCounter();
      // A script names frames, so it replays on fixed frame times.
      double dt = (e.frame() == first || o.script) ? kFrameTarget : static_cast<double>(now - last) / freq;
      last = now;
      e.step(std::clamp(dt, 0.0, kMaxDt));
      input.sync_text_input();
      if (e.device().screen_on && !screen_saver_off) {
        SDL_DisableScreenSaver();
        screen_saver_off = true;
      }
      rend.draw(e);
      if (o.script)
        for (const std::string& p : eng::script_shots(*o.script, e.frame())) save(p);
      bool done = (o.frames >= 0 && e.frame() - first >= o.frames) ||
                  (o.seconds >= 0 && e.time() >= t0 + o.seconds - 1e-9);
      if (done && !o.screenshot.empty()) save(o.screenshot);
      SDL_RenderPresent(sr);
      tell_fonts();
      if (!presented && o.video_up) o.video_up();
      presented = true;
      if (done || e.quit_requested()) break;
      // Pace to 60 Hz even without vsync (or with a faster display): the
      // game's per-frame steps are sized for that rate.
      double spent = static_cast<double>(SDL_GetPerformanceCounter() - frame_start) / freq;
      if (spent < kFrameTarget - 0.001) SDL_Delay(static_cast<Uint32>((kFrameTarget - spent) * 1000));
    }
    tell_fonts();
  }
  SDL_StopTextInput();
  e.set_capturer({});
  if (screen_saver_off) SDL_EnableScreenSaver();
  if (o.quick_end) {
    // The process ends next and frees it all at once; only the pictures
    // still being written to the cache are waited for.
    owned->flush_disk_cache();
    (void)owned.release();
    if (o.video_down) o.video_down();
    return rc;
  }
  owned.reset();
  SDL_DestroyRenderer(sr);
  SDL_DestroyWindow(win);
  video_quit();
  return rc;
}

struct OffscreenCapture::Impl {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<Renderer> rend;
  ~Impl() {
    rend.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
};

OffscreenCapture::OffscreenCapture(Report report) : report_(std::move(report)) {}
OffscreenCapture::~OffscreenCapture() = default;

bool OffscreenCapture::save(const eng::Engine& e, const std::string& path, std::string* error) {
  int w = e.window_w(), h = e.window_h();
  if (!impl_ || impl_->surface->w != w || impl_->surface->h != h) {
    bool first = !impl_;
    impl_ = std::make_unique<Impl>();
    impl_->surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (impl_->surface) impl_->renderer = SDL_CreateSoftwareRenderer(impl_->surface);
    if (!impl_->renderer) {
      *error = std::string("cannot make an off-screen picture: ") + SDL_GetError();
      impl_.reset();
      return false;
    }
    impl_->rend = std::make_unique<Renderer>(impl_->renderer);
    if (first && !impl_->rend->font_error().empty()) say(report_, impl_->rend->font_error());
  }
  impl_->rend->draw(e, true);
  return impl_->rend->save_png(path, error);
}

SoundOpening open_sound() {
  SoundOpening r;
  auto fail = [&r](const std::string& reason, bool left_up) {
    r.message = "sound is off: no audio device (" + reason + ")";
    r.backend = std::make_unique<eng::SilentAudio>();
    r.failed = left_up;
    return std::move(r);
  };
  // SDL2_mixer is opened here, on the opener's thread, not at start-up.
  const MixerLib& mix = mixer_lib();
  if (!mix.ok()) return fail(mix.error, false);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) return fail(SDL_GetError(), false);  // nothing was left up
  std::string reason;
  std::unique_ptr<MixerAudio> a = open_mixer(mix, &reason);
  if (!a) return fail(reason, true);
  r.backend = std::move(a);
  return r;
}

void release_failed_sound() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

void thread_done() { SDL_TLSCleanup(); }

bool open_url(const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; }

void set_clipboard(const std::string& text) {
  // Without a video subsystem (headless) there is no clipboard to reach.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(text.c_str());
}

void quit() { SDL_Quit(); }

}  // namespace sdl
