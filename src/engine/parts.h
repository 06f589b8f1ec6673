// The parts an object carries: its sprite, label, UI element, camera and
// frame animation, and the counted fields and owners through which the
// engine learns that an object may have become tappable or a camera.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/types.h"

namespace eng {

class Object;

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
  // The button Enter presses while this field has the focus (a panel's OK),
  // as a tap would: only while it is enabled and shown.
  Ref<Object> enter_presses;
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

}  // namespace eng
