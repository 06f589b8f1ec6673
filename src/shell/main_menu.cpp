#include "shell/main_menu.h"

#include <sys/stat.h>

#include "online/online_board.h"
#include "online/online_session.h"
#include "online/private_services.h"
#include "engine/text_field.h"
#include "shell/admob_manager.h"
#include "shell/audio_manager.h"
#include "shell/button_handler.h"
#include "shell/game_manager.h"
#include "shell/toast.h"

eng::Ref<Main_menu> Main_menu::instance;

namespace {

audio_manager* sound() { return audio_manager::instance.get(); }

void click() {
  if (auto* a = sound()) a->clickPlay();
}

void set_text(eng::Object* o, const std::string& t) {
  if (o && o->ui) o->ui->text = t;
}

void show(eng::Object* o, bool on) {
  if (o) o->set_active(on);
}

void scale_to(eng::Engine& e, eng::Object* panel, eng::Vec3 to, double seconds) {
  if (!panel) return;
  e.cancel_tweens(panel);
  if (seconds <= 0)
    panel->scale = to;
  else
    e.tween(panel, eng::TweenProp::Scale, to, seconds);
}

void empty_leaderboard_lists() {
  Game_Manager::list_comp_name.clear();
  Game_Manager::list_comp_score.clear();
  Game_Manager::list_multi_name.clear();
  Game_Manager::list_multi_score.clear();
  online::online_board().clear();
}

void offer_saved_match(Main_menu& mm, eng::KeyValueStore& st) {
  mm.saved_match.reset();
  const std::string text = st.get_string(match::kSavedMatchKey);
  if (text.empty()) return;
  match::ParsedMatch p = match::from_text(text);
  if (!p.match) {
    // Only this key is touched: the other stored values stay as they are.
    mm.engine().log("saved match discarded: " + p.error);
    st.set_string(match::kSavedMatchKey, "");
    return;
  }
  if (mm.is_www_seting_panel_open) return;
  mm.saved_match = std::move(p.match);
  set_text(mm.continue_text, Main_menu::describe(*mm.saved_match));
  scale_to(mm.engine(), mm.continue_panel, {1, 1, 1}, 0.25);
  mm.is_continue_panel_open = true;
}

}  // namespace

std::string Main_menu::describe(const match::SavedMatch& m) {
  const rules::MatchState& s = m.state;
  int computers = 0;
  for (int i = 0; i < s.seat_count; ++i) computers += s.seats[static_cast<size_t>(i)].computer;
  std::string who;
  if (computers == 0) {
    who = std::to_string(s.seat_count) + " players";
  } else {
    std::string lv = rules::level_name(m.level);
    lv[0] = static_cast<char>(lv[0] - 'a' + 'A');
    who = (computers == 1 ? std::string("1 computer") : std::to_string(computers) + " computers") + ", " + lv;
  }
  int home = 0;
  for (int i = 0; i < s.seat_count; ++i)
    for (int p = 0; p < rules::kPieces; ++p) home += s.step(i, p) == rules::kFinish;
  return "Against " + who + ". " + std::to_string(m.rolls) + " rolls played, " + std::to_string(home) +
         (home == 1 ? " piece" : " pieces") + " home.";
}

void Main_menu::on_continue_yes() {
  click();
  if (!saved_match) return;
  const match::SavedMatch m = *saved_match;
  is_continue_panel_open = false;
  int computers = 0;
  for (int i = 0; i < m.state.seat_count; ++i) computers += m.state.seats[static_cast<size_t>(i)].computer;
  // The match scene is built for the saved seats, then takes the saved state.
  Game_Manager::computer_level = m.level;
  Game_Manager::computer_opponents = m.scene == "Gameplay" ? computers : 0;
  if (m.scene == "Gameplay") Game_Manager::no_of_player = m.state.seat_count;
  if (Game_Manager* gm = Game_Manager::instance.get(); gm && computers == 0) {
    std::string* names[] = {&gm->player1_name, &gm->player2_name, &gm->player3_name, &gm->player4_name};
    for (size_t i = 0; i < m.names.size() && i < 4; ++i) *names[i] = m.names[i];
  }
  Game_Manager::resume = m;
  engine().load_scene(m.scene);
}

void Main_menu::on_continue_no() {
  click();
  engine().store().set_string(match::kSavedMatchKey, "");
  saved_match.reset();
  scale_to(engine(), continue_panel, {0, 0, 0}, 0.25);
  is_continue_panel_open = false;
}

void Main_menu::close_continue_panel() {
  click();
  scale_to(engine(), continue_panel, {0, 0, 0}, 0.25);
  is_continue_panel_open = false;
}

std::string Main_menu::store_page(eng::Engine& e) {
  std::string host = e.settings().store_host;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + kStorePath;
}

void Main_menu::awake() {
  eng::register_instance(instance, this);
  def("leave_game", [this] { leave_game(); });
}

void Main_menu::start() {
  eng::Engine& e = engine();
  eng::KeyValueStore& st = e.store();
  if (store_page_link.empty()) store_page_link = store_page(e);

  // 1, 2: the stored sound choice, and the music (muted while sound is off).
  bool on = st.get_int("sound") != 0;
  show(sound_on_btn, on);
  show(sound_off_btn, !on);
  if (auto* a = sound()) {
    on ? a->unmute() : a->mute();
    if (!a->music.is_playing()) a->music.play();
  }
  // 3, 4
  empty_leaderboard_lists();
  if (auto* ads = Admob_Manager::instance.get()) ads->remove_banner_main_menu();
  // 5: the name entry stays until a long enough name is confirmed.
  is_www_seting_panel_open = eng::text_field::utf16_units(Game_Manager::my_name) < 4;
  if (www_setting) {
    e.cancel_tweens(www_setting);
    www_setting->local_position = is_www_seting_panel_open ? eng::Vec3{0, 0, 0} : eng::Vec3{0, -3040, 0};
  }
  // A match the app died in is offered before anything else.
  offer_saved_match(*this, st);
  // 6
  int starts = st.get_int("main_menu") + 1;
  int starts1 = st.get_int("main_menu1") + 1;
  st.set_int("main_menu", starts);
  st.set_int("main_menu1", starts1);
  // 7
  if (starts < 4 || is_www_seting_panel_open || is_continue_panel_open || st.get_int("rate_us_done") == 1) {
    scale_to(e, rateus_panel, {0, 0, 0}, 0);
  } else {
    scale_to(e, rateus_panel, {1, 1, 1}, 0.25);
    is_rateus_panel_open = true;
    st.set_int("main_menu", 0);
  }
  // 8
  set_text(my_name, "Hello, " + Game_Manager::my_name);
  // Every visit reconciles the wins against the computer with the server.
  if (auto* ps = Private_services::instance.get()) ps->get_computer();
  play_pending_room();
  // 9
  Game_Manager* gm = Game_Manager::instance.get();
  if (!gm || !gm->is_update_available || is_www_seting_panel_open || is_rateus_panel_open || is_continue_panel_open)
    return;
  const char* text = kForcedUpdateText;
  if (!gm->is_force_update_available) {
    if (starts1 < 2) return;
    st.set_int("main_menu1", 0);
    text = kOptionalUpdateText;
  }
  set_text(update_panel_text, text);
  scale_to(e, update_panel, {1, 1, 1}, 0.25);
  is_update_panel_open = true;
}

void Main_menu::on_app_pause(bool paused) {
  // Coming back to the menu prepares it afresh, unless the player was
  // about to leave.
  if (paused && !is_exit_panel_open) invoke("leave_game", 0);
}

void Main_menu::leave_game() { engine().load_scene("Main_menu"); }

void Main_menu::play_pending_room() {
  if (Online_session::pending_room.empty() || is_www_seting_panel_open || is_continue_panel_open) return;
  // The same steps as the button: the network, the name, the settings and
  // the registration; the lobby then joins the room.
  if (Button_Handler* bh = Button_Handler::instance.get()) bh->on_click_online_mul();
  // Without a network the toast says so once; the link is not tried again.
  if (!Game_Manager::IsInternetAvailable()) Online_session::pending_room.clear();
}

void Main_menu::loading_pnael_up() {
  Game_Manager* gm = Game_Manager::instance.get();
  bool fetching = gm && gm->show_leaderboard;
  set_text(loading_text, fetching ? kFetchingText : kConnectingText);
  scale_to(engine(), loading_panel, {1.1f, 1.1f, 0}, fetching ? 0.05 : 0.25);
  is_lodding_panel_open = true;
}

void Main_menu::loading_pnael_down() {
  scale_to(engine(), loading_panel, {0, 0, 0}, 0.25);
  is_lodding_panel_open = false;
}

void Main_menu::show_force_update() {
  Game_Manager* gm = Game_Manager::instance.get();
  if (!gm || !gm->is_force_update_available) return;
  set_text(update_panel_text, kForcedUpdateText);
  scale_to(engine(), update_panel, {1, 1, 1}, 0.25);
  is_update_panel_open = true;
}

void Main_menu::on_update_cancle() {
  click();
  scale_to(engine(), update_panel, {0, 0, 0}, 0.25);
  is_update_panel_open = false;
}

// An "Update" button that did nothing would be a dead end: it leads to the
// store page, where the update is.
void Main_menu::on_update_go() { engine().device().open_url(store_page_link); }

void Main_menu::on_rateus_cancle() {
  click();
  scale_to(engine(), rateus_panel, {0, 0, 0}, 0);
  is_rateus_panel_open = false;
}

void Main_menu::on_rateus_rateus() {
  click();
  scale_to(engine(), rateus_panel, {0, 0, 0}, 0);
  is_rateus_panel_open = false;
  engine().store().set_int("rate_us_done", 1);
  Button_Handler::like_us_static(engine());
}

void Main_menu::on_exit_open() {
  scale_to(engine(), exit_panel, {1, 1, 1}, 0.25);
  is_exit_panel_open = true;
}

void Main_menu::on_exit_close() {
  click();
  scale_to(engine(), exit_panel, {0, 0, 0}, 0.25);
  is_exit_panel_open = false;
}

void Main_menu::on_exit() { engine().request_quit(); }

void Main_menu::on_sound_click(int a) {
  audio_manager* s = sound();
  eng::KeyValueStore& st = engine().store();
  if (a == 1) {
    st.set_int("sound", 0);
    show(sound_on_btn, false);
    show(sound_off_btn, true);
    if (s) s->mute();
  } else {
    // The click starts while muted; the unmute right after makes it heard.
    click();
    st.set_int("sound", 1);
    show(sound_on_btn, true);
    show(sound_off_btn, false);
    if (s) s->unmute();
  }
}

void Main_menu::on_share() {
  click();
  eng::Engine& e = engine();
  std::string dir = e.device().data_dir();
  std::string link = store_page_link;
  if (dir.empty()) {
    ShareImage("", kShareSubject, kShareTitle, link);
    return;
  }
  std::string path = dir + "/" + kShareFile;
  // The picture is the screen the player is looking at: taken after this
  // frame is drawn, and shared once it is on disk.
  e.request_capture(path, [path, link](bool, const std::string&) {
    ShareImage(path, kShareSubject, kShareTitle, link);
  });
}

void Main_menu::ShareImage(const std::string& imageFileName, const std::string& subject, const std::string& title,
                           const std::string& message) {
  eng::Engine* e = eng::Engine::current();
  if (!e) return;
  // The desktop's share target: the message on the clipboard, the picture
  // left in the data folder.
  e->device().set_clipboard(subject + "\n" + title + "\n" + message);
  // Looked at, not opened: a pipe of that name would block the frame.
  struct stat st{};
  const bool exists = !imageFileName.empty() && ::stat(imageFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  Toast::show(*e, exists ? "Picture saved: " + imageFileName + " (link copied)" : "Link copied", true);
}
