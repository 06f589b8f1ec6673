/*
 * Exercises the ad layer on its own, with no controller in between: loading, the full-screen card,
 * the banner, and what a scene change leaves of them. The fixture initialises the layer and
 * records event names in order, so a test can compare the whole sequence. Time is the engine's,
 * advanced by run_for, and taps enter at the screen position where an element lies. The last test
 * goes without the fixture to see the layer before initialise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "ads/house_ads.h"

namespace {

class AdLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::register_scene("ads_empty", [](eng::Engine& en) { en.create("scene_thing"); });
    ads.initialise("banner-unit", "inter-unit");
    ads.subscribe([this](const std::string& ev, const std::string&) { events.push_back(ev); });
  }
  // Taps the middle of a UI element as a player would.
  void tap(eng::Object* o) {
    // ui_rect gives canvas units while tap_at takes screen ones, hence the conversion. The callers
    // check the result right after, so the tap has to be handled within the two frames.
    eng::Rect r = e.ui_rect(o);
    e.tap_at(e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}));
    e.run_frames(2);
  }

  // Built before ads is bound, so house_ads() is called with an engine in place.
  eng::Engine e;
  eng::HouseAds& ads = eng::house_ads();
  std::vector<std::string> events;
};

TEST_F(AdLayer, InterstitialLoadsInVirtualTimeShowsOnceAndClosesWithItsButton) {
  EXPECT_EQ(ads.banner_unit(), "banner-unit");
  EXPECT_EQ(ads.inter_unit(), "inter-unit");
  ads.show_interstitial();  // nothing loaded yet
  EXPECT_FALSE(ads.interstitial_showing());

  ads.load_interstitial();
  ads.load_interstitial();  // one load at a time
  EXPECT_TRUE(ads.is_interstitial_loading());
  e.run_for(1.4);
  EXPECT_FALSE(ads.is_interstitial_ready());
  // 1.4 + 0.2 = 1.6 s, so the two checks pin the load time between 1.4 and 1.6 s.
  e.run_for(0.2);
  EXPECT_TRUE(ads.is_interstitial_ready());
  // Two requests give a single loaded event, and the early show call gives none; the request
  // counter below still counts both.
  EXPECT_EQ(events, std::vector<std::string>{eng::ad_loaded_event});
  EXPECT_EQ(ads.load_requests(), 2);

  ads.show_interstitial();
  ASSERT_TRUE(ads.interstitial_showing());
  EXPECT_FALSE(ads.is_interstitial_ready());  // used up
  eng::Object* card = ads.interstitial();
  EXPECT_EQ(card->ui->image, "inter_house");
  // The last element drawn is the topmost, so the card does not cover its own close button.
  EXPECT_EQ(e.ui_draw_order().back()->name, "ad_close");

  eng::Object* close = card->find_child("ad_close");
  ASSERT_NE(close, nullptr);
  tap(close);
  EXPECT_FALSE(ads.interstitial_showing());
  EXPECT_EQ(events, (std::vector<std::string>{eng::ad_loaded_event, eng::ad_opening_event, eng::ad_closed_event}));
  // Pins the text itself, so changing the constant's value fails here.
  EXPECT_EQ(std::string(eng::ad_closed_event), "onAdClosed");
}

TEST_F(AdLayer, CardCoversTheSceneAndBothAdsSurviveSceneLoads) {
  // A button of the scene, created before the ads, under the card.
  eng::Object* under = e.create("scene_button");
  under->ui = std::make_unique<eng::UiElement>();
  under->ui->kind = eng::UiKind::Button;
  under->ui->size = {400, 400};
  int pressed = 0;
  under->ui->on_click = [&] { ++pressed; };

  ads.show_banner(320, 50, eng::AdPosition::TopCenter, 5);
  ads.load_interstitial();
  e.run_for(1.6);
  ads.show_interstitial();
  // The card lies over the button: the tap must neither reach the button nor close the card.
  tap(under);
  EXPECT_EQ(pressed, 0);
  EXPECT_TRUE(ads.interstitial_showing());

  e.load_scene_now("ads_empty");
  EXPECT_NE(ads.banner(), nullptr);
  EXPECT_TRUE(ads.interstitial_showing());
  // Still on top of what the new scene made.
  auto order = e.ui_draw_order();
  EXPECT_EQ(order.back()->name, "ad_close");
}

TEST_F(AdLayer, BannerIsAStripOfDpSizedUnitsAndRemoveTakesItAway) {
  ads.show_banner(320, 50, eng::AdPosition::TopCenter, 5);
  eng::Object* b = ads.banner();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ui->image, "banner_house");
  eng::Rect r = e.ui_rect(b);
  // 1 dp = 3 canvas units: 960 x 150, centred, 15 below the top.
  EXPECT_FLOAT_EQ(r.w, 960);
  EXPECT_FLOAT_EQ(r.h, 150);
  EXPECT_FLOAT_EQ(r.x, (eng::kCanvasW - 960) / 2);
  EXPECT_FLOAT_EQ(r.y + r.h, eng::kCanvasH - 15);
  ASSERT_EQ(b->child_count(), 1);
  EXPECT_NE(b->child(0)->ui->text.find("Play with friends"), std::string::npos);

  ads.show_banner(320, 50, eng::AdPosition::BottomCenter, 0);  // replaces the first
  // Both banners carry the same name, so after a frame the lookup must find the new one and not
  // the one it replaced.
  e.step(1.0 / 60);
  EXPECT_EQ(e.find("ad_banner"), ads.banner());
  // y is the lower edge, so 0 means flush with the bottom of the canvas.
  EXPECT_FLOAT_EQ(e.ui_rect(ads.banner()).y, 0);

  ads.remove_banner();
  e.step(1.0 / 60);
  EXPECT_EQ(ads.banner(), nullptr);
  EXPECT_EQ(e.find("ad_banner"), nullptr);
  ads.remove_banner();  // nothing to remove is fine
}

// A plain TEST, so no SetUp has called initialise. A new engine must start uninitialised even when
// earlier tests in the same process initialised theirs.
TEST(AdLayerFresh, EachEngineStartsUninitialisedAndIgnoresRequests) {
  eng::Engine e;
  eng::HouseAds& ads = eng::house_ads();
  EXPECT_FALSE(ads.initialised());
  ads.load_interstitial();
  ads.show_banner(320, 50);
  // Longer than the load time of about 1.5 s, so a load that had wrongly started would be ready by
  // now.
  e.run_for(2);
  EXPECT_FALSE(ads.is_interstitial_ready());
  EXPECT_EQ(ads.banner(), nullptr);
}

}  // namespace
