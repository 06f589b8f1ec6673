// The "Play vs Computer" panel as a player uses it: open, choose, the
// choice remembered at the next start, the back key, and Play.
#include <gtest/gtest.h>

#include "computer_fixture.h"

namespace {

// Taps through the computer opponent panel and checks the outcome in three places: the panel's own
// state, the store on disk and the board that Play starts. Each app object begins with its own
// start, and calling start again on the same one shows what survives a restart. The helper tests
// the instance before reading it, so a missing panel counts as closed.
bool open(ComputerApp&) { return computer_setup::instance && computer_setup::instance->is_open; }

TEST(ComputerPanel, OpensOnDefaultsAndTheBackKeyClosesItAlone) {
  ComputerApp app;
  app.start_named();
  app.tap("computer_btn");
  EXPECT_EQ(app.e->scene_name(), "Main_menu");
  ASSERT_TRUE(open(app));
  // The open flag is expected right after the tap, but the panel's look is checked only after 0.4
  // s of frames.
  app.e->run_for(0.4);
  EXPECT_TRUE(app.shown(app.find("computer_panel")));
  EXPECT_EQ(computer_setup::instance->level, rules::Level::Normal);
  EXPECT_EQ(computer_setup::instance->opponents, 1);
  app.back();
  app.e->run_for(0.4);
  EXPECT_FALSE(open(app));
  EXPECT_FALSE(app.shown(app.find("computer_panel")));
  // Only then does the back key ask whether to quit.
  EXPECT_FALSE(app.mm()->is_exit_panel_open);
  app.back();
  EXPECT_TRUE(app.mm()->is_exit_panel_open);
}

TEST(ComputerPanel, TheChoiceIsRememberedAndTheDefaultsWriteNothing) {
  ComputerApp app;
  app.start_named();
  app.open_panel();
  // These two buttons are the defaults, Normal and one opponent. Opponent buttons count from zero,
  // so opponents_2 further down means three.
  app.tap("level_1");
  app.tap("opponents_0");
  // Opening the store again from the folder shows what a later start would find, not what the
  // running app holds in memory.
  auto st = eng::open_store(app.dir.string()).store;
  EXPECT_FALSE(st->has_key(computer_setup::kLevelKey));
  EXPECT_FALSE(st->has_key(computer_setup::kOpponentsKey));
  app.tap("level_2");
  app.tap("opponents_2");
  // Cancel does not undo the choice: Hard and three opponents are expected after the restart
  // though Play was never tapped.
  app.tap("computer_cancel");
  app.start();  // a new process
  app.open_panel();
  EXPECT_EQ(computer_setup::instance->level, rules::Level::Hard);
  EXPECT_EQ(computer_setup::instance->opponents, 3);
  // A stored value the panel cannot show reads as the default.
  eng::open_store(app.dir.string()).store->set_string(computer_setup::kLevelKey, "grandmaster");
  eng::open_store(app.dir.string()).store->set_int(computer_setup::kOpponentsKey, 9);
  app.start();
  app.open_panel();
  EXPECT_EQ(computer_setup::instance->level, rules::Level::Normal);
  EXPECT_EQ(computer_setup::instance->opponents, 1);
}

TEST(ComputerPanel, PlayStartsTheBoardForTheCount) {
  struct Case {
    int level, opponents;
    const char* scene;
    rules::Level want;
  };
  // One opponent leads to the "computer" scene, two or three to "Gameplay"; the cases also cover
  // each level once.
  for (Case c : {Case{1, 1, "computer", rules::Level::Normal}, Case{0, 2, "Gameplay", rules::Level::Easy},
                 Case{2, 3, "Gameplay", rules::Level::Hard}}) {
    SCOPED_TRACE(c.opponents);
    ComputerApp app;
    app.start_named();
    app.play_vs(c.level, c.opponents);
    ASSERT_EQ(app.e->scene_name(), c.scene);
    BoardController* bc = app.bc();
    // A failed ASSERT leaves the whole test, remaining cases included, before the null pointer
    // could be used.
    ASSERT_NE(bc, nullptr);
    EXPECT_TRUE(bc->vs_computer());
    EXPECT_EQ(bc->level(), c.want);
    // The person takes seat 0 and the computers the seats after it, so three opponents make four
    // seats, with computers on 1 to 3.
    ASSERT_EQ(bc->state().seat_count, c.opponents + 1);
    EXPECT_FALSE(bc->computer_seat(0));
    EXPECT_EQ(bc->state().colour(0), rules::Colour::Yellow);
    for (int s = 1; s <= c.opponents; ++s) EXPECT_TRUE(bc->computer_seat(s));
    if (c.opponents > 1) {
      EXPECT_EQ(bc->master_turn_string[0], "Tester");
      for (int s = 1; s <= c.opponents; ++s) EXPECT_EQ(bc->master_turn_string[s], "Computer " + std::to_string(s));
      EXPECT_EQ(bc->red_mesh->label->text, "Computer 2");  // red is seat 2 on three and four seats
    } else {
      // With two seats the turn strings are colours rather than player names.
      EXPECT_EQ(bc->master_turn_string, (std::vector<std::string>{"yellow", "red"}));
    }
  }
}

}  // namespace
