/*
 * Checks the Admob_Manager controller against the ad layer that eng::house_ads() returns. The
 * fixture puts one controller into a fresh engine; the tests then call it directly, by method name
 * or through the layer's events, and read the outcome from the layer. Two static switches in
 * Game_Manager decide whether its ads show. Loads finish as engine time advances, so a test runs
 * the engine between a request and its result.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "ads/house_ads.h"
#include "shell/admob_manager.h"
#include "shell/game_manager.h"

namespace {

class Ads : public ::testing::Test {
 protected:
  // The ids go into the settings before the controller starts, since its set-up hands them to the
  // layer. The switches are static and outlive a test, so they are zeroed here and again in
  // TearDown.
  void SetUp() override {
    eng::register_scene("ads_menu", [](eng::Engine&) {});
    Game_Manager::vscomputer_banner = 0;
    Game_Manager::quite_inter = 0;
    e.settings().banner_id = "b-1";
    e.settings().inter_id = "i-1";
    am = e.create("ads")->add<Admob_Manager>();
    e.step(1.0 / 60);  // set-up runs at start
  }
  void TearDown() override {
    Game_Manager::vscomputer_banner = 0;
    Game_Manager::quite_inter = 0;
  }
  // The extra 0.1 s carries the clock past the load time, so frame rounding cannot leave the load
  // unfinished.
  void until_loaded() { e.run_for(eng::HouseAds::kLoadSeconds + 0.1); }

  // Members are built in this order, so the engine exists before house_ads() is called.
  eng::Engine e;
  eng::HouseAds& ads = eng::house_ads();
  Admob_Manager* am = nullptr;
};

TEST_F(Ads, SetUpInitialisesWithTheSettingsIdsAndLoadsOneInterstitial) {
  EXPECT_EQ(Admob_Manager::instance.get(), am);
  EXPECT_TRUE(am->object()->persistent());
  EXPECT_EQ(ads.banner_unit(), "b-1");
  EXPECT_EQ(ads.inter_unit(), "i-1");
  EXPECT_EQ(ads.load_requests(), 1);
  EXPECT_TRUE(ads.is_interstitial_loading());
  until_loaded();
  EXPECT_TRUE(ads.is_interstitial_ready());
}

TEST_F(Ads, BannerFollowsItsSwitchRemovalDoesNot) {
  // Off runs before on: the other way round, the banner of the first pass could still be up when
  // off expects none. The last pass also leaves up the banner that is measured below.
  for (int sw : {0, 1}) {
    SCOPED_TRACE(sw);
    Game_Manager::vscomputer_banner = sw;
    am->show_banner_comp();
    EXPECT_EQ(ads.banner() != nullptr, sw == 1);
  }
  eng::Rect r = e.ui_rect(ads.banner());
  EXPECT_FLOAT_EQ(r.w, 320 * eng::HouseAds::kCanvasPerDp);
  EXPECT_FLOAT_EQ(r.h, 50 * eng::HouseAds::kCanvasPerDp);
  // Canvas y grows upwards, so y + h is the top edge, 5 dp below the top of the canvas.
  EXPECT_FLOAT_EQ(r.y + r.h, eng::kCanvasH - 5 * eng::HouseAds::kCanvasPerDp);

  // With the switch off again, removal must still take down a banner that is already up.
  Game_Manager::vscomputer_banner = 0;
  ASSERT_TRUE(am->object()->call("remove_banner_main_menu"));
  EXPECT_EQ(ads.banner(), nullptr);
}

TEST_F(Ads, InterstitialSwitchOffDoesNothingAtAll) {
  until_loaded();
  const int before = ads.load_requests();
  am->show_interstitial_quite();
  EXPECT_FALSE(ads.interstitial_showing());
  EXPECT_TRUE(ads.is_interstitial_ready());
  EXPECT_EQ(ads.load_requests(), before);
}

TEST_F(Ads, NotReadyRequestsOneAndTheNextCallShowsIt) {
  Game_Manager::quite_inter = 1;
  ASSERT_FALSE(ads.is_interstitial_ready());  // still loading from set-up
  am->show_interstitial_quite();
  EXPECT_FALSE(ads.interstitial_showing());
  // Set-up made the first request; this one is counted too, although a load is already running.
  EXPECT_EQ(ads.load_requests(), 2);

  until_loaded();
  am->show_interstitial_quite();
  EXPECT_TRUE(ads.interstitial_showing());
  // Shown and the next one requested at once.
  EXPECT_EQ(ads.load_requests(), 3);
  EXPECT_TRUE(ads.is_interstitial_loading());
}

TEST_F(Ads, OnlyTheClosedEventLoadsTheNext) {
  struct Case {
    const char* event;
    int loads;
  };
  for (Case c : {Case{"onAdLoaded", 0}, Case{"onAdOpening", 0}, Case{eng::ad_closed_event, 1}}) {
    SCOPED_TRACE(c.event);
    const int before = ads.load_requests();
    // Called on the controller itself, so no card is needed and the difference counts only its own
    // request.
    am->onInterstitialEvent(c.event, "msg");
    EXPECT_EQ(ads.load_requests() - before, c.loads);
  }

  // Through the layer: the card's close event reaches the controller, and
  // the next card, requested when the first showed, is ready.
  Game_Manager::quite_inter = 1;
  until_loaded();
  am->show_interstitial_quite();
  // The second ad finishes loading while the first card is still up, and the next show call must
  // not use it up.
  until_loaded();
  am->show_interstitial_quite();  // already on screen: nothing new
  ASSERT_TRUE(ads.interstitial_showing());
  ads.close_interstitial();
  EXPECT_FALSE(ads.interstitial_showing());
  EXPECT_TRUE(ads.is_interstitial_ready());
  am->show_interstitial_quite();
  EXPECT_TRUE(ads.interstitial_showing());
}

TEST_F(Ads, ALaterCopyIsNotRegisteredAndItsSubscriptionEndsWithIt) {
  Admob_Manager* copy = e.create("ads_copy")->add<Admob_Manager>();
  e.step(1.0 / 60);
  EXPECT_EQ(Admob_Manager::instance.get(), am);
  EXPECT_FALSE(copy->object()->persistent());
  e.load_scene_now("ads_menu");
  EXPECT_EQ(e.find("ads_copy"), nullptr);
  EXPECT_EQ(Admob_Manager::instance.get(), am);

  // The gone copy's handler is skipped: only the first reloads on close.
  Game_Manager::quite_inter = 1;
  until_loaded();
  am->show_interstitial_quite();
  // Read after the show call, which makes a request of its own. The close then adds 1; it would
  // add 2 if the copy still reacted.
  const int before = ads.load_requests();
  ads.close_interstitial();
  EXPECT_EQ(ads.load_requests() - before, 1);

  e.destroy(am->object());
  e.step(1.0 / 60);
  EXPECT_FALSE(Admob_Manager::instance);
}

}  // namespace
