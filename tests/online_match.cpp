// The online match on the board, fed by a stand-in for the service that
// runs the rules itself: whole matches seen from every seat, taps that must
// not send twice, a feed that disagrees with the rules, the dropped line,
// leavers, leaving on purpose and the end panel.
#include <gtest/gtest.h>

#include "online_match_fixture.h"
#include "shell/toast.h"

namespace {

const std::string& ui_text(eng::Object* o) { return o->ui ? o->ui->text : o->label->text; }

int rolls_of(const StandInService& s, int seat) {
  int n = 0;
  for (const auto& f : s.log) n += f.type == "rolled" && f.seat == seat;
  return n;
}

TEST(OnlineMatchBoard, WholeMatchesFromEverySeatEndInTheServicesState) {
  struct Case {
    int seats, me;
  };
  for (Case c : {Case{2, 0}, Case{2, 1}, Case{3, 1}, Case{4, 3}}) {
    SCOPED_TRACE("seats " + std::to_string(c.seats) + " as seat " + std::to_string(c.me));
    OnlineTable t(c.seats, c.me);
    int k = 0;
    ASSERT_TRUE(t.run_until([&] {
      if (++k % 7 == 0) t.play_mine();
      return t.ob->over() && t.bc->settled();
    }, 600000));
    EXPECT_EQ(t.ob->out_of_step(), 0);
    EXPECT_EQ(t.bc->state(), t.svc.st);
    EXPECT_EQ(t.ob->over_state(), rules::to_text(t.svc.st));
    // One request per roll of ours, and none the service had to refuse.
    EXPECT_EQ(t.svc.rolls_asked, rolls_of(t.svc, c.me));
    EXPECT_EQ(t.svc.refused, 0);
    EXPECT_EQ(t.ob->shown_seq(), t.svc.seq);
    // Every piece stands where the state has it.
    for (int s = 0; s < c.seats; ++s)
      for (int p = 0; p < 4; ++p) EXPECT_EQ(t.bc->records(s)[static_cast<size_t>(p)]->position, t.svc.st.step(s, p));
    t.e.run_for(0.5);
    EXPECT_TRUE(t.ob->is_end_open);
    EXPECT_NEAR(t.ob->end_panel->scale.x, 1, 1e-4);
    EXPECT_EQ(ui_text(t.ob->end_lines[0]).substr(0, 3), "1st");
    EXPECT_TRUE(t.e.store().get_string(match::kOnlineMatchKey).empty());
  }
}

TEST(OnlineMatchBoard, TapsTwiceOrOutOfTurnChangeNothing) {
  OnlineTable t(2, 1);
  t.latency = 90;  // a slow line: the die spins on while the service answers
  t.svc.dice = {2, 6};  // seat 0: a two, nothing moves; ours: a six, four pieces to choose from
  t.tap(t.my_die());
  t.e.run_frames(3);
  EXPECT_EQ(t.svc.rolls_asked, 0) << "seat 0 is to roll";
  ASSERT_TRUE(t.run_until([&] { return t.bc->turn == 1 && t.bc->settled() && !t.bc->is_dieRolled; }));
  t.tap(t.my_die());
  t.e.run_frames(3);
  t.tap(t.my_die());
  t.e.run_frames(3);
  EXPECT_EQ(t.svc.rolls_asked, 1);
  // Past one turn of its faces the die still spins, waiting for the number.
  t.e.run_frames(50);
  EXPECT_TRUE(t.my_die()->anim->enabled);
  ASSERT_TRUE(t.run_until([&] { return t.bc->settled() && t.bc->state().phase == rules::Phase::AwaitingMove; }));
  EXPECT_EQ(t.my_die()->sprite->image, "die_6");
  EXPECT_EQ(t.bc->records(1)[0]->is_eligible, true);
  // A piece of the other seat, then ours twice: one move is sent.
  t.tap(t.bc->piece_at(0, 0));
  t.e.run_frames(3);
  EXPECT_EQ(t.svc.moves_asked, 0);
  t.tap(t.bc->piece_at(1, 2));
  t.e.run_frames(3);
  t.tap(t.bc->piece_at(1, 2));
  t.e.run_frames(3);
  EXPECT_EQ(t.svc.moves_asked, 1);
  EXPECT_EQ(t.bc->state().step(1, 2), 0) << "the piece waits for the service's word";
  ASSERT_TRUE(t.run_until([&] { return t.bc->settled() && t.bc->state().step(1, 2) == 1; }));
  EXPECT_EQ(t.bc->records(1)[2]->position, 1);
  EXPECT_EQ(t.svc.refused, 0);
  EXPECT_EQ(t.ob->out_of_step(), 0);

  // A request the service refuses without a word (the match moved on) goes again.
  ASSERT_TRUE(t.run_until([&] { return t.bc->turn == 1 && t.bc->settled() && !t.bc->is_dieRolled; }));
  t.svc.drop_next = true;
  const int asked = t.svc.rolls_asked;
  t.tap(t.my_die());
  ASSERT_TRUE(t.run_until([&] { return t.svc.rolls_asked == asked + 2; }, 600));
  ASSERT_TRUE(t.run_until([&] { return !t.bc->roll_waiting() && t.bc->settled(); }, 600));
  EXPECT_EQ(t.svc.rolls_asked, asked + 2);
  EXPECT_EQ(t.ob->out_of_step(), 0);
}

TEST(OnlineMatchBoard, AFeedTheRulesDisagreeWithIsLoggedAndRedrawn) {
  OnlineTable t(2, 1);
  int asked = 0;
  t.ob->on_out_of_step = [&] { ++asked; };
  // The service's own roll is a six (a choice awaits), but the feed says three.
  t.svc.roll(0);  // seat 0: a one, nothing moves
  t.svc.dice = {6};
  t.svc.roll(1);
  t.svc.log.back().value = 3;
  t.svc.move(1, 0);
  t.deliver();
  ASSERT_TRUE(t.run_until([&] { return t.ob->out_of_step() > 0; }, 2000));
  EXPECT_EQ(asked, 1);
  bool logged = false;
  for (const std::string& l : t.e.log_lines()) logged |= l.find("out of step at event") != std::string::npos;
  EXPECT_TRUE(logged);
  // The client fetches the whole match; the board takes the service's state and goes on.
  t.ob->resync(t.svc.st, t.svc.seq);
  t.e.run_for(1);
  EXPECT_EQ(t.bc->state(), t.svc.st);
  EXPECT_EQ(t.bc->records(1)[0]->position, 1);
  ASSERT_TRUE(t.run_until([&] { return t.bc->turn == 1 && t.bc->settled(); }, 5000));
  EXPECT_EQ(t.ob->out_of_step(), 1);
}

TEST(OnlineMatchBoard, DroppedLineKeepsFramesRunningAndClosesOnceCaughtUp) {
  OnlineTable t(2, 0);
  t.ob->set_clock(0, 10, 20);
  t.ob->connection_lost();
  const uint64_t f0 = t.e.frame();
  t.e.run_for(2);
  EXPECT_TRUE(t.bc->is_disconect_panel_open);
  EXPECT_NEAR(t.bc->disconect_panel->scale.x, 1, 1e-4);
  EXPECT_GT(t.e.frame(), f0 + 100);
  EXPECT_NEAR(t.ob->clock_fill(0), 0.4, 0.01) << "the ring runs down behind the panel";
  // Back, with what was missed: the panel waits until the board has shown it.
  t.svc.dice = {3};
  t.svc.roll(0);
  t.deliver();
  t.ob->connection_back();
  t.e.step(1.0 / 60);
  EXPECT_TRUE(t.bc->is_disconect_panel_open);
  int frames = 0;
  while (t.bc->is_disconect_panel_open && frames++ < 1000) t.e.step(1.0 / 60);
  EXPECT_GT(frames, 30) << "closed before the roll was shown";
  EXPECT_EQ(t.ob->shown_seq(), t.svc.seq);
  EXPECT_EQ(t.bc->turn, 1);
}

TEST(OnlineMatchBoard, LeaversAndAwaySeatsAreMarked) {
  auto event = [](StandInService& s, const char* type, int seat) {
    match::FeedEvent f;
    f.type = type;
    f.seat = seat;
    s.push(f);
  };
  {
    OnlineTable t(4, 0);
    event(t.svc, "away", 2);
    t.deliver();
    t.e.run_frames(2);
    auto& red = t.ob->marks[2];  // seat 2 of four is red
    EXPECT_TRUE(red.tag->active_self());
    EXPECT_EQ(red.tag_text->label->text, "AWAY");
    event(t.svc, "back", 2);
    event(t.svc, "left", 1);
    t.deliver();
    t.e.run_frames(2);
    EXPECT_FALSE(red.tag->active_self());
    EXPECT_EQ(t.ob->marks[1].tag_text->label->text, "LEFT");
    EXPECT_EQ(Toast::showing(t.e), "Ben left: the computer plays their seat");
    EXPECT_FALSE(t.bc->is_left_panel_open);
    event(t.svc, "away", 0);
    t.deliver();
    t.e.run_frames(2);
    EXPECT_EQ(Toast::showing(t.e), "The computer plays for you now: tap your die to play again");
  }
  {
    // Two seats: the one left wins, and the panel says so.
    OnlineTable t(2, 1);
    event(t.svc, "left", 0);
    match::FeedEvent o;
    o.type = "over";
    o.reason = "left";
    o.order = {1, 0};
    o.state = rules::to_text(t.svc.st);
    t.svc.push(o);
    t.deliver();
    t.e.run_for(0.5);
    EXPECT_TRUE(t.bc->is_left_panel_open);
    EXPECT_EQ(ui_text(t.ob->left_text), "Ann left the match.\nYou win!");
    EXPECT_FALSE(t.ob->is_end_open);
    EXPECT_EQ(t.ob->order(), (std::vector<int>{1, 0}));
    t.e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
    t.e.run_frames(3);
    EXPECT_EQ(t.e.scene_name(), "Main_menu");
  }
}

TEST(OnlineMatchBoard, LeavingAsksFirstAndTellsTheService) {
  OnlineTable t(2, 0);
  EXPECT_EQ(t.e.store().get_string(match::kOnlineMatchKey), "m00000000000000ab");
  auto button = [&](const char* name) { return t.e.find(name); };
  t.e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
  t.e.run_for(0.4);
  ASSERT_TRUE(t.bc->is_paused);
  t.tap(button("home_btn"));
  t.e.run_for(0.4);
  ASSERT_TRUE(t.ob->is_confirm_open);
  // The back key and Stay both keep the match.
  t.e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
  t.e.run_for(0.4);
  EXPECT_FALSE(t.ob->is_confirm_open);
  EXPECT_EQ(t.e.scene_name(), "online_match");
  t.tap(button("home_btn"));
  t.e.run_for(0.4);
  t.tap(button("confirm_stay"));
  t.e.run_for(0.4);
  EXPECT_FALSE(t.ob->is_confirm_open);
  EXPECT_EQ(t.svc.leaves, 0);
  t.tap(button("home_btn"));
  t.e.run_for(0.4);
  t.tap(button("confirm_leave"));
  t.e.run_frames(3);
  EXPECT_EQ(t.svc.leaves, 1);
  EXPECT_EQ(t.e.scene_name(), "Main_menu");
  EXPECT_TRUE(t.e.store().get_string(match::kOnlineMatchKey).empty());
}

TEST(OnlineMatchBoard, EndPanelTellsRatingAndTheDiceCheck) {
  OnlineTable t(2, 0);
  match::FeedEvent o;
  o.type = "over";
  o.reason = "finished";
  o.order = {0, 1};
  o.state = rules::to_text(t.svc.st);
  t.svc.push(o);
  t.deliver();
  t.e.run_for(0.5);
  ASSERT_TRUE(t.ob->is_end_open);
  EXPECT_EQ(ui_text(t.ob->end_lines[0]), "1st  Ann (you)");
  EXPECT_EQ(ui_text(t.ob->end_lines[1]), "2nd  Ben");
  EXPECT_FALSE(t.ob->end_lines[2]->active_self());
  EXPECT_EQ(ui_text(t.ob->end_dice), "Checking the dice...");
  t.ob->set_rating(1200, 1216);
  t.ob->set_dice_check(online_board::Dice::Verified);
  EXPECT_EQ(ui_text(t.ob->end_rating), "Rating 1216 (+16)");
  EXPECT_EQ(ui_text(t.ob->end_dice), "Dice verified");
  t.ob->set_rating(1200, 1184);
  t.ob->set_dice_check(online_board::Dice::Differs, 6);
  EXPECT_EQ(ui_text(t.ob->end_rating), "Rating 1184 (-16)");
  EXPECT_EQ(ui_text(t.ob->end_dice), "Warning: roll 7 does not match the revealed seed");
}

}  // namespace
