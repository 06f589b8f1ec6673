/*
 * Shows one message at a time on a card that survives scene loads. The first Toast::show() builds
 * the card and its text and remembers them in g_toast; later calls reuse them, and set() replaces
 * the text, the width and the clock. update() derives the fade from the time since shown_at_.
 */
#include "shell/toast.h"

#include <algorithm>

#include "engine/ui_factory.h"

namespace {
eng::Ref<Toast> g_toast;
const eng::Color kBack{0.12f, 0.13f, 0.17f, 0.92f};

// A toast never takes a tap.
eng::Object* element(eng::Engine& e, const char* name, eng::Object* parent, eng::UiKind kind, eng::Vec2 anchor,
                     eng::Vec2 offset, eng::Vec2 size) {
  eng::Object* o = eng::create_ui(e, name, parent, kind, anchor, offset, size);
  o->ui->blocks_taps = false;
  return o;
}
}  // namespace

void Toast::show(eng::Engine& e, const std::string& text, bool long_duration) {
  if (!g_toast) {
    eng::Object* root = element(e, "toast", nullptr, eng::UiKind::Image, {0.5f, 0}, {0, 140}, {900, 130});
    root->ui->image = "#rounded";
    root->ui->color = kBack;
    root->ui->layer = kLayer;
    root->ui->visible = false;
    root->keep_across_loads();
    Toast* t = root->add<Toast>();
    t->text_ = element(e, "toast_text", root, eng::UiKind::Text, {0.5f, 0.5f}, {}, {840, 110});
    t->text_->ui->font_size = 46;
    t->text_->ui->text_color = {1, 1, 1, 1};
    g_toast = t;
  }
  g_toast->set(text, long_duration ? kLong : kShort);
}

std::string Toast::showing(eng::Engine&) {
  Toast* t = g_toast.get();
  return t && t->object()->ui->visible ? t->message_ : std::string();
}

void Toast::set(const std::string& text, double duration) {
  message_ = text;
  shown_at_ = engine().time();
  duration_ = duration;
  text_->ui->text = text;
  // Long texts get a wider card, up to the screen's width.
  float w = std::clamp(static_cast<float>(text.size()) * 26.0f + 120, 420.0f, 1000.0f);
  object()->ui->size.x = w;
  text_->ui->size.x = w - 60;
  object()->ui->visible = true;
  text_->ui->visible = true;
  // Run at once so that the new text starts at alpha 0 and does not appear with the alpha of the
  // previous message.
  update();
}

void Toast::update() {
  eng::UiElement& u = *object()->ui;
  if (!u.visible) return;
  double t = engine().time() - shown_at_;
  if (t >= duration_) {
    // The text is drawn on its own, not through its box: both go.
    u.visible = false;
    text_->ui->visible = false;
    return;
  }
  // The smallest of full, fade-in and fade-out wins. For a 2 s toast, 0.1 s gives 0.4, 1 s gives 1
  // and 1.9 s gives 0.4 again.
  float a = static_cast<float>(std::min({1.0, t / kFade, (duration_ - t) / kFade}));
  u.color.a = kBack.a * a;
  text_->ui->text_color.a = a;
}
