#include "online/private_services.h"

#include <algorithm>
#include <utility>

#include "online/lenient_json.h"
#include "online/online_board.h"
#include "shell/game_manager.h"
#include "shell/main_menu.h"
#include "shell/online_lobby.h"

using online::Json;

eng::Ref<Private_services> Private_services::instance;

namespace {

// The menu reacts only while it is the scene on screen.
Main_menu* live_menu(eng::Engine& e) {
  if (e.scene_name() != "Main_menu") return nullptr;
  return Main_menu::instance.get();
}

void close_loading_panel(eng::Engine& e) {
  if (Main_menu* m = live_menu(e)) m->loading_pnael_down();
}

// A whole answer with a success status; an error page is a failure, so it
// cannot zero the ad switches or the update status.
bool answered(const eng::HttpResponse& r) { return r.ok && r.status >= 200 && r.status < 300; }

Json body_of(const eng::HttpResponse& r) { return answered(r) ? online::read_object(r.body) : Json::object(); }

// The fields every settings answer sets, and the update status.
void apply_version_control(int vc) {
  Game_Manager* gm = Game_Manager::instance.get();
  if (!gm) return;
  if (vc == 2) {
    gm->is_update_available = true;
    gm->is_force_update_available = true;
  } else if (vc == 1) {
    gm->is_update_available = true;
    gm->is_force_update_available = false;
  } else if (vc == 0) {
    gm->is_update_available = false;
    gm->is_force_update_available = false;
  }
}

std::string version() {
  Game_Manager* gm = Game_Manager::instance.get();
  return gm ? gm->game_version : std::string();
}

Json unique_only() {
  Json j;
  j["unique"] = Game_Manager::unique_no;
  return j;
}

// The secret the service answered this device's registration with, kept in
// the store beside the id it belongs to (the id may change under it).
constexpr const char* kTokenKey = "server_token";
constexpr const char* kTokenIdKey = "server_token_id";

std::string held_token(eng::KeyValueStore& st) {
  if (!st.has_key(kTokenKey) || st.get_string(kTokenIdKey) != Game_Manager::unique_no) return {};
  return st.get_string(kTokenKey);
}

void keep_token(eng::KeyValueStore& st, const eng::HttpResponse& r) {
  if (!answered(r)) return;
  std::string token = online::text_field(body_of(r), "token");
  if (token.empty() || token == held_token(st)) return;
  st.set_string(kTokenIdKey, Game_Manager::unique_no);
  st.set_string(kTokenKey, token);
}

void add_token(Json& j, eng::KeyValueStore& st) {
  std::string token = held_token(st);
  if (!token.empty()) j["token"] = token;
}

Json unique_and_score(int score, eng::KeyValueStore& st) {
  Json j;
  j["unique"] = Game_Manager::unique_no;
  j["score"] = score;
  add_token(j, st);
  return j;
}

Json unique_and_name(eng::KeyValueStore& st) {
  Json j;
  j["unique"] = Game_Manager::unique_no;
  j["name"] = Game_Manager::my_name;
  add_token(j, st);
  return j;
}

// The service refused the token (none held, or not this device's).
bool token_refused(const eng::HttpResponse& r) { return r.ok && (r.status == 401 || r.status == 403); }

Json version_only() {
  Json j;
  j["version"] = version();
  return j;
}

}  // namespace

Private_services::~Private_services() {
  // The engine may have been handed a new client since; ids only mean
  // something to the one that issued them.
  if (pending_.empty() || !http_) return;
  if (object() && &object()->engine().http() == http_)
    for (uint64_t id : pending_) http_->cancel(id);
}

void Private_services::awake() {
  const eng::Settings& s = engine().settings();
  if (_add_user_link.empty()) _add_user_link = s.register_url;
  if (_leaderboard_link.empty()) _leaderboard_link = s.leaderboard_url;
  if (_vscomputer_link.empty()) _vscomputer_link = s.update_score_url;
  if (_vsmulti_link.empty()) _vsmulti_link = s.multi_score_url;
  if (_ads_settings.empty()) _ads_settings = s.ads_settings_url;
  if (_vs_comp_get_set.empty()) _vs_comp_get_set = s.get_score_url;
  def("ads_set", [this] { ads_set(); });
  def("ads_settings", [this] { ads_settings(); });
  def("ads_settings_for_play", [this] { ads_settings_for_play(); });
  def("get_computer", [this] { get_computer(); });
  def("add_user_only", [this] { add_user_only(); });
  def("add_user", [this] { add_user(); });
  def("get_leader", [this] { get_leader(); });
  if (eng::register_instance(instance, this)) object()->keep_across_loads();
}

// After every start of this frame, so the splash's loader has filled in the
// version the request carries.
void Private_services::start() { invoke("ads_set", 0); }

void Private_services::ads_settings() { ads_set(); }
void Private_services::ads_settings_for_play() { ads_set_for_play(); }
void Private_services::get_computer() { get_comp_score(); }
void Private_services::set_computer(int a) { set_comp_score(a); }
void Private_services::update_comp(int score) { update_comp_score(score); }
void Private_services::update_mul(int score) { update_mul_score(score); }
void Private_services::add_user_only() { add_player_only(); }
void Private_services::add_user() { add_player(); }
void Private_services::get_leader() { get_leaderboard(); }

size_t Private_services::pending_requests() const {
  // Requests given to a client the engine has since replaced never finish.
  return http_ == &engine().http() ? pending_.size() : 0;
}

void Private_services::post(const std::string& url, const std::string& body,
                            std::function<void(const eng::HttpResponse&)> handler) {
  eng::HttpClient& http = engine().http();
  if (http_ != &http) {
    // Ids of a client the engine no longer holds will never complete here.
    pending_.clear();
    http_ = &http;
  }
  eng::Ref<Private_services> self(this);
  auto id = std::make_shared<uint64_t>(0);
  *id = http.post(url, body, kContentType, [self, id, handler = std::move(handler)](const eng::HttpResponse& r) {
    Private_services* me = self.get();
    if (!me) return;
    auto& p = me->pending_;
    p.erase(std::remove(p.begin(), p.end(), *id), p.end());
    handler(r);
  });
  pending_.push_back(*id);
}

// ------------------------------------------------------------ app settings

void Private_services::ads_set() {
  post(_ads_settings, online::write_ascii(version_only()), [](const eng::HttpResponse& r) {
    if (!answered(r)) return;
    Json j = body_of(r);
    Game_Manager::vscomputer_banner = online::int_field(j, "computer_banner");
    Game_Manager::quite_inter = online::int_field(j, "exit_inter");
    Game_Manager::orvik_ads = online::int_field(j, "orvikad");
    apply_version_control(online::int_field(j, "version_control"));
  });
}

void Private_services::ads_set_for_play() {
  post(_ads_settings, online::write_ascii(version_only()), [this](const eng::HttpResponse& r) {
    if (!answered(r)) return;  // the loading panel stays open
    Json j = body_of(r);
    Game_Manager::Main_menu_banner = online::int_field(j, "main_menu_banner");
    Game_Manager::vscomputer_banner = online::int_field(j, "computer_banner");
    Game_Manager::online_banner = online::int_field(j, "online_banner");
    Game_Manager::quite_inter = online::int_field(j, "exit_inter");
    Game_Manager::orvik_ads = online::int_field(j, "orvikad");
    int vc = online::int_field(j, "version_control");
    apply_version_control(vc);
    if (vc == 2) {
      if (Main_menu* m = live_menu(engine())) {
        m->loading_pnael_down();
        m->show_force_update();
      }
    } else if (vc == 1 || vc == 0) {
      add_user();
    }
  });
}

// ------------------------------------------------------------ registration

void Private_services::post_registration(std::function<void(const eng::HttpResponse&)> handler) {
  queued_registrations_.push_back(std::move(handler));
  // One sent on a client the engine no longer holds will never answer.
  if (registering_on_ != &engine().http()) registering_on_ = nullptr;
  next_registration();
}

void Private_services::next_registration() {
  if (registering_on_ || queued_registrations_.empty()) return;
  auto handler = std::move(queued_registrations_.front());
  queued_registrations_.erase(queued_registrations_.begin());
  registering_on_ = &engine().http();
  // The body is made now, so it carries the token an earlier one answered.
  post(_add_user_link, online::write_ascii(unique_and_name(engine().store())),
       [this, handler = std::move(handler)](const eng::HttpResponse& r) {
         keep_token(engine().store(), r);
         registering_on_ = nullptr;
         handler(r);
         next_registration();
       });
}

void Private_services::add_player() {
  post_registration([this](const eng::HttpResponse& r) {
    if (!answered(r) || online::int_field(body_of(r), "status") != 1) {
      close_loading_panel(engine());
      return;
    }
    // Registered: the lobby, unless the player gave up waiting meanwhile.
    Main_menu* m = live_menu(engine());
    if (!m || !m->is_lodding_panel_open) return;
    m->loading_pnael_down();
    engine().load_scene(Online_lobby::kScene);
  });
}

void Private_services::reregister(std::function<void(bool ok)> done) {
  post_registration([done = std::move(done)](const eng::HttpResponse& r) {
    done(answered(r) && online::int_field(body_of(r), "status") == 1);
  });
}

std::string Private_services::token(eng::KeyValueStore& st) { return held_token(st); }

void Private_services::add_player_only() {
  post_registration([this](const eng::HttpResponse& r) {
    if (!answered(r)) close_loading_panel(engine());
  });
}

void Private_services::post_score(const std::string& url, int score) {
  post(url, online::write_ascii(unique_and_score(score, engine().store())), [this, url, score](const eng::HttpResponse& r) {
    if (!token_refused(r)) return;
    // Registered before tokens, or the token was lost: register again once,
    // then send the score once more with what that answered.
    post_registration([this, url, score](const eng::HttpResponse& reg) {
      if (online::int_field(body_of(reg), "status") != 1) return;
      post(url, online::write_ascii(unique_and_score(score, engine().store())), [](const eng::HttpResponse&) {});
    });
  });
}

// ------------------------------------------------------------------ scores

void Private_services::get_comp_score() {
  post(_vs_comp_get_set, online::write_ascii(unique_only()), [this](const eng::HttpResponse& r) {
    if (!answered(r)) return;
    Json j = body_of(r);
    if (online::int_field(j, "status") != 1) return;
    const int remote = online::score_field(j, "score");
    eng::KeyValueStore& st = engine().store();
    int local = st.get_int("comp_score");
    if (remote > local)
      st.set_int("comp_score", remote);
    else if (local > remote)
      set_computer(local);
  });
}

void Private_services::set_comp_score(int a) { post_score(_vs_comp_get_set, a); }

void Private_services::update_comp_score(int score) { post_score(_vscomputer_link, score); }

void Private_services::update_mul_score(int score) { post_score(_vsmulti_link, score); }

// ------------------------------------------------------------- leaderboard

void Private_services::get_leaderboard() {
  post(_leaderboard_link, online::write_ascii(unique_only()), [this](const eng::HttpResponse& r) {
    Game_Manager::list_comp_name.clear();
    Game_Manager::list_comp_score.clear();
    Game_Manager::list_multi_name.clear();
    Game_Manager::list_multi_score.clear();
    online::OnlineBoard& board = online::online_board();
    board.clear();
    Json j = body_of(r);
    if (online::int_field(j, "status") != 1) return;
    const Json& msg = online::object_field(j, "msg");
    for (const Json& row : online::array_field(msg, "allvscomputer")) {
      Game_Manager::list_comp_name.push_back(online::text_field(row, "name"));
      Game_Manager::list_comp_score.push_back(online::text_field(row, "vscomputer"));
    }
    for (const Json& row : online::array_field(msg, "myrankvscomputer")) {
      Game_Manager::my_rank_vscomputer = online::text_field(row, "rank");
      Game_Manager::my_score_vscomputer = online::text_field(row, "vscomputer");
    }
    for (const Json& row : online::array_field(msg, "allvsmulti")) {
      Game_Manager::list_multi_name.push_back(online::text_field(row, "name"));
      Game_Manager::list_multi_score.push_back(online::text_field(row, "vsmulti"));
    }
    for (const Json& row : online::array_field(msg, "myrankvsmulti")) {
      Game_Manager::my_rank_vsmulti = online::text_field(row, "rank");
      Game_Manager::my_score_vsmulti = online::text_field(row, "vsmulti");
    }
    // A service from before online matches has no such list: it stays empty.
    auto online_row = [](const Json& row) {
      return online::BoardRow{online::text_field(row, "name"), online::text_field(row, "rating"),
                              online::text_field(row, "wins"), online::text_field(row, "matches"),
                              online::text_field(row, "rank")};
    };
    for (const Json& row : online::array_field(msg, "allonline")) board.top.push_back(online_row(row));
    for (const Json& row : online::array_field(msg, "myrankonline")) board.mine = online_row(row);
    Game_Manager* gm = Game_Manager::instance.get();
    if (!gm || !gm->show_leaderboard) return;
    gm->show_leaderboard = false;
    // A match in progress stays: opening the board would throw it away.
    const std::string& scene = engine().scene_name();
    if (scene == "computer" || scene == "Gameplay") return;
    engine().load_scene("leaderboard");
  });
}
