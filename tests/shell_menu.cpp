// The main menu and its panels, the name entry, the back key in every scene
// and the app pause, played as a person would.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "match/board_controller.h"
#include "ads/house_ads.h"
#include "engine/text_field.h"
#include "shell/button_handler.h"
#include "shell/toast.h"
#include "shell_fixture.h"

namespace {

const char kZoe[] = "Zo\xC3\xAB";  // three characters, four bytes

TEST(MainMenu, FirstRunAsksForANameAndOpensNothingElse) {
  ShellApp app;
  app.start();
  Main_menu* mm = app.mm();
  EXPECT_TRUE(mm->is_www_seting_panel_open);
  EXPECT_EQ(app.panel_y(), 0);
  EXPECT_FALSE(mm->is_rateus_panel_open);
  EXPECT_FALSE(mm->is_update_panel_open);
  EXPECT_FALSE(app.shown(mm->rateus_panel));
  EXPECT_EQ(mm->my_name->ui->text, "Hello, ");
  // A fresh install starts muted.
  EXPECT_FALSE(mm->sound_on_btn->active_self());
  EXPECT_TRUE(mm->sound_off_btn->active_self());
  EXPECT_EQ(app.e->store().get_int("main_menu"), 1);
  EXPECT_EQ(app.e->store().get_int("main_menu1"), 1);
  EXPECT_TRUE(app.device->screen_on);
}

TEST(NameEntry, FourthCharacterEnablesOkAndEveryKeystrokeIsStored) {
  ShellApp app;
  app.start();
  EXPECT_FALSE(app.ok_enabled());
  app.tap("www_input");
  std::string want;
  for (const char* ch : {"Z", "o", "\xC3\xAB"}) {
    app.type(ch);
    want += ch;
    EXPECT_EQ(app.stored_name(), want);
    EXPECT_EQ(Game_Manager::my_name, want);
    EXPECT_FALSE(app.ok_enabled());
  }
  app.tap("www_ok");  // disabled: nothing happens
  EXPECT_TRUE(app.mm()->is_www_seting_panel_open);
  app.tap("www_input");  // focusing selects it all: typing would replace it
  EXPECT_TRUE(app.find("www_input")->ui->all_selected);
  app.key(eng::InputEvent::End);
  app.type("\xE6\x98\x9F");  // a CJK character makes four
  EXPECT_TRUE(app.ok_enabled());
  app.key(eng::InputEvent::Backspace);  // one whole character, never half of one
  EXPECT_EQ(app.field(), kZoe);
  EXPECT_EQ(app.stored_name(), kZoe);
  EXPECT_FALSE(app.ok_enabled());
  app.type("y");
  app.tap("www_ok");
  app.e->run_for(0.8);
  EXPECT_EQ(app.panel_y(), www_settings::kOffScreenY);
  EXPECT_FALSE(app.mm()->is_www_seting_panel_open);
  EXPECT_EQ(app.mm()->my_name->ui->text, std::string("Hello, ") + kZoe + "y");

  app.start();  // the next start greets and asks nothing
  EXPECT_FALSE(app.mm()->is_www_seting_panel_open);
  EXPECT_EQ(app.mm()->my_name->ui->text, std::string("Hello, ") + kZoe + "y");
  // The greeting reopens the entry, with the name in it.
  app.tap("name_btn");
  app.e->run_for(0.4);
  EXPECT_EQ(app.panel_y(), 0);
  EXPECT_TRUE(app.mm()->is_www_seting_panel_open);
  EXPECT_EQ(app.field(), std::string(kZoe) + "y");
}

// Enter in the name field is the panel's OK: it confirms a name long
// enough, and does nothing while OK is disabled.
TEST(NameEntry, EnterPressesOkWhenItIsEnabled) {
  ShellApp app;
  app.start();
  app.tap("www_input");
  app.type("Ann");
  app.key(eng::InputEvent::Enter);
  app.e->run_for(0.8);
  EXPECT_TRUE(app.mm()->is_www_seting_panel_open);
  EXPECT_EQ(app.panel_y(), 0);
  app.tap("www_input");
  app.key(eng::InputEvent::End);
  app.type("a");
  app.key(eng::InputEvent::Enter);
  app.e->run_for(0.8);
  EXPECT_FALSE(app.mm()->is_www_seting_panel_open);
  EXPECT_EQ(app.panel_y(), www_settings::kOffScreenY);
  EXPECT_EQ(app.mm()->my_name->ui->text, "Hello, Anna");
  EXPECT_EQ(app.stored_name(), "Anna");
}

TEST(NameEntry, LengthCountsUtf16Units) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"abc", false}, {"abcd", true}, {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true},  // two emoji
               {"\xF0\x9F\x98\x80" "a", false}, {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", true},     // Cyrillic
               {"", false}};
  ShellApp app;
  app.start();
  for (const Case& c : cases) {
    app.tap("www_input");
    app.key(eng::InputEvent::Backspace);  // the whole text was selected
    if (*c.name) app.type(c.name);
    EXPECT_EQ(app.field(), c.name);
    EXPECT_EQ(app.ok_enabled(), c.ok) << c.name;
  }
}

// A kill right after typing loses no keystroke.
TEST(NameEntry, KilledAfterTypingTheNameIsThere) {
  ShellApp app;
  std::string script = (app.dir / "type.txt").string();
  std::ofstream(script) << "190 tap 270 485\n200 text \"Ed\"\n";
  pid_t child = fork();
  if (child == 0) {
    std::string dd = app.dir.string();
    const char* argv[] = {"ludo", "--headless", "--frames", "100000000", "--data-dir", dd.c_str(),
                          "--input", script.c_str(), "--seed", "1", nullptr};
    _exit(run_app(10, const_cast<char**>(argv)));
  }
  ASSERT_GT(child, 0);
  bool typed = false;
  for (int i = 0; i < 600 && !typed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    typed = app.stored_name() == "Ed";
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(typed);
  app.start();
  EXPECT_EQ(Game_Manager::my_name, "Ed");
  EXPECT_TRUE(app.mm()->is_www_seting_panel_open);  // too short: asked again
  EXPECT_EQ(app.field(), "Ed");
}

void name_and_restart(ShellApp& app, const std::string& name) {
  app.e.reset();
  eng::open_store(app.dir.string()).store->set_string("name", name);
  app.start();
}

void reload_menu(ShellApp& app) {
  app.e->load_scene("Main_menu");
  app.e->run_frames(2);
}

TEST(MainMenu, RateUsOnTheFourthStartThenEveryFourthUntilRated) {
  ShellApp app;
  app.start();  // start 1, with the name entry open: it still counts
  name_and_restart(app, "Anna");
  std::vector<int> opened;
  for (int start = 2; start <= 20; ++start) {
    if (start > 2) reload_menu(app);
    if (!app.mm()->is_rateus_panel_open) {
      EXPECT_FALSE(app.shown(app.mm()->rateus_panel));
      continue;
    }
    opened.push_back(start);
    EXPECT_EQ(app.e->store().get_int("main_menu"), 0);
    app.e->run_for(0.3);
    EXPECT_TRUE(app.shown(app.mm()->rateus_panel));
    app.tap(start < 12 ? "rateus_no" : "rateus_yes");
    EXPECT_FALSE(app.mm()->is_rateus_panel_open);
    EXPECT_FALSE(app.shown(app.mm()->rateus_panel));  // at once
  }
  EXPECT_EQ(opened, (std::vector<int>{4, 8, 12}));
  EXPECT_EQ(app.e->store().get_int("rate_us_done"), 1);
  ASSERT_EQ(app.device->opened_urls.size(), 1u);
  EXPECT_EQ(app.device->opened_urls[0], "https://play.example.com" + std::string(Main_menu::kStorePath));
}

TEST(MainMenu, ForcedUpdateAtEveryStartOptionalAtEverySecond) {
  ShellApp app;
  name_and_restart(app, "Anna");
  app.e->store().set_int("rate_us_done", 1);
  Game_Manager* gm = Game_Manager::instance.get();
  struct Step {
    bool available, forced;
    bool opens;
    const char* text;
  } steps[] = {
      {true, true, true, Main_menu::kForcedUpdateText},   {true, true, true, Main_menu::kForcedUpdateText},
      {true, false, true, Main_menu::kOptionalUpdateText}, {true, false, false, ""},
      {true, false, true, Main_menu::kOptionalUpdateText}, {false, false, false, ""},
      {false, false, false, ""},                           {true, false, true, Main_menu::kOptionalUpdateText},
  };
  for (const Step& st : steps) {
    gm->is_update_available = st.available;
    gm->is_force_update_available = st.forced;
    reload_menu(app);
    EXPECT_EQ(app.mm()->is_update_panel_open, st.opens);
    if (st.opens) {
      EXPECT_EQ(app.mm()->update_panel_text->ui->text, st.text);
    }
  }
  // The update button leads to the store page; cancel closes the panel.
  app.e->run_for(0.3);
  app.tap("update_yes");
  EXPECT_EQ(app.device->opened_urls.back(), app.mm()->store_page_link);
  app.tap("update_no");
  app.e->run_for(0.3);
  EXPECT_FALSE(app.mm()->is_update_panel_open);
  EXPECT_FALSE(app.shown(app.mm()->update_panel));
}

TEST(BackKey, MainMenuClosesItsPanelsInOrderThenAsksToLeave) {
  ShellApp app;
  name_and_restart(app, "Anna");
  Main_menu* mm = app.mm();
  Game_Manager* gm = Game_Manager::instance.get();
  Game_Manager::quite_inter = 1;
  mm->on_rateus_cancle();
  mm->loading_pnael_up();
  mm->show_force_update();  // not forced: stays shut
  EXPECT_FALSE(mm->is_update_panel_open);
  gm->is_force_update_available = true;
  mm->show_force_update();
  gm->show_leaderboard = true;
  app.e->run_for(0.3);
  app.back();  // the update panel first
  EXPECT_FALSE(mm->is_update_panel_open);
  EXPECT_TRUE(mm->is_lodding_panel_open);
  app.back();  // then the loading panel, giving up the leaderboard
  EXPECT_FALSE(mm->is_lodding_panel_open);
  EXPECT_FALSE(gm->show_leaderboard);
  EXPECT_FALSE(mm->is_exit_panel_open);
  app.e->run_for(0.3);
  EXPECT_FALSE(app.shown(mm->loading_panel));
  app.back();  // then the exit panel and a quit ad request
  EXPECT_TRUE(mm->is_exit_panel_open);
  EXPECT_TRUE(eng::house_ads().is_interstitial_loading() || eng::house_ads().is_interstitial_ready());
  app.back();  // again: it stays open
  EXPECT_TRUE(mm->is_exit_panel_open);
  app.e->run_for(0.3);
  app.tap("exit_no");
  EXPECT_FALSE(mm->is_exit_panel_open);
  app.e->run_for(0.3);
  mm->on_rateus_cancle();
  Game_Manager::quite_inter = 0;
  gm->is_force_update_available = false;
  // The rate-us panel comes before the others.
  app.e->store().set_int("main_menu", 3);
  app.e->store().set_int("rate_us_done", 0);
  reload_menu(app);
  ASSERT_TRUE(app.mm()->is_rateus_panel_open);
  app.back();
  EXPECT_FALSE(app.mm()->is_rateus_panel_open);
  EXPECT_FALSE(app.mm()->is_exit_panel_open);
}

TEST(BackKey, EachSceneAsItsRowSays) {
  ShellApp app;
  app.start();
  // The name entry is not a panel of the back key: the exit panel opens.
  ASSERT_TRUE(app.mm()->is_www_seting_panel_open);
  app.back();
  EXPECT_TRUE(app.mm()->is_exit_panel_open);
  for (const char* scene : {"rules", "local_setting", "leaderboard"}) {
    app.e->load_scene(scene);
    app.e->run_frames(2);
    ASSERT_EQ(app.e->scene_name(), scene);
    app.back();
    app.e->run_frames(1);
    EXPECT_EQ(app.e->scene_name(), "Main_menu") << scene;
  }
  app.e->load_scene("computer");
  app.e->run_frames(2);
  BoardController* bc = BoardController::instance.get();
  app.back();
  EXPECT_TRUE(bc->is_paused);
  app.e->run_for(0.3);
  app.back();
  EXPECT_FALSE(bc->is_paused);
  // The splash ignores it and moves on after 3 s all the same.
  app.e->load_scene("splash");
  app.e->run_frames(1);
  app.back();
  EXPECT_EQ(app.e->scene_name(), "splash");
  app.e->run_for(3.1);
  EXPECT_EQ(app.e->scene_name(), "Main_menu");
}

TEST(MainMenu, PausingReloadsUnlessTheExitPanelIsOpen) {
  ShellApp app;
  name_and_restart(app, "Anna");
  // Ids, not addresses: a new menu may take the old one's memory.
  uint64_t first = app.mm()->object()->id();
  int starts = app.e->store().get_int("main_menu");
  app.e->app_pause(true);
  app.e->run_frames(2);
  EXPECT_NE(app.mm()->object()->id(), first);
  EXPECT_EQ(app.e->store().get_int("main_menu"), starts + 1);
  app.mm()->on_exit_open();
  first = app.mm()->object()->id();
  app.e->app_pause(true);
  app.e->run_frames(2);
  app.e->app_pause(false);
  app.e->run_frames(2);
  EXPECT_EQ(app.mm()->object()->id(), first);
  EXPECT_TRUE(app.mm()->is_exit_panel_open);
}

TEST(MenuButtons, OnlineAndLeaderboardWithoutNetworkOrWithAShortName) {
  ShellApp app;
  app.reach = eng::Device::Reach::None;
  name_and_restart(app, "Abc");  // long enough for the online button, not for the entry
  Game_Manager* gm = Game_Manager::instance.get();
  app.tap("online_btn");  // behind the name entry's dim: not reachable
  EXPECT_EQ(Toast::showing(*app.e), "");
  app.mm()->www_setting->local_position = {0, www_settings::kOffScreenY, 0};
  app.tap("online_btn");
  EXPECT_EQ(Toast::showing(*app.e), Button_Handler::kNoInternet);
  EXPECT_FALSE(app.mm()->is_lodding_panel_open);
  app.e->run_for(3.3);  // a long toast: 3.5 s
  EXPECT_EQ(Toast::showing(*app.e), Button_Handler::kNoInternet);
  app.e->run_for(0.3);
  EXPECT_EQ(Toast::showing(*app.e), "");
  app.tap("leaderboard_btn");
  EXPECT_EQ(Toast::showing(*app.e), Button_Handler::kNoInternet);
  EXPECT_FALSE(gm->show_leaderboard);
  EXPECT_FALSE(app.mm()->is_lodding_panel_open);

  app.device->reach = eng::Device::Reach::Lan;
  app.tap("online_btn");
  EXPECT_TRUE(app.mm()->is_lodding_panel_open);
  EXPECT_EQ(app.mm()->loading_text->ui->text, Main_menu::kConnectingText);
  app.back();
  EXPECT_FALSE(app.mm()->is_lodding_panel_open);
  Game_Manager::my_name = "Ab";
  app.tap("online_btn");
  EXPECT_FALSE(app.mm()->is_lodding_panel_open);
  app.e->run_for(0.3);
  app.tap("leaderboard_btn");
  EXPECT_TRUE(gm->show_leaderboard);
  EXPECT_TRUE(app.mm()->is_lodding_panel_open);
  EXPECT_EQ(app.mm()->loading_text->ui->text, Main_menu::kFetchingText);
  // Elsewhere the button says so with a short toast.
  app.e->load_scene("rules");
  app.e->run_frames(2);
  gm->show_leaderboard = false;
  Button_Handler::show_leader_static(*app.e);
  EXPECT_TRUE(gm->show_leaderboard);
  EXPECT_EQ(Toast::showing(*app.e), Button_Handler::kLoadingLeaderboard);
  app.e->run_for(2.1);
  EXPECT_EQ(Toast::showing(*app.e), "");
}

TEST(MainMenu, SoundLikeAndShare) {
  ShellApp app;
  name_and_restart(app, "Anna");
  app.tap("sound_off_btn");
  EXPECT_EQ(app.e->store().get_int("sound"), 1);
  EXPECT_TRUE(app.mm()->sound_on_btn->active_self());
  EXPECT_FALSE(app.mm()->sound_off_btn->active_self());
  app.tap("sound_on_btn");
  EXPECT_EQ(app.e->store().get_int("sound"), 0);
  EXPECT_TRUE(app.mm()->sound_off_btn->active_self());

  app.tap("like_btn");
  ASSERT_FALSE(app.device->opened_urls.empty());
  EXPECT_EQ(app.device->opened_urls.back(), Main_menu::store_page(*app.e));

  // The picture is taken after the frame is drawn, then shared.
  std::vector<std::string> captured;
  app.e->set_capturer([&](const std::string& path, std::string*) {
    captured.push_back(path);
    std::ofstream(path) << "png";
    return true;
  });
  app.tap("share_btn");
  EXPECT_TRUE(captured.empty());  // not before the frame is drawn
  app.e->run_frames(1);
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0], (app.dir / Main_menu::kShareFile).string());
  EXPECT_EQ(app.device->clipboard,
            std::string(Main_menu::kShareSubject) + "\n" + Main_menu::kShareTitle + "\n" + app.mm()->store_page_link);
  EXPECT_NE(Toast::showing(*app.e).find(captured[0]), std::string::npos);
}

}  // namespace

namespace {

// The exit panel's Quit ends the program, in the window and headless.
TEST(MainMenu, QuitEndsTheRun) {
  ShellApp app;
  std::string script = (app.dir / "quit.txt").string();
  // At frame 200 the menu is up: back opens the exit panel, then Quit.
  std::ofstream(script) << "200 back\n230 tap 175 550\n";
  pid_t child = fork();
  if (child == 0) {
    std::string dd = app.dir.string();
    const char* argv[] = {"ludo", "--headless", "--frames", "100000000", "--data-dir", dd.c_str(),
                          "--input", script.c_str(), nullptr};
    _exit(run_app(8, const_cast<char**>(argv)));
  }
  ASSERT_GT(child, 0);
  int status = -1;
  for (int i = 0; i < 400; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(child, &status, WNOHANG) == child) break;
    status = -1;
  }
  if (status == -1) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_NE(status, -1) << "Quit did not end the run";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The local setup's fields edit like the name entry: focusing selects the
// default name, so typing replaces it.
TEST(LocalSetup, TypingReplacesTheDefaultName) {
  ShellApp app;
  name_and_restart(app, "Anna");
  app.e->load_scene("local_setting");
  app.e->run_frames(2);
  app.tap("input_1");
  app.type("Ana");
  EXPECT_EQ(app.find("input_1")->ui->value.value_or(""), "Ana");
  app.key(eng::InputEvent::Home);
  app.type("J");
  EXPECT_EQ(app.find("input_1")->ui->value.value_or(""), "JAna");
  std::string long_name(30, 'x');
  app.tap("input_2");
  app.type(long_name);
  EXPECT_EQ(app.find("input_2")->ui->value.value_or(""), std::string(20, 'x'));  // the field's limit
}

}  // namespace
