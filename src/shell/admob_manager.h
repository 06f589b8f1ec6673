// The process-wide ad controller: one SDK set-up, one interstitial kept
// loaded, the banner of the match against the computer, all gated by the
// switches the web service sends.
#pragma once

#include <string>

#include "engine/engine.h"

class Admob_Manager : public eng::Behaviour {
 public:
  static eng::Ref<Admob_Manager> instance;

  // Ad unit identifiers; default from the settings, the scene may override
  // them before the object starts.
  std::string banner_id;
  std::string inter_id;

  void awake() override;  // registration
  void start() override;  // set-up of the ad layer

  void onInterstitialEvent(const std::string& eventName, const std::string& msg);
  void show_banner_comp();
  void show_interstitial_quite();
  void remove_banner_main_menu();
};
