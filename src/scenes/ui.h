// Small helpers for building screen-layout elements in scene code.
#pragma once

#include <functional>
#include <string>

#include "pieces/effects.h"
#include "engine/engine.h"
#include "engine/ui_factory.h"

namespace ui {

// Anchors are fractions of the parent, with (0, 0) at the bottom left and (1, 1) at the top right.
// Offsets from a top anchor are therefore negative to go down the screen.
inline constexpr eng::Vec2 kCenter{0.5f, 0.5f}, kTop{0.5f, 1}, kBottom{0.5f, 0}, kTopLeft{0, 1}, kTopRight{1, 1},
    kBottomLeft{0, 0}, kBottomRight{1, 0};

inline eng::Object* element(eng::Engine& e, const std::string& name, eng::Object* parent, eng::UiKind kind,
                            eng::Vec2 anchor, eng::Vec2 offset, eng::Vec2 size) {
  return eng::create_ui(e, name, parent, kind, anchor, offset, size);
}

inline eng::Object* group(eng::Engine& e, const std::string& name, eng::Object* parent, eng::Vec2 anchor = kCenter,
                          eng::Vec2 offset = {}, eng::Vec2 size = {0, 0}) {
  return element(e, name, parent, eng::UiKind::Group, anchor, offset, size);
}

// A group that fills its parent (or the canvas).
inline eng::Object* fill(eng::Engine& e, const std::string& name, eng::Object* parent) {
  eng::Object* o = group(e, name, parent);
  // Spreading the two anchors to opposite corners ties the group to the parent's edges. Its own
  // size stays zero and adds nothing to that.
  o->ui->anchor_min = {0, 0};
  o->ui->anchor_max = {1, 1};
  return o;
}

// `blocks` is off by default, so decoration leaves taps to whatever lies beneath; cards, dimmers
// and bars turn it on.
inline eng::Object* image(eng::Engine& e, const std::string& name, eng::Object* parent, const std::string& img,
                          eng::Vec2 anchor, eng::Vec2 offset, eng::Vec2 size, eng::Color color = {1, 1, 1, 1},
                          bool blocks = false) {
  eng::Object* o = element(e, name, parent, eng::UiKind::Image, anchor, offset, size);
  o->ui->image = img;
  o->ui->color = color;
  o->ui->blocks_taps = blocks;
  return o;
}

inline eng::Object* text(eng::Engine& e, const std::string& name, eng::Object* parent, const std::string& t,
                         eng::Vec2 anchor, eng::Vec2 offset, eng::Vec2 size, float font = 56,
                         eng::Color color = {0.15f, 0.15f, 0.2f, 1}, bool bold = false) {
  eng::Object* o = element(e, name, parent, eng::UiKind::Text, anchor, offset, size);
  o->ui->text = t;
  o->ui->font_size = font;
  o->ui->text_color = color;
  o->ui->bold = bold;
  return o;
}

// The caption's size follows the height: a button 140 units high gets a font of 58.8. An empty
// caption with a transparent colour makes an invisible tap area over other elements.
inline eng::Object* button(eng::Engine& e, const std::string& name, eng::Object* parent, const std::string& caption,
                           eng::Vec2 anchor, eng::Vec2 offset, eng::Vec2 size, std::function<void()> click,
                           eng::Color color = {0.96f, 0.55f, 0.18f, 1}, const std::string& img = "button") {
  eng::Object* o = element(e, name, parent, eng::UiKind::Button, anchor, offset, size);
  o->ui->text = caption;
  o->ui->image = img;
  o->ui->color = color;
  o->ui->font_size = size.y * 0.42f;
  o->ui->text_color = {1, 1, 1, 1};
  o->ui->bold = true;
  o->ui->on_click = std::move(click);
  return o;
}

// A round button showing an icon.
inline eng::Object* icon_button(eng::Engine& e, const std::string& name, eng::Object* parent, const std::string& icon,
                                eng::Vec2 anchor, eng::Vec2 offset, float size, std::function<void()> click,
                                eng::Color color = {0.2f, 0.25f, 0.35f, 0.92f}) {
  eng::Object* b = button(e, name, parent, "", anchor, offset, {size, size}, std::move(click), color, "button_round");
  // The icon takes 56% of the button's width, 84 units on a button of 150. It does not block taps,
  // so they reach the button under it.
  image(e, name + "_icon", b, icon, kCenter, {}, {size * 0.56f, size * 0.56f});
  return b;
}

// A panel: a root that scales from 0 (closed) to 1 (open), holding a dimmer
// that catches taps and a card. Returns the root; `card` receives the card.
inline eng::Object* panel(eng::Engine& e, const std::string& name, eng::Object* parent, eng::Vec2 card_size,
                          eng::Object** card, const std::string& title) {
  // The root has no size and serves only as the common parent, so scaling it opens or closes the
  // dimmer and card together. The dimmer is 4000 units square to reach past the screen's edges,
  // and the card blocks taps as well.
  eng::Object* root = group(e, name, parent, kCenter, {0, 0}, {0, 0});
  image(e, name + "_dim", root, "", kCenter, {}, {4000, 4000}, {0, 0, 0, 0.55f}, true);
  eng::Object* c = image(e, name + "_card", root, "panel", kCenter, {}, card_size, {1, 1, 1, 1}, true);
  text(e, name + "_title", c, title, kTop, {0, -110}, {card_size.x - 120, 110}, 78, {0.16f, 0.18f, 0.26f, 1}, true);
  // A new panel is closed; a scene that wants it open from the start sets the scale to 1
  // afterwards.
  root->scale = {0, 0, 0};
  root->add<panel_fade>();
  if (card) *card = c;
  return root;
}

}  // namespace ui
