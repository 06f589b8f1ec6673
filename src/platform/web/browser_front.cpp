#include "platform/web/browser_front.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "platform/sdl/renderer.h"
#include "platform/sdl/window_app.h"
#include "platform/web/inline_threads.h"

// web_lib.js: keeps the JavaScript SDL needs in the build.
extern "C" void ludo_web_keep();

namespace web {

namespace {

constexpr double kMaxDt = 0.1;

struct Loop {
  std::unique_ptr<eng::Engine> e;
  SDL_Window* win = nullptr;
  SDL_Renderer* sr = nullptr;
  std::unique_ptr<sdl::Renderer> rend;
  std::unique_ptr<sdl::OffscreenCapture> capture;
  Report report;
  float sx = 1, sy = 1;  // output pixels per CSS pixel
  bool mouse_down = false;
  bool paused = false;
  bool keyboard = false;  // the page's input element is up for a field
  eng::Rect keyboard_rect;
  std::map<SDL_FingerID, int> fingers;
  double last_ms = 0;
  bool first_drawn = false;
  // Frames presented in the last whole second, for the page and its tests.
  int frames_this_second = 0;
  double second_start_ms = 0;
  double fps = 0;
};

Loop* g_loop = nullptr;

void feed(eng::InputEvent::Type t, int touch = 0, eng::Vec2 p = {}) {
  eng::InputEvent ev;
  ev.type = t;
  ev.touch = touch;
  ev.pos = p;
  g_loop->e->feed(ev);
}

bool finger_holds(const Loop& L, int id) {
  for (auto& [f, i] : L.fingers)
    if (i == id) return true;
  return false;
}

void resize(Loop& L) {
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(L.win, &ww, &wh);
  if (SDL_GetRendererOutputSize(L.sr, &ow, &oh) != 0 || ow <= 0 || oh <= 0) ow = ww, oh = wh;
  L.sx = ww > 0 ? static_cast<float>(ow) / ww : 1;
  L.sy = wh > 0 ? static_cast<float>(oh) / wh : 1;
  L.e->set_window_size(std::max(1, ow), std::max(1, oh));
}

void set_paused(Loop& L, bool p) {
  if (p == L.paused) return;
  L.paused = p;
  L.e->app_pause(p);
}

// SDL's events: touches as touches (the browser's own mouse emulation is
// turned off by SDL taking the touch events), the mouse as touch 0.
void pump(Loop& L) {
  SDL_Event ev;
  eng::Engine& e = *L.e;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT || finger_holds(L, 0)) break;
        L.mouse_down = true;
        feed(eng::InputEvent::Down, 0, {ev.button.x * L.sx, ev.button.y * L.sy});
        break;
      case SDL_MOUSEMOTION:
        if (ev.motion.which == SDL_TOUCH_MOUSEID || finger_holds(L, 0)) break;
        feed(eng::InputEvent::Move, 0, {ev.motion.x * L.sx, ev.motion.y * L.sy});
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT || !L.mouse_down) break;
        L.mouse_down = false;
        feed(eng::InputEvent::Up, 0, {ev.button.x * L.sx, ev.button.y * L.sy});
        break;
      case SDL_FINGERDOWN: {
        int id = L.mouse_down ? 1 : 0;
        while (finger_holds(L, id)) ++id;
        L.fingers[ev.tfinger.fingerId] = id;
        feed(eng::InputEvent::Down, id,
             {ev.tfinger.x * static_cast<float>(e.window_w()), ev.tfinger.y * static_cast<float>(e.window_h())});
        break;
      }
      case SDL_FINGERMOTION: {
        auto it = L.fingers.find(ev.tfinger.fingerId);
        if (it != L.fingers.end())
          feed(eng::InputEvent::Move, it->second,
               {ev.tfinger.x * static_cast<float>(e.window_w()), ev.tfinger.y * static_cast<float>(e.window_h())});
        break;
      }
      case SDL_FINGERUP: {
        auto it = L.fingers.find(ev.tfinger.fingerId);
        if (it == L.fingers.end()) break;
        feed(eng::InputEvent::Up, it->second,
             {ev.tfinger.x * static_cast<float>(e.window_w()), ev.tfinger.y * static_cast<float>(e.window_h())});
        L.fingers.erase(it);
        break;
      }
      case SDL_MOUSEWHEEL: {
        eng::InputEvent w;
        w.type = eng::InputEvent::Wheel;
        w.wheel = ev.wheel.preciseY;
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) w.wheel = -w.wheel;
        if (w.wheel != 0) e.feed(w);
        break;
      }
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_RESIZED) resize(L);
        break;
      default: break;
    }
  }
}

// While a field has the focus the page puts its input element over it, so a
// phone shows its keyboard; typing comes back through ludo_text / ludo_key.
void sync_keyboard(Loop& L) {
  eng::Engine& e = *L.e;
  eng::Object* f = e.focused_input();
  eng::Rect r{};
  if (f) r = e.ui_rect(f);
  bool want = f != nullptr;
  bool moved = want && (r.x != L.keyboard_rect.x || r.y != L.keyboard_rect.y || r.w != L.keyboard_rect.w ||
                        r.h != L.keyboard_rect.h);
  if (want == L.keyboard && !moved) return;
  L.keyboard = want;
  L.keyboard_rect = r;
  if (!want) {
    EM_ASM({ if (Module.ludoKeyboard) Module.ludoKeyboard(false, 0, 0, 0, 0); });
    return;
  }
  eng::Vec2 tl = e.canvas_to_screen({r.x, r.y + r.h}), br = e.canvas_to_screen({r.x + r.w, r.y});
  // As fractions of the canvas, which the page maps to its own layout.
  double W = std::max(1, e.window_w()), H = std::max(1, e.window_h());
  EM_ASM({ if (Module.ludoKeyboard) Module.ludoKeyboard(true, $0, $1, $2, $3); }, tl.x / W, tl.y / H,
         (br.x - tl.x) / W, (br.y - tl.y) / H);
}

void frame() {
  Loop& L = *g_loop;
  double now = emscripten_get_now();
  pump(L);
  if (L.e->quit_requested()) {
    emscripten_cancel_main_loop();
    EM_ASM({ if (Module.ludoQuit) Module.ludoQuit(); });
    return;
  }
  if (L.paused) {
    L.last_ms = now;
    return;
  }
  double dt = L.last_ms > 0 ? (now - L.last_ms) / 1000.0 : 1.0 / 60;
  L.last_ms = now;
  L.e->step(std::clamp(dt, 0.0, kMaxDt));
  sync_keyboard(L);
  L.rend->draw(*L.e);
  SDL_RenderPresent(L.sr);
  if (!L.first_drawn) {
    L.first_drawn = true;
    EM_ASM({ if (Module.ludoFirstFrame) Module.ludoFirstFrame(); });
    // The work begun on threads runs once the first frame is shown.
    emscripten_async_call([](void*) { web::run_thread_work(); }, nullptr, 0);
  } else {
    web::run_thread_work();
  }
  ++L.frames_this_second;
  if (now - L.second_start_ms >= 1000) {
    L.fps = L.frames_this_second * 1000.0 / (now - L.second_start_ms);
    L.frames_this_second = 0;
    L.second_start_ms = now;
  }
}

EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* v, void*) {
  if (g_loop) set_paused(*g_loop, v->hidden != 0);
  return 0;
}

}  // namespace

bool start_browser(std::unique_ptr<eng::Engine> e, const BrowserOptions& o) {
  ludo_web_keep();
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  // Keys reach the game through the page (ludo_key / ludo_text), which also
  // serves the phone's keyboard; SDL listens on the canvas, which never takes
  // the keyboard focus.
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (o.report) o.report(std::string("cannot open the canvas: ") + SDL_GetError());
    return false;
  }
  auto L = std::make_unique<Loop>();
  L->report = o.report;
  L->win = SDL_CreateWindow("Ludo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, eng::kDefaultWindowW,
                            eng::kDefaultWindowH, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!L->win) {
    if (o.report) o.report(std::string("cannot open the canvas: ") + SDL_GetError());
    return false;
  }
  L->sr = SDL_CreateRenderer(L->win, -1, SDL_RENDERER_ACCELERATED);
  // No WebGL (an old phone, a browser with the GPU off): the 2D canvas.
  if (!L->sr) L->sr = SDL_CreateRenderer(L->win, -1, SDL_RENDERER_SOFTWARE);
  if (!L->sr) {
    if (o.report) o.report(std::string("cannot draw on the canvas: ") + SDL_GetError());
    SDL_DestroyWindow(L->win);
    return false;
  }
  SDL_StopTextInput();
  L->e = std::move(e);
  L->rend = std::make_unique<sdl::Renderer>(L->sr);
  // The page ships only DejaVu up front; a character it lacks makes the page
  // fetch the font that has it (ludo_add_font), once per character here.
  L->rend->on_missing_glyph([seen = std::unordered_set<char32_t>()](char32_t c) mutable {
    if (seen.insert(c).second) EM_ASM({ if (Module.ludoNeedGlyph) Module.ludoNeedGlyph($0); }, static_cast<int>(c));
  });
  if (!L->rend->font_error().empty() && o.report) o.report(L->rend->font_error());
  L->capture = std::make_unique<sdl::OffscreenCapture>(o.report);
  eng::Engine* eng_ptr = L->e.get();
  sdl::OffscreenCapture* cap = L->capture.get();
  L->e->set_capturer([eng_ptr, cap](const std::string& path, std::string* err) { return cap->save(*eng_ptr, path, err); });
  resize(*L);
  L->second_start_ms = emscripten_get_now();
  emscripten_set_visibilitychange_callback(nullptr, 0, on_visibility);
  g_loop = L.release();  // lives as long as the page
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(g_loop->sr, &info) == 0)
    EM_ASM({ Module.ludoRenderer = UTF8ToString($0); }, info.name);
  // Marks, for the page's measurements, the end of setting up the canvas and
  // its fonts; what follows up to the first frame is drawing it.
  EM_ASM({ performance.mark('ludo-canvas'); });
  emscripten_set_main_loop(frame, 0, 0);
  return true;
}

}  // namespace web

// Called by the page (web/ludo.js).
extern "C" {

EMSCRIPTEN_KEEPALIVE void ludo_key(int key) {
  if (!web::g_loop) return;
  using T = eng::InputEvent;
  static const T::Type kKeys[] = {T::Back, T::Backspace, T::Enter, T::Delete, T::Left, T::Right, T::Home, T::End};
  if (key < 0 || key >= static_cast<int>(sizeof kKeys / sizeof kKeys[0])) return;
  web::feed(kKeys[key]);
}

EMSCRIPTEN_KEEPALIVE void ludo_text(const char* text) {
  if (!web::g_loop || !text || !*text) return;
  eng::InputEvent t;
  t.type = eng::InputEvent::Text;
  t.text = text;
  web::g_loop->e->feed(t);
}

// A font file the page has written into the file system, for the characters
// DejaVu lacks.
EMSCRIPTEN_KEEPALIVE void ludo_add_font(const char* path) {
  if (web::g_loop && path) web::g_loop->rend->add_fallback_font(path);
}

EMSCRIPTEN_KEEPALIVE double ludo_fps() { return web::g_loop ? web::g_loop->fps : 0; }

}  // extern "C"

namespace web {
eng::Engine* browser_engine() { return g_loop ? g_loop->e.get() : nullptr; }
}  // namespace web
