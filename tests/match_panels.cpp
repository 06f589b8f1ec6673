// The in-match panels, the back key, the sound toggle and the local match's
// interstitial schedule; the local setup screen that leads to the match.
#include <gtest/gtest.h>

#include "match_fixture.h"
#include "ads/house_ads.h"
#include "shell/audio_manager.h"
#include "shell/local_setup.h"

namespace {

TEST(MatchPanels, BackKeyOpensClosesAndLeaves) {
  MatchDriver m(2);
  BoardController* bc = m.bc;
  m.e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
  m.e.run_for(0.3);
  EXPECT_TRUE(bc->is_paused);
  EXPECT_NEAR(bc->paused->scale.x, 1, 1e-4);
  // The match goes on behind the pause panel: a four, nothing can move,
  // and the turn passes while the panel stays open.
  m.e.random().queue({4});
  bc->rollDie();
  m.e.run_for(1.5);
  EXPECT_EQ(bc->die_clone, 4);
  EXPECT_EQ(bc->master_dice[0]->sprite->image, "die_4");
  EXPECT_EQ(bc->turn, 1);
  EXPECT_TRUE(bc->is_paused);
  m.e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
  m.e.step(1.0 / 60);
  EXPECT_TRUE(audio_manager::instance->click.is_playing());
  m.e.run_for(0.3);
  EXPECT_FALSE(bc->is_paused);
  EXPECT_NEAR(bc->paused->scale.x, 0, 1e-4);

  // With an end panel and the pause panel open, the first back only closes the pause.
  bc->is_gameover_open = true;
  bc->opn_paused();
  m.e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
  m.e.run_frames(2);
  EXPECT_FALSE(bc->is_paused);
  EXPECT_EQ(m.e.scene_name(), "Gameplay");
  m.e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
  m.e.run_frames(2);
  EXPECT_EQ(m.e.scene_name(), "Main_menu");
}

TEST(MatchPanels, SoundToggleIsStoredForTheNextMatch) {
  {
    MatchDriver m(2);
    BoardController* bc = m.bc;
    ASSERT_TRUE(bc->sound_off_btn->active_self());
    EXPECT_TRUE(audio_manager::instance->music.is_muted());
    m.tap(bc->sound_off_btn);  // turn sound on
    m.e.run_frames(3);
    EXPECT_EQ(m.e.store().get_int("sound"), 1);
    EXPECT_TRUE(bc->sound_on_btn->active_self());
    EXPECT_FALSE(audio_manager::instance->dice.is_muted());
    // The next match starts with sound on.
    uint64_t first = bc->object()->id();
    m.e.load_scene("Gameplay");
    m.e.run_frames(2);
    BoardController* next = BoardController::instance.get();
    ASSERT_NE(next->object()->id(), first);
    EXPECT_TRUE(next->sound_on_btn->active_self());
    EXPECT_FALSE(audio_manager::instance->click.is_muted());
    next->on_sound_click(1);
    EXPECT_EQ(m.e.store().get_int("sound"), 0);
    EXPECT_TRUE(audio_manager::instance->click.is_muted());
  }
}

TEST(MatchPanels, LocalMatchAsksForAnInterstitialEvery420Seconds) {
  for (int players : {2, 0}) {
    SCOPED_TRACE(players);
    MatchDriver m(players);
    Game_Manager::quite_inter = 1;
    m.e.run_for(2);  // the first interstitial is loaded by now
    int loads = eng::house_ads().load_requests();
    m.e.run_for(417.9);
    EXPECT_FALSE(eng::house_ads().interstitial_showing());
    m.e.run_for(0.2);
    EXPECT_EQ(eng::house_ads().interstitial_showing(), players != 0);
    if (players != 0) {
      EXPECT_EQ(eng::house_ads().load_requests(), loads + 1);
      // The back key closes the card before anything else sees it.
      m.e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
      m.e.run_frames(2);
      EXPECT_FALSE(eng::house_ads().interstitial_showing());
      EXPECT_FALSE(m.bc->is_paused);
    }
    Game_Manager::quite_inter = 0;
  }
}

TEST(LocalSetup, ChoicesNamesAndTheMatchTheyStart) {
  scenes::register_all();
  eng::Engine e;
  e.load_scene_now("splash");
  e.step(1.0 / 60);
  e.load_scene_now("local_setting");
  e.step(1.0 / 60);
  LOcal* lc = e.find("local_setting")->get<LOcal>();
  ASSERT_NE(lc, nullptr);
  EXPECT_EQ(Game_Manager::no_of_player, 2);
  EXPECT_FALSE(lc->toggle_2->ui->enabled);
  EXPECT_FALSE(lc->input_3->ui->enabled);
  EXPECT_FLOAT_EQ(lc->txt3->ui->text_color.a, 0.35f);
  lc->on_select(3);
  EXPECT_TRUE(lc->input_3->ui->enabled);
  EXPECT_FALSE(lc->input_4->ui->enabled);
  EXPECT_FLOAT_EQ(lc->txt3->ui->text_color.a, 1);
  EXPECT_FLOAT_EQ(lc->txt4->ui->text_color.a, 0.35f);
  // Typed names: an emptied field stays empty; the defaults fill only fields with no text value.
  lc->input_1->ui->value = "Zoë";
  lc->input_2->ui->value = "";
  lc->input_4->ui->value.reset();
  lc->on_select(2);
  EXPECT_FALSE(lc->input_3->ui->enabled);
  lc->on_submit();
  e.run_frames(2);
  Game_Manager* gm = Game_Manager::instance.get();
  EXPECT_EQ(gm->player1_name, "Zoë");
  EXPECT_EQ(gm->player2_name, "");
  EXPECT_EQ(gm->player3_name, "Player 3");
  EXPECT_EQ(gm->player4_name, "Player 4");
  EXPECT_EQ(e.scene_name(), "Gameplay");
  EXPECT_EQ(BoardController::instance->token_Master_List.size(), 2u);
}

}  // namespace
