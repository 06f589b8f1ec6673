// The engine's façade: scenes, the frame loop and its jumps, tweens, input
// for the next frame, geometry, captures and the services it holds. Pure
// C++; the front ends (SDL window, headless, browser) feed it input and
// frame times and draw what it holds. What it works on has headers of its
// own: object.h (objects, behaviours, handles), parts.h (what an object
// carries), input.h, random.h, scheduler.h (delayed calls), actions.h
// (tweens and frame animations), text_field.h. Their code: object.cpp,
// scheduler.cpp, actions.cpp, input_dispatch.cpp (input and taps),
// view.cpp (camera and layout geometry), random.cpp, and engine.cpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/audio.h"
#include "engine/actions.h"
#include "engine/device.h"
#include "engine/frame_clock.h"
#include "engine/input.h"
#include "engine/object.h"
#include "engine/random.h"
#include "engine/scheduler.h"
#include "engine/silent_audio.h"
#include "engine/text_field.h"
#include "engine/types.h"
#include "net/http.h"
#include "store/settings.h"
#include "store/store.h"

namespace eng {

using SceneBuilder = std::function<void(Engine&)>;
void register_scene(const std::string& name, SceneBuilder builder);
bool scene_exists(const std::string& name);
std::vector<std::string> scene_names();

constexpr float kCanvasW = 1080, kCanvasH = 1920;
constexpr int kDefaultWindowW = 540, kDefaultWindowH = 960;

class Engine {
 public:
  explicit Engine(uint64_t seed = 1);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine* current();

  // Objects.
  Object* create(const std::string& name, Object* parent = nullptr);
  void destroy(Object* o);  // at the end of the frame
  Object* find(const std::string& name) const;  // first live object of that name
  std::vector<Object*> objects() const;  // live objects, creation order
  bool alive(uint64_t id) const;

  // Scenes: a load replaces the current scene at the end of the frame.
  void load_scene(const std::string& name);
  void load_scene_now(const std::string& name);  // start-up, tests
  const std::string& scene_name() const { return scene_; }

  // Time.
  void step(double dt);  // one frame
  void run_frames(int n, double dt = 1.0 / 60);
  void run_for(double seconds, double dt = 1.0 / 60);
  // Up to `max_frames` frames of `dt`, for headless runs that draw nothing
  // in between: frames in which nothing is due (no input, no start, no
  // delayed call, no tween or animation ending, no transfer, and only
  // behaviours that may skip frames) only move the clock; the first frame
  // that is due runs and ends the call. Behaviours that only animate do not
  // run in these frames; the next step() tells them what they missed.
  // Returns the frames it advanced. Every rule and timing is as with step():
  // the clock sums the same steps.
  int advance(int max_frames, double dt = 1.0 / 60);
  double time() const { return time_; }
  double dt() const { return dt_; }
  int64_t frame() const { return frame_; }

  // Input for the next frame.
  void feed(const InputEvent& e);
  const InputSnapshot& input() const { return input_; }
  // Convenience for tests and scripts: press now, release next frame.
  void tap_at(Vec2 window_px);
  // For a driver that taps on purpose (the simulator): told what each press
  // reaches before it acts, and false lets the press fall on nothing.
  using PressCheck = std::function<bool(Object* ui, Object* world)>;
  void set_press_check(PressCheck check) { press_check_ = std::move(check); }
  // What a press at this window point would reach now: the UI element, else
  // (in `world`) the sprite, exactly as the tap dispatch decides.
  Object* hit_at(Vec2 window_px, Object** world) const {
    return press_hit(screen_to_canvas(window_px), screen_to_world(window_px), world);
  }

  // Window and camera geometry.
  void set_window_size(int w, int h) { win_w_ = w, win_h_ = h; }
  int window_w() const { return win_w_; }
  int window_h() const { return win_h_; }
  Rect canvas_viewport() const;  // the letterboxed canvas, in window pixels (y down from top)
  // The canvas is kCanvasW wide; a window taller than 9:16 makes it taller
  // than kCanvasH, so the screen layout's top and bottom follow the window's
  // edges while the world keeps its scale (the board stays as wide).
  float canvas_h() const;
  // Window pixels per canvas unit of the world's scale: the height the
  // kCanvasH canvas would have in this window.
  float world_view_h(const Rect& viewport) const;
  Object* main_camera() const;
  Vec3 screen_to_world(Vec2 window_px) const;
  Vec2 world_to_screen(Vec3 world) const;
  Vec2 screen_to_canvas(Vec2 window_px) const;
  Vec2 canvas_to_screen(Vec2 canvas) const;
  Rect ui_rect(const Object* o) const;  // canvas units, y up
  // The rects of many elements at once, each parent's layout worked out once.
  void ui_rects(const std::vector<Object*>& objs, std::vector<Rect>& out) const;

  // Tweens; each belongs to its object and is dropped with it.
  int tween(Object* o, TweenProp prop, Vec3 to, double duration, Ease ease = Ease::Default,
            std::function<void()> done = {});
  int tween_color(Object* o, Color to, double duration, Ease ease = Ease::Default,
                  std::function<void()> done = {});
  // Tween `id`, when it ends, goes on from there to `to`, as a callback
  // starting that tween would (false when there is no such position or scale
  // tween).
  bool then_tween(int id, Vec3 to, double duration, Ease ease = Ease::Default) {
    return actions_.then(id, to, duration, ease);
  }
  void cancel_tweens(Object* o);
  int tween_count(const Object* o) const;
  // The objects of the running tweens, one per tween, for a look at many
  // objects at once.
  template <class F>
  void each_tweened(F&& f) const {
    actions_.each_tweened(f);
  }

  // Frame animations.
  void play_animation(Object* o);

  // UI elements in drawing order (bottom first): by their root's layer, then
  // creation order. Taps go to the topmost.
  std::vector<Object*> ui_draw_order() const;
  // World objects with a sprite or label, in drawing order (bottom first).
  std::vector<Object*> world_draw_order() const;

  // The app went to the background (true) or came back (false).
  void app_pause(bool paused);

  // The game asks to close (the exit panel's quit button); front ends obey.
  void request_quit() { quit_ = true; }
  bool quit_requested() const { return quit_; }

  // A picture of the screen as it is drawn at the end of this frame, saved
  // to `path` by the front end before the next frame runs; `done` runs at
  // the start of that next frame (false with a reason when none was made).
  using CaptureDone = std::function<void(bool ok, const std::string& error)>;
  void request_capture(const std::string& path, CaptureDone done);
  // Front ends: draw the current state into `path`; set once.
  using Capturer = std::function<bool(const std::string& path, std::string* error)>;
  void set_capturer(Capturer c) { capturer_ = std::move(c); }

  // Called once a frame after the tweens (HTTP transfers hand over here).
  void add_poller(std::function<void()> fn) { pollers_.push_back(std::move(fn)); }

  // Services.
  Random& random() { return random_; }
  KeyValueStore& store() { return *store_; }
  void set_store(std::unique_ptr<KeyValueStore> s) { store_ = std::move(s); }
  AudioBackend& audio() { return *audio_; }
  void set_audio(std::unique_ptr<AudioBackend> a) { audio_ = std::move(a); }
  Device& device() { return *device_; }
  void set_device(std::unique_ptr<Device> d) { device_ = std::move(d); }
  HttpClient& http() { return *http_; }
  void set_http(std::unique_ptr<HttpClient> h) { http_ = std::move(h); }
  Settings& settings() { return settings_; }

  // Diagnostic log: kept in memory (last lines) and counted per text.
  void log(const std::string& line);
  static constexpr size_t kLogKept = 500;
  std::vector<std::string> log_lines() const;  // the last kLogKept, oldest first
  int log_count(const std::string& line) const;
  bool echo_log = false;

  // Objects that want taps in their own way (text fields) ask here.
  Object* focused_input() const { return focused_; }
  void focus_input(Object* o);

 private:
  friend class Object;
  friend class Behaviour;
  ActionManager::Tween& start_tween(Object* o, double duration, Ease e, std::function<void()> done);
  void behaviour_added(Behaviour* b);
  void build_input();
  bool input_idle() const;
  void dispatch_taps();
  void run_starts();
  // A frame is its input part (clock, input, starts, taps, updates) and
  // the rest (delayed calls, tweens, animations, transfers, reaping, loads).
  void run_frame(double dt, bool lean);
  void run_frame_input(double dt, bool lean);
  void run_frame_rest();
  void run_updates(bool lean);
  bool can_jump() const;
  bool jump_ready() const;  // all that can_jump asks but the input
  // How many frames from `first` on (at most `max`) pass with nothing due.
  int quiet_run(int64_t first, double dt, int max);
  int advance_through_input(int max_frames, double dt);
  // Frames `first` to `first + n - 1` pass with nothing due: what moves is
  // stepped and written once, and the clock reads the last of them.
  void jump_over(int64_t first, int n, double dt);
  void reap();
  void do_load(const std::string& name);
  // What a press reaches: the UI element, else (in `world`) the sprite.
  Object* press_hit(Vec2 canvas, Vec3 world_pos, Object** world) const;
  // Objects with a tappable sprite, with UI that may catch a tap, and with a
  // camera, in creation order: gathered again whenever detail::parts_epoch
  // moves.
  void gather_parts() const;
  void refresh_parts() const;
  mutable std::vector<Object*> tap_sprites_, cameras_;
  // The UI that may catch a tap, grouped by the child of its topmost
  // ancestor (a panel, a bar): a closed panel is passed over without
  // reading what is in it. `root` is the topmost ancestor with UI (or the
  // element), `order` its place in creation order, which breaks ties
  // between equal layers.
  struct TapUi {
    Object* o;
    const Object* root;
    uint32_t order;
  };
  struct TapGroup {
    const Object* gate;  // null: the elements lie at most one below the top
    uint32_t begin, end;
  };
  mutable std::vector<TapUi> tap_ui_members_;
  mutable std::vector<TapGroup> tap_ui_groups_;
  mutable uint64_t parts_seen_ = ~uint64_t{0};

  static thread_local Engine* current_;
  mutable uint64_t layout_stamp_ = 0;
  Rect ui_rect_in(const Object* o, uint64_t stamp) const;
  std::vector<std::unique_ptr<Object>> objects_;
  std::vector<uint64_t> ids_;  // of objects_, in the same order
  std::string scene_;
  std::string pending_scene_;
  double time_ = 0, dt_ = 1.0 / 60;
  FrameClock clock_;  // time_ is its now()
  // The frame whose clock first reaches the next delayed call, kept while
  // that call and the clock's base and length stay: it is a count from the
  // base, the same for every frame asking.
  struct DueFrame {
    double due = -1, base = 0, dt = 0;
    int64_t frame = 0;
  };
  DueFrame due_frame_;
  int64_t frames_to_due(double due);
  void move_clock(double dt, int64_t frames);
  int64_t frame_ = 0;
  int win_w_ = kDefaultWindowW, win_h_ = kDefaultWindowH;
  bool quit_ = false;

  // Nothing new came in and nothing is down, but the last snapshot still
  // holds input: the next build_input only clears it.
  bool input_settling() const;
  std::vector<InputEvent> events_;
  PressCheck press_check_;
  bool snapshot_holds_input_ = false;  // input_ has anything in it (set by build_input)
  std::vector<InputEvent> events_in_;  // build_input's, kept for its buffer
  InputSnapshot input_;
  struct TouchState {
    Vec2 pos, last;
    bool down = false;
    bool began = false, ended = false;
    int taps = 1;
  };
  // The touches by id, in id order: a few at most, in one buffer.
  std::vector<std::pair<int, TouchState>> touches_;
  TouchState* find_touch(int id);
  TouchState& touch_at(int id);  // found, or added
  struct LastTap {
    double time = -10;
    Vec2 pos;
    int count = 0;
  } last_tap_;
  std::vector<Vec2> pending_up_;  // tap_at releases
  Object* pressed_button_ = nullptr;
  uint64_t pressed_button_id_ = 0;
  Object* focused_ = nullptr;
  uint64_t focused_id_ = 0;

  // Behaviours waiting for their start, and those that run every frame, in
  // the order they were added.
  std::vector<std::pair<uint64_t, Behaviour*>> unstarted_, updating_;
  std::vector<std::pair<uint64_t, Behaviour*>> starting_;  // scratch of run_starts
  std::vector<Behaviour*> eager_;  // those of updating_ that do not only animate, in the same order
  size_t doomed_ = 0;       // objects waiting for the end of the frame
  // Moves whenever an object may have become active (switched on, moved to
  // another parent, freed from a destroyed one) or a behaviour was added:
  // until then the behaviours waiting to start still wait.
  uint64_t start_epoch_ = 0;
  uint64_t starts_seen_ = ~uint64_t{0};
  uint64_t lean_frames_ = 0;  // frames in which the animating behaviours did not run
  Scheduler scheduler_;
  ActionManager actions_;
  std::vector<std::function<void()>> pollers_;
  struct Capture {
    std::string path;
    CaptureDone done;
  };
  std::vector<Capture> captures_;
  Capturer capturer_;
  void run_captures();

  Random random_;
  std::unique_ptr<KeyValueStore> store_;
  std::unique_ptr<AudioBackend> audio_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<HttpClient> http_;
  Settings settings_;
  // Each text once with its count (the map's nodes stay put), and a ring
  // of the last lines pointing at them.
  std::unordered_map<std::string, int> log_counts_;
  std::vector<const std::string*> log_;
  size_t log_next_ = 0;  // lines logged so far
  std::pair<const std::string, int>* last_logged_ = nullptr;
};

template <class T, class... A>
T* Object::add(A&&... args) {
  auto b = std::make_unique<T>(std::forward<A>(args)...);
  T* raw = b.get();
  raw->object_ = this;
  behaviours_.push_back(std::move(b));
  found_.clear();
  engine_->behaviour_added(raw);
  raw->awake();
  return raw;
}

// Template for creating a scene object (a piece template, say).
using Template = std::function<Object*(Engine&, Vec3 position)>;

}  // namespace eng
