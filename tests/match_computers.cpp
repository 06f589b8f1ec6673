// Matches against one to three computers, played as a person would from the
// menu: to the end, scored only for a first place, and saved after every
// roll and move so that a match the app died in (killed with SIGKILL at
// random moments, too) goes on to the very end it would have had.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "computer_fixture.h"
#include "match/saved_match.h"
#include "rules/text.h"

extern char** environ;

namespace {

// What the board shows after a saved point: the trace past the last roll
// and the last move that the save had counted.
std::vector<std::string> after(const std::vector<std::string>& trace, long rolls, long moves) {
  long r = 0, m = 0;
  size_t cut = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i][0] == 'r' && ++r == rolls) cut = std::max(cut, i + 1);
    if (trace[i][0] == 'm' && ++m == moves) cut = std::max(cut, i + 1);
  }
  return {trace.begin() + static_cast<long>(cut), trace.end()};
}

match::SavedMatch parse(const std::string& text) {
  match::ParsedMatch p = match::from_text(text);
  EXPECT_TRUE(p.match) << p.error << "\n" << text;
  return p.match.value_or(match::SavedMatch{});
}

TEST(ComputerMatch, ThreeComputersPlayToTheEndAndAWinCountsOnlyInFirstPlace) {
  ComputerApp app;
  app.start_named();
  app.play_vs(0, 3);
  ASSERT_TRUE(app.play_to_end()) << rules::to_text(app.bc()->state()) << " rolled " << app.bc()->is_dieRolled;
  BoardController* bc = app.bc();
  const rules::MatchState& s = bc->state();
  ASSERT_EQ(s.phase, rules::Phase::Over);
  ASSERT_EQ(s.finished_count, 1);  // the first seat home ends it
  const bool won = s.order[0] == 0;
  auto st = eng::open_store(app.dir.string()).store;
  EXPECT_EQ(st->get_int("comp_score"), won ? 1 : 0);
  EXPECT_EQ(app.saved(), "");  // an ended match is not offered
  EXPECT_EQ(bc->computer_gameover_text1->ui->text, won ? "You won the game" : "You lost the game");
}

TEST(ComputerMatch, FourSeatsScoreThePersonsFirstPlaceOnly) {
  for (int finisher : {0, 2}) {
    SCOPED_TRACE(finisher);
    ComputerApp app;
    app.start_named();
    app.play_vs(1, 3);
    BoardController* bc = app.bc();
    for (int p = 0; p < 3; ++p) bc->place(finisher, p, rules::kFinish);
    bc->place(finisher, 3, rules::kFinish - 1);
    bc->set_turn(finisher);
    app.e->random().queue({1});
    if (finisher == 0) app.person_step();
    else bc->rollDie();
    for (int i = 0; i < 2000 && !bc->is_gameover_open; ++i) app.person_step();
    ASSERT_TRUE(bc->is_gameover_open);
    EXPECT_EQ(eng::open_store(app.dir.string()).store->get_int("comp_score"), finisher == 0 ? 1 : 0);
    EXPECT_EQ(bc->computer_gameover_text2->ui->text,
              finisher == 0 ? "Points win : 1" : "Computer 2 finished first");
  }
}

// Plays part of a match, then a new process on the same folder continues
// it: the rest is what the uninterrupted match showed. Against three Easy
// computers (their choices draw from the stream too), one Hard, and a
// pass-and-play match of three.
TEST(ComputerMatch, AResumedMatchPlaysOnAsIfNeverStopped) {
  struct Case {
    int level, opponents;
  };
  for (Case c : {Case{0, 3}, Case{2, 1}, Case{1, 0}}) {
    SCOPED_TRACE(c.opponents);
    ComputerApp whole;
    whole.start_named();
    whole.play(c.level, c.opponents);
    ASSERT_TRUE(whole.play_to_end());
    const rules::MatchState end = whole.bc()->state();
    whole.e.reset();  // one engine at a time

    ComputerApp cut;
    cut.start_named();
    cut.play(c.level, c.opponents);
    for (int i = 0; i < 1500; ++i) cut.person_step();
    const match::SavedMatch m = parse(cut.saved());
    const rules::MatchState before = cut.bc()->state();
    EXPECT_EQ(m.state, before);
    EXPECT_EQ(m.rolls, cut.bc()->rolls_made());
    const std::vector<std::string> shown = cut.trace;
    cut.trace.clear();
    cut.start();  // the app died: a new one on the same folder
    ASSERT_TRUE(cut.mm()->is_continue_panel_open);
    cut.answer(true);
    ASSERT_NE(cut.bc(), nullptr);
    EXPECT_EQ(cut.bc()->state(), before);
    EXPECT_EQ(cut.bc()->level(), m.level);
    EXPECT_EQ(cut.bc()->master_turn_string, m.names);
    cut.watch();
    ASSERT_TRUE(cut.play_to_end());
    EXPECT_EQ(cut.trace, after(whole.trace, m.rolls, m.moves));
    EXPECT_EQ(std::vector<std::string>(whole.trace.begin(), whole.trace.begin() + static_cast<long>(shown.size())),
              shown);
    EXPECT_EQ(cut.bc()->state(), end);
    EXPECT_EQ(cut.saved(), "");
  }
}

TEST(ComputerMatch, LeavingOnPurposeOffersNothing) {
  struct Way {
    const char* name;
    void (*leave)(ComputerApp&);
  };
  for (Way w : {Way{"home", [](ComputerApp& a) { a.bc()->go_to_intro(); }},
                Way{"back key twice", [](ComputerApp& a) {
                      a.bc()->opn_paused();
                      a.e->run_for(0.3);
                      a.tap("home_btn");
                    }}}) {
    SCOPED_TRACE(w.name);
    ComputerApp app;
    app.start_named();
    app.play_vs(1, 2);
    for (int i = 0; i < 600; ++i) app.person_step();
    ASSERT_NE(app.saved(), "");
    w.leave(app);
    app.e->run_frames(3);
    EXPECT_EQ(app.e->scene_name(), "Main_menu");
    EXPECT_EQ(app.saved(), "");
    app.start();
    EXPECT_FALSE(app.mm()->is_continue_panel_open);
  }
}

TEST(ComputerMatch, ADamagedSavedMatchIsDiscardedAndNothingElseIsTouched) {
  ComputerApp app;
  app.start_named();
  app.play_vs(1, 1);
  for (int i = 0; i < 600; ++i) app.person_step();
  std::string good = app.saved();
  ASSERT_NE(good, "");
  for (std::string bad : {std::string("garbage"), good.substr(0, good.size() / 2),
                          good.replace(good.find("state="), 6, "stat=")}) {
    auto st = eng::open_store(app.dir.string()).store;
    st->set_string(match::kSavedMatchKey, bad);
    st->set_int("comp_score", 5);
    st = nullptr;
    app.start();
    EXPECT_FALSE(app.mm()->is_continue_panel_open) << bad;
    EXPECT_EQ(app.saved(), "");
    auto again = eng::open_store(app.dir.string()).store;
    EXPECT_EQ(again->get_int("comp_score"), 5);
    EXPECT_EQ(again->get_string("name"), "Tester");
  }
}

TEST(ComputerMatch, NoStartsANewGameAndTheOfferIsGone) {
  ComputerApp app;
  app.start_named();
  app.play_vs(1, 1);
  for (int i = 0; i < 600; ++i) app.person_step();
  app.start();
  ASSERT_TRUE(app.mm()->is_continue_panel_open);
  app.back();  // closes the offer; it stays for the next start
  EXPECT_FALSE(app.mm()->is_continue_panel_open);
  app.start();
  ASSERT_TRUE(app.mm()->is_continue_panel_open);
  app.answer(false);
  EXPECT_EQ(app.saved(), "");
  app.start();
  EXPECT_FALSE(app.mm()->is_continue_panel_open);
}

// The child of the kill harness: plays a match on the folder it is given
// until it is killed.
TEST(ResumeKill, DISABLED_ChildPlays) {
  const char* dir = std::getenv("LUDO_KILL_DIR");
  if (!dir) GTEST_SKIP();
  ComputerApp app;
  app.dir = dir;
  app.start();
  app.play_vs(0, 3);
  app.play_to_end();
  pause();  // never leave on purpose: only the kill ends it
}

TEST(ResumeKill, AMatchKilledAtRandomMomentsResumesToTheSameEnd) {
  ComputerApp whole;
  whole.start_named();
  whole.play_vs(0, 3);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(whole.play_to_end());
  const double match_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const rules::MatchState end = whole.bc()->state();
  whole.e.reset();

  std::mt19937 rng(26);
  int resumed = 0;
  for (int trial = 0; trial < 4; ++trial) {
    ComputerApp app;
    eng::open_store(app.dir.string()).store->set_string("name", "Tester");
    // Somewhere in the match: once it has begun (its first save), before its end.
    const double ms = std::uniform_real_distribution<double>(0.0, 0.7)(rng) * match_ms;
    setenv("LUDO_KILL_DIR", app.dir.c_str(), 1);
    std::string exe = "/proc/self/exe";
    std::vector<std::string> args = {exe, "--gtest_filter=ResumeKill.DISABLED_ChildPlays",
                                     "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    unsetenv("LUDO_KILL_DIR");
    for (int i = 0; i < 2000 && app.saved().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string text = app.saved();
    if (text.empty()) continue;  // the match had ended
    const match::SavedMatch m = parse(text);
    app.start();
    ASSERT_TRUE(app.mm()->is_continue_panel_open);
    app.answer(true);
    app.watch();
    ASSERT_TRUE(app.play_to_end());
    EXPECT_EQ(app.trace, after(whole.trace, m.rolls, m.moves)) << "killed after " << ms << " ms";
    EXPECT_EQ(app.bc()->state(), end);
    ++resumed;
  }
  EXPECT_GE(resumed, 3);
}

}  // namespace
