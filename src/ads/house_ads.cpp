/*
 * Shows the game's own banner and full-screen card as engine UI objects and imitates ad loading
 * with a delayed call. State lives in one HouseAdsHost, which initialise or subscribe creates; the
 * other methods only look it up and do nothing, or return a default, without it. The
 * interstitial's order is initialise, load_interstitial, the finish_load callback,
 * show_interstitial, close_interstitial. Loading, opening and closing are reported to the
 * subscribed handlers.
 */
#include "ads/house_ads.h"

#include <utility>

namespace eng {

namespace {
const char kBannerText[] = "Play with friends \u2014 up to 4 players on one phone!";
const char kCardTitle[] = "Beat the computer!";
const char kCardLine[] = "Every win against the computer counts on the leaderboard.";
}  // namespace

// Keeps the layer's state and runs its delayed loads on the engine's clock.
class HouseAdsHost : public Behaviour {
 public:
  std::string banner_unit, inter_unit;
  bool initialised = false;
  bool loading = false;
  bool ready = false;
  int load_requests = 0;
  Ref<Object> banner, card;
  std::vector<HouseAds::Handler> handlers;

  void awake() override {
    // The name must match the one load_interstitial passes to invoke. The flags change before the
    // event goes out, so a handler can show the card right away.
    def("finish_load", [this] {
      loading = false;
      ready = true;
      emit(ad_loaded_event, "");
    });
  }

  void emit(const std::string& event, const std::string& msg) {
    // A handler may subscribe or load again while we walk the list.
    auto copy = handlers;
    for (auto& h : copy) h(event, msg);
  }
};

// Returns null without an engine, or when no host exists and create is false. A newly made host
// starts uninitialised and with no handlers.
HouseAdsHost* HouseAds::host(bool create) const {
  if (HouseAdsHost* h = host_.get()) return h;
  Engine* e = Engine::current();
  if (!create || !e) return nullptr;
  Object* o = e->create("house_ads");
  // The host has to outlive scene changes, or the flags, handlers and a pending load would go with
  // the scene.
  o->keep_across_loads();
  host_ = Ref<HouseAdsHost>(o->add<HouseAdsHost>());
  return host_.get();
}

void HouseAds::initialise(const std::string& banner_unit, const std::string& inter_unit) {
  HouseAdsHost* h = host(true);
  if (!h) return;
  h->banner_unit = banner_unit;
  h->inter_unit = inter_unit;
  h->initialised = true;
}

bool HouseAds::initialised() const {
  HouseAdsHost* h = host(false);
  return h && h->initialised;
}

const std::string& HouseAds::banner_unit() const {
  // Static, because the method returns a reference that must stay valid after the call.
  static const std::string none;
  HouseAdsHost* h = host(false);
  return h ? h->banner_unit : none;
}

const std::string& HouseAds::inter_unit() const {
  static const std::string none;
  HouseAdsHost* h = host(false);
  return h ? h->inter_unit : none;
}

void HouseAds::show_banner(int width, int height, AdPosition position, int margin) {
  HouseAdsHost* h = host(false);
  if (!h || !h->initialised) return;
  Engine& e = h->engine();
  // Takes down the previous banner first, so a repeated call replaces it instead of stacking a
  // second one.
  remove_banner();

  Object* root = e.create("ad_banner");
  root->keep_across_loads();
  root->ui = std::make_unique<UiElement>();
  UiElement& u = *root->ui;
  u.kind = UiKind::Image;
  u.image = "banner_house";
  u.layer = kBannerLayer;
  const bool top = position == AdPosition::TopCenter;
  // Anchor and pivot share the same edge point, so the banner touches the screen edge before the
  // margin moves it inward.
  u.anchor_min = u.anchor_max = {0.5f, top ? 1.0f : 0.0f};
  u.pivot = {0.5f, top ? 1.0f : 0.0f};
  // The margin points into the screen: a margin of 10 gives -10 * kCanvasPerDp at the top and +10
  // * kCanvasPerDp at the bottom.
  u.offset = {0, (top ? -1.0f : 1.0f) * margin * kCanvasPerDp};
  u.size = {width * kCanvasPerDp, height * kCanvasPerDp};

  Object* text = e.create("ad_banner_text", root);
  text->ui = std::make_unique<UiElement>();
  UiElement& t = *text->ui;
  t.kind = UiKind::Text;
  // Between the pawns on the left of the picture and the dice on its right.
  t.anchor_min = {0.31f, 0};
  t.anchor_max = {0.75f, 1};
  t.size = {0, -4 * kCanvasPerDp};
  t.text = kBannerText;
  // Scales with the banner: a height of 50 gives a font of 11.5 * kCanvasPerDp.
  t.font_size = height * kCanvasPerDp * 0.23f;
  t.text_color = {1, 1, 1, 1};
  t.bold = true;
  h->banner = Ref<Object>(root);
}

void HouseAds::remove_banner() {
  HouseAdsHost* h = host(false);
  if (!h) return;
  if (Object* b = h->banner.get()) h->engine().destroy(b);
  h->banner.reset();
}

void HouseAds::load_interstitial() {
  HouseAdsHost* h = host(false);
  if (!h || !h->initialised) return;
  // Counted before the early return, so this is the number of calls after initialise, not of loads
  // started.
  ++h->load_requests;
  // One card is loaded at a time, and a ready one stays ready until it is shown.
  if (h->ready || h->loading) return;
  h->loading = true;
  h->invoke("finish_load", kLoadSeconds);
}

bool HouseAds::is_interstitial_ready() const {
  HouseAdsHost* h = host(false);
  return h && h->ready;
}

bool HouseAds::is_interstitial_loading() const {
  HouseAdsHost* h = host(false);
  return h && h->loading;
}

void HouseAds::show_interstitial() {
  HouseAdsHost* h = host(false);
  // Without the card test, a second show during an open card would overwrite the only reference to
  // it.
  if (!h || !h->ready || h->card) return;
  // Uses up the load: another show needs another load_interstitial, which may already run while
  // this card is open.
  h->ready = false;
  Engine& e = h->engine();

  // A full-screen picture that swallows every tap, the pitch written into
  // the box the picture leaves free near the bottom, and a close button in
  // the corner.
  Object* root = e.create("ad_interstitial");
  root->keep_across_loads();
  root->ui = std::make_unique<UiElement>();
  UiElement& u = *root->ui;
  u.kind = UiKind::Image;
  u.image = "inter_house";
  u.layer = kInterstitialLayer;
  u.anchor_min = {0, 0};
  u.anchor_max = {1, 1};
  u.size = {0, 0};

  // Centres a line on a point a fifth of the way up, shifted by y. The box height follows the
  // font: 48 gives 124.8.
  auto add_text = [&](const char* name, const char* text, float y, float font, bool bold) {
    Object* o = e.create(name, root);
    o->ui = std::make_unique<UiElement>();
    UiElement& t = *o->ui;
    t.kind = UiKind::Text;
    t.text = text;
    t.anchor_min = t.anchor_max = {0.5f, 0.2f};
    t.offset = {0, y};
    t.size = {840, font * 2.6f};
    t.font_size = font;
    t.text_color = {1, 1, 1, 1};
    t.bold = bold;
  };
  add_text("ad_title", kCardTitle, 120, 76, true);
  add_text("ad_line", kCardLine, -70, 48, false);

  Object* close = e.create("ad_close", root);
  close->ui = std::make_unique<UiElement>();
  UiElement& c = *close->ui;
  c.kind = UiKind::Button;
  c.image = "icon_close";
  c.anchor_min = c.anchor_max = {1, 1};
  c.pivot = {1, 1};
  c.offset = {-40, -40};
  c.size = {140, 140};
  // The button captures this, so the HouseAds object must outlive the card; the one from
  // house_ads() is static.
  c.on_click = [this] { close_interstitial(); };

  // Stored before the event, so a handler already sees interstitial_showing() as true and can
  // close the card.
  h->card = Ref<Object>(root);
  h->emit(ad_opening_event, "");
}

void HouseAds::close_interstitial() {
  HouseAdsHost* h = host(false);
  if (!h) return;
  Object* card = h->card.get();
  if (!card) return;
  h->engine().destroy(card);
  // Cleared before the event, so a handler may show the next card at once if one is ready.
  h->card.reset();
  h->emit(ad_closed_event, "");
}

bool HouseAds::interstitial_showing() const {
  HouseAdsHost* h = host(false);
  return h && h->card;
}

void HouseAds::subscribe(Handler handler) {
  // Creates the host if needed, so subscribing may come before initialise; with no engine running
  // the handler is dropped.
  if (HouseAdsHost* h = host(true)) h->handlers.push_back(std::move(handler));
}

int HouseAds::load_requests() const {
  HouseAdsHost* h = host(false);
  return h ? h->load_requests : 0;
}

Object* HouseAds::banner() const {
  HouseAdsHost* h = host(false);
  return h ? h->banner.get() : nullptr;
}

Object* HouseAds::interstitial() const {
  HouseAdsHost* h = host(false);
  return h ? h->card.get() : nullptr;
}

HouseAds& house_ads() {
  static HouseAds ads;
  return ads;
}

}  // namespace eng
