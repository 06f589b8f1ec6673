/*
 * Passes the game's ad requests to the shared ad layer. The first live copy registers itself and
 * survives scene loads; start then sets up the layer, requests an interstitial and listens for
 * events. Showing a banner or interstitial depends on a Game_Manager switch being exactly 1, while
 * removing the banner does not.
 */
#include "shell/admob_manager.h"

#include "ads/house_ads.h"
#include "shell/game_manager.h"

eng::Ref<Admob_Manager> Admob_Manager::instance;

void Admob_Manager::awake() {
  banner_id = engine().settings().banner_id;
  inter_id = engine().settings().inter_id;
  def("show_banner_comp", [this] { show_banner_comp(); });
  def("show_interstitial_quite", [this] { show_interstitial_quite(); });
  def("remove_banner_main_menu", [this] { remove_banner_main_menu(); });
  if (eng::register_instance(instance, this)) object()->keep_across_loads();
}

void Admob_Manager::start() {
  eng::HouseAds& ads = eng::house_ads();
  ads.initialise(banner_id, inter_id);
  ads.load_interstitial();
  // The layer outlives a later copy of this object: reach it through a
  // handle that empties when the copy's scene unloads.
  eng::Ref<Admob_Manager> self(this);
  ads.subscribe([self](const std::string& eventName, const std::string& msg) {
    if (Admob_Manager* m = self.get()) m->onInterstitialEvent(eventName, msg);
  });
}

void Admob_Manager::onInterstitialEvent(const std::string& eventName, const std::string& /*msg*/) {
  // Closing an interstitial requests the next one, so that it can load before it is needed.
  if (eventName == eng::ad_closed_event) eng::house_ads().load_interstitial();
}

void Admob_Manager::show_banner_comp() {
  if (Game_Manager::vscomputer_banner != 1) return;
  eng::house_ads().show_banner(eng::HouseAds::kStandardBannerW, eng::HouseAds::kStandardBannerH,
                               eng::AdPosition::TopCenter, 5);
}

void Admob_Manager::show_interstitial_quite() {
  if (Game_Manager::quite_inter != 1) return;
  eng::HouseAds& ads = eng::house_ads();
  // If none is ready, this call shows nothing and only requests one for a later call, so the
  // player is not kept waiting.
  if (ads.is_interstitial_ready()) {
    ads.show_interstitial();
    ads.load_interstitial();
  } else {
    ads.load_interstitial();
  }
}

void Admob_Manager::remove_banner_main_menu() { eng::house_ads().remove_banner(); }
