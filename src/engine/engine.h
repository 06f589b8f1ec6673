// The engine core: objects, behaviours, delayed calls, tweens, frame
// animations, scenes, clock, random, input snapshot and log. Pure C++; the
// front ends (SDL window, headless) feed it input and frame times and draw
// what it holds. `Engine` is the façade; its parts live in their own units:
// object.cpp (objects and behaviours), scheduler.* (delayed calls),
// actions.* (tweens and frame animations), input_dispatch.cpp (input and
// taps), view.cpp (camera and layout geometry), random.cpp, and engine.cpp
// (scenes, the frame loop and its jumps).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/audio.h"
#include "engine/actions.h"
#include "engine/device.h"
#include "engine/scheduler.h"
#include "engine/silent_audio.h"
#include "engine/text_field.h"
#include "engine/types.h"
#include "net/http.h"
#include "store/settings.h"
#include "store/store.h"

namespace eng {

class Engine;
class Object;
class Behaviour;

namespace detail {
// One address per type: the key of Object::get's look-ups.
template <class T>
inline constexpr char type_key = 0;
}  // namespace detail

// ---------------------------------------------------------------- handles

// A weak reference that knows whether its object is still alive. Ids are
// never reused within a process, so a handle to an object of an unloaded
// scene (or of an engine that is gone) reads as empty.
bool object_alive(uint64_t id);

namespace detail {
// Moves whenever objects are freed: until then a handle found alive still
// points at its object and need only ask whether it was destroyed.
inline std::atomic<uint64_t> frees{0};
}  // namespace detail

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p);  // NOLINT: implicit from a pointer, like a scene reference
  T* get() const;
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { ptr_ = nullptr, id_ = 0; }
  bool operator==(const Ref& o) const { return get() == o.get(); }

 private:
  T* ptr_ = nullptr;
  uint64_t id_ = 0;
  mutable uint64_t seen_ = ~uint64_t{0};  // detail::frees when last found alive
};

// Class-wide registration: a new object takes the slot only if no live object
// holds it. A later copy is neither registered nor removes the first.
template <class T>
bool register_instance(Ref<T>& slot, T* self) {
  if (slot) return false;
  slot = Ref<T>(self);
  return true;
}

// ------------------------------------------------------------- components

namespace detail {
// Counts every change that can make an object tappable or a camera (a
// sprite, UI or camera part set, a tappable flag or kind changed, objects
// freed): the engine keeps its lists of tap candidates and cameras until the
// count moves.
inline std::atomic<uint64_t> parts_epoch{0};
inline void parts_changed() { parts_epoch.fetch_add(1, std::memory_order_relaxed); }
}  // namespace detail

// A field that decides whether a part catches taps; reads are plain, every
// write is counted.
template <class T>
class TapField {
 public:
  TapField(T v = T{}) : v_(v) {}  // NOLINT: reads and writes as a T
  TapField(const TapField&) = default;
  TapField& operator=(const TapField& o) {
    v_ = o.v_;
    detail::parts_changed();
    return *this;
  }
  TapField& operator=(T v) {
    v_ = v;
    detail::parts_changed();
    return *this;
  }
  operator T() const { return v_; }  // NOLINT

 private:
  T v_;
};

// Whether a new part can put its object in one of the engine's lists
// (overloads for the parts that only sometimes can).
template <class T>
bool may_join_lists(const T&) {
  return true;
}

// An object's sprite, UI or camera part: owned like a unique_ptr, and
// setting it is counted, unless it replaces nothing and joins no list (a
// sprite made without taps, as effects make them).
template <class T>
class Part {
 public:
  Part() = default;
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  Part& operator=(std::unique_ptr<T> p) {
    const bool counts = p_ != nullptr || (p && may_join_lists(*p));
    p_ = std::move(p);
    if (counts) detail::parts_changed();
    return *this;
  }
  Part& operator=(std::nullptr_t) { return *this = std::unique_ptr<T>(); }
  void reset() { *this = nullptr; }
  T* operator->() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* get() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }

 private:
  std::unique_ptr<T> p_;
};

// A world-space picture. `size` is in the object's local units, so the drawn
// size follows the object's scale.
struct Sprite {
  std::string image;
  Color tint;
  int order = 0;
  bool visible = true;
  Vec2 size{1, 1};
  TapField<bool> tappable = false;  // receives taps (like a collider)
};
inline bool may_join_lists(const Sprite& s) { return s.tappable; }

// Text placed on the board, in world units.
struct Label {
  std::string text;
  Color color{0, 0, 0, 1};
  float height = 0.3f;  // world units
  int order = 0;
  bool visible = true;
  bool bold = true;
  float max_width = 0;  // world units; longer text is shrunk to fit (0: no limit)
};

enum class UiKind { Group, Image, Text, Button, Input };
enum class Align { Left, Center, Right };

// A screen-layout element on the reference canvas (kCanvasW x kCanvasH,
// y up). Its rect follows its parent's rect through anchors, like a phone UI
// toolkit's layout; the object's scale scales it about its pivot.
struct UiElement {
  TapField<UiKind> kind = UiKind::Group;
  Vec2 anchor_min{0.5f, 0.5f}, anchor_max{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 offset;      // anchored position of the pivot
  Vec2 size{100, 100};  // added to the anchors' span
  bool visible = true;
  // Image, and the background of buttons and inputs.
  std::string image;
  Color color{1, 1, 1, 1};
  TapField<bool> blocks_taps = true;  // an image that catches taps so the board does not get them
  // Text, button caption and input text.
  std::string text;
  float font_size = 48;  // canvas units
  Color text_color{0, 0, 0, 1};
  Align align = Align::Center;
  bool bold = false;
  // Button.
  bool enabled = true;
  std::function<void()> on_click;
  // Input field. `value` empty means "no text value", distinct from "".
  std::optional<std::string> value;
  std::string placeholder;
  std::function<void(const std::string&)> on_change;
  int max_chars = 0;  // 0: unlimited, else UTF-16 code units
  bool focused = false;
  // While focused: the caret as a byte offset into `value` (always on a
  // character boundary), and whether the whole text is selected, so that
  // typing replaces it.
  size_t caret = 0;
  bool all_selected = false;
  // Draw layer of a root element (children follow their root): higher draws
  // above and catches taps first. Ads use a high layer.
  int layer = 0;
};

struct Camera {
  float ortho_size = 7.06f;  // half the visible height in world units
  Color background{0.1f, 0.1f, 0.12f, 1};
};

// Switches the image of its object's sprite (or UI image) through frames;
// when a run ends it calls `on_end` on the object's behaviours. It loops while
// it stays enabled.
struct FrameAnimation {
  std::vector<std::string> frames;
  float frame_time = 1.0f / 24;
  std::string on_end;
  bool enabled = false;
  double elapsed = 0;
  int current = 0;
  int64_t started_frame = -1;
};

// A UI element's layout: its rect in its parent's unscaled layout units, and
// the affine (scale, then translate) that maps those units to the canvas.
struct UiLayout {
  Rect local;
  float sx = 1, sy = 1, tx = 0, ty = 0;
  uint64_t stamp = 0;  // the batch of rects it was worked out for
};

// ------------------------------------------------------------------ object

class alignas(64) Object {
  // What every scan of the objects reads (taps, bounds, activity, the
  // lists of parts) fills the first cache line, so a scan touches one line
  // of each object.
  Object* parent_ = nullptr;
  bool active_ = true;
  bool persistent_ = false;
  bool doomed_ = false;

 public:
  Part<Sprite> sprite;
  Part<UiElement> ui;
  Part<Camera> camera;
  Vec3 local_position;
  Vec3 scale{1, 1, 1};
  Vec3 rotation;  // euler angles in degrees, z about the screen axis
  std::unique_ptr<Label> label;
  std::unique_ptr<FrameAnimation> anim;

  std::string name;

  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  uint64_t id() const { return id_; }
  Engine& engine() const { return *engine_; }
  // Destroyed this frame: gone at its end, and no longer alive meanwhile.
  bool destroyed() const { return doomed_; }

  Object* parent() const { return parent_; }
  void set_parent(Object* p, bool keep_world = false);
  int child_count() const { return static_cast<int>(children_.size()); }
  Object* child(int i) const;
  const std::vector<Object*>& children() const { return children_; }
  Object* find_child(const std::string& child_name) const;

  bool active_self() const { return active_; }
  bool active() const;  // self and every ancestor
  void set_active(bool a);

  Vec3 position() const;
  void set_position(Vec3 world);
  Vec3 lossy_scale() const;

  // Marks the object (and its children) to survive scene loads.
  void keep_across_loads();
  bool persistent() const;

  // The answer per type is kept (a miss too) until a behaviour is added:
  // pieces and dice are asked for their records on every move and tap.
  template <class T>
  T* get() const {
    const void* key = &detail::type_key<T>;
    for (const auto& [k, b] : found_)
      if (k == key) return static_cast<T*>(b);
    T* hit = nullptr;
    for (auto& b : behaviours_)
      if ((hit = dynamic_cast<T*>(b.get()))) break;
    found_.push_back({key, hit});
    return hit;
  }
  template <class T, class... A>
  T* add(A&&... args);

  const std::vector<std::unique_ptr<Behaviour>>& behaviours() const { return behaviours_; }
  // Runs the named operation on the first behaviour that defines it.
  bool call(const std::string& op);

  // World-space bounds of the sprite, centred on the object.
  Rect sprite_bounds() const;
  // Whether it is active and, if so, its sprite bounds: one walk up for both.
  bool active_bounds(Rect& out) const;

 private:
  friend class Engine;
  Object(Engine* e, uint64_t id) : engine_(e), id_(id) {}
  float rotation_z_world() const;
  bool plain_position(Vec3& out) const;
  Rect bounds_at(Vec3 p, Vec3 s) const;
  Engine* engine_;
  uint64_t id_;
  std::vector<Object*> children_;
  std::vector<std::unique_ptr<Behaviour>> behaviours_;
  // Keyed by type, the Behaviour* already cast to that type's address.
  mutable std::vector<std::pair<const void*, void*>> found_;
  mutable UiLayout layout_;  // kept for the rects of one batch (Engine::ui_rects)
};

// --------------------------------------------------------------- behaviour

class Behaviour {
 public:
  virtual ~Behaviour() = default;
  Object* object() const { return object_; }
  Engine& engine() const { return object_->engine(); }

  virtual void awake() {}       // when added to its object
  virtual void start() {}       // before its first frame
  // Every frame while the object is active. Behaviours that do not override
  // it drop out of the per-frame loop after their first frame.
  virtual void update() { skip_update_ = true; }
  virtual void on_tap() {}      // the object was tapped
  virtual void on_app_pause(bool /*paused*/) {}

  // What update() needs of the frames, for runs that jump the clock over
  // frames in which nothing is due (Engine::advance). EveryFrame: no frame
  // is jumped while it runs. OnInput: it acts only on a frame with input,
  // and jumped frames have none. Animates: it changes only what is drawn; it
  // is told how many frames it missed before its next update.
  enum class Stepping { EveryFrame, OnInput, Animates };
  virtual Stepping stepping() const { return Stepping::EveryFrame; }
  virtual void frames_skipped(int /*frames*/) {}

  // Operations callable by name (delayed calls, animation ends).
  void def(const std::string& op, std::function<void()> fn) { ops_[op] = std::move(fn); }
  bool call(const std::string& op);
  bool has_op(const std::string& op) const { return ops_.count(op) != 0; }

  void invoke(const std::string& op, double delay_s);
  void invoke_repeating(const std::string& op, double first_s, double every_s);
  void cancel_invoke(const std::string& op = "");
  bool is_invoking(const std::string& op) const;

 private:
  friend class Object;
  friend class Engine;
  Object* object_ = nullptr;
  bool started_ = false;
  bool skip_update_ = false;
  uint64_t lean_seen_ = 0;  // the engine's lean-frame count at its last update
  Stepping stepping_ = Stepping::EveryFrame;  // stepping(), read once when added
  std::map<std::string, std::function<void()>> ops_;
};


// ------------------------------------------------------------------- input

struct Touch {
  int id = 0;
  Vec2 pos;    // window pixels, y down
  Vec2 delta;  // movement since the last frame
  int tap_count = 1;
  enum Phase { Began, Moved, Stationary, Ended } phase = Began;
};

struct InputSnapshot {
  std::vector<Touch> touches;  // touches down this frame (ended ones included once)
  bool pointer_down = false;   // primary pointer went down this frame
  bool pointer_held = false;
  bool pointer_up = false;     // went up this frame
  Vec2 pointer;                // window pixels, y down
  bool back = false;
  std::string text;            // typed this frame
  bool backspace = false;
  bool enter = false;
  std::vector<TextEdit> edits;  // typing, deleting and caret keys, in order
  int touch_count() const;     // touches currently down (not ended)
};

// Raw events that the front ends (window, script) hand to the engine.
struct InputEvent {
  enum Type { Down, Move, Up, Back, Text, Backspace, Enter, Wheel, Delete, Left, Right, Home, End } type = Down;
  int touch = 0;  // 0 is the mouse / primary pointer
  Vec2 pos;
  std::string text;
  float wheel = 0;
};

// ------------------------------------------------------------------ random

// One seeded source. Tests can queue the next values of `range`.
class Random {
 public:
  explicit Random(uint64_t seed = 1) { reseed(seed); }
  void reseed(uint64_t seed);
  int range(int lo, int hi);  // uniform, both ends included
  void queue(std::vector<int> values) { for (int v : values) queued_.push_back(v); }
  size_t queued() const { return queued_.size(); }

 private:
  uint64_t s_[4]{};
  uint64_t next();
  std::deque<int> queued_;
};

// ------------------------------------------------------------------ engine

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

namespace detail {
inline uint64_t id_of(const Object* o) { return o->id(); }
inline uint64_t id_of(const Behaviour* b) { return b->object()->id(); }
inline const Object* object_of(const Object* o) { return o; }
inline const Object* object_of(const Behaviour* b) { return b->object(); }
}  // namespace detail

template <class T>
Ref<T>::Ref(T* p) : ptr_(p), id_(p ? detail::id_of(p) : 0) {}

template <class T>
T* Ref<T>::get() const {
  if (!ptr_) return nullptr;
  const uint64_t f = detail::frees.load(std::memory_order_relaxed);
  if (f != seen_) {
    if (!object_alive(id_)) return nullptr;
    seen_ = f;
    return ptr_;
  }
  return detail::object_of(ptr_)->destroyed() ? nullptr : ptr_;
}

// Template for creating a scene object (a piece template, say).
using Template = std::function<Object*(Engine&, Vec3 position)>;

}  // namespace eng
