// Our own advertising layer, shaped like a mobile ad SDK: a banner strip and
// a full-screen interstitial card that promote the game's other mode. It
// draws with the engine's UI on high layers and keeps its objects across
// scene loads. Loading an interstitial takes a while in virtual time, so an
// interstitial is not ready at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace eng {

// Interstitial events, as handed to subscribers.
inline constexpr char ad_loaded_event[] = "onAdLoaded";
inline constexpr char ad_opening_event[] = "onAdOpening";
inline constexpr char ad_closed_event[] = "onAdClosed";

enum class AdPosition { TopCenter, BottomCenter };

class HouseAdsHost;

class HouseAds {
 public:
  using Handler = std::function<void(const std::string& event_name, const std::string& msg)>;

  static constexpr double kLoadSeconds = 1.5;
  // Sizes and margins are in density-independent units; the canvas is a
  // 360-dp-wide phone.
  static constexpr float kCanvasPerDp = kCanvasW / 360;
  static constexpr int kBannerLayer = 1000;
  static constexpr int kInterstitialLayer = 1001;
  static constexpr int kStandardBannerW = 320, kStandardBannerH = 50;

  // Nothing else works before this.
  void initialise(const std::string& banner_unit, const std::string& inter_unit);
  bool initialised() const;
  const std::string& banner_unit() const;
  const std::string& inter_unit() const;

  // Replaces any banner on screen.
  void show_banner(int width, int height, AdPosition position = AdPosition::TopCenter, int margin = 0);
  void remove_banner();

  // Starts a load unless one is loaded or loading; `onAdLoaded` follows
  // kLoadSeconds later.
  void load_interstitial();
  bool is_interstitial_ready() const;
  bool is_interstitial_loading() const;
  // Shows the loaded interstitial (`onAdOpening`) and uses it up; nothing
  // when none is ready or one is on screen.
  void show_interstitial();
  // What the card's close button does: the card goes, `onAdClosed` follows.
  void close_interstitial();
  bool interstitial_showing() const;

  void subscribe(Handler handler);

  // For tests and diagnostics.
  int load_requests() const;
  Object* banner() const;
  Object* interstitial() const;

 private:
  // The state lives on a persistent object of the running engine, so a new
  // engine starts with a fresh layer and delayed loads follow its clock.
  HouseAdsHost* host(bool create) const;
  mutable Ref<HouseAdsHost> host_;
};

// The process-wide ad layer.
HouseAds& house_ads();

}  // namespace eng
