// The `ludo` page's program: the same game wired to the browser's services.
// The page passes some of its query as arguments (?dice=6,6&seed=3 becomes
// --dice 6,6 --seed 3) and the web service's base address (its own origin).
#include <emscripten.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "match/board_controller.h"
#include "platform/sdl/mixer_audio.h"
#include "platform/web/browser_front.h"
#include "net/fetch/fetch_http.h"
#include "online/online_session.h"
#include "platform/web/web_device.h"
#include "platform/web/web_store.h"
#include "scenes/scenes.h"

namespace {

// The page mounts the browser's storage here before main runs.
constexpr const char* kDataDir = "/ludo";
// The page ships these fonts in its data file.
constexpr const char* kFontDir = "/fonts";

void say(const std::string& m) { std::fprintf(stderr, "ludo: %s\n", m.c_str()); }

struct Flags {
  std::string scene, server, room;
  std::vector<int> dice;
  bool seeded = false, offline = false;
  uint64_t seed = 0;
};

template <class T>
bool number(const std::string& s, T* v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A bad value is reported and left out: a page never refuses to start.
Flags parse(int argc, char** argv) {
  Flags f;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--scene") {
      if (eng::scene_exists(v)) f.scene = v;
      else say("unknown scene " + v + "; starting at the splash");
    } else if (k == "--server") {
      if (v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0) {
        while (!v.empty() && v.back() == '/') v.pop_back();
        f.server = v;
      }
    } else if (k == "--room") {
      // A room's code is letters; the service tells a wrong one.
      bool plain = !v.empty() && v.size() <= 16 && std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
      if (plain) f.room = v;
      else say("a room's code is letters, got '" + v + "'; starting at the menu");
    } else if (k == "--seed") {
      f.seeded = number(v, &f.seed);
      if (!f.seeded) say("--seed needs a whole number, got '" + v + "'");
    } else if (k == "--offline") {
      f.offline = v == "1";
    } else if (k == "--dice") {
      std::vector<int> d;
      size_t at = 0;
      bool good = true;
      while (good) {
        size_t comma = v.find(',', at);
        int n = 0;
        good = number(v.substr(at, comma == std::string::npos ? std::string::npos : comma - at), &n) && n >= 1 && n <= 6;
        if (good) d.push_back(n);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      if (good) f.dice = d;
      else say("--dice needs values from 1 to 6 separated by commas, got '" + v + "'");
    }
  }
  return f;
}

std::map<int, nlohmann::json>& probes() {
  static std::map<int, nlohmann::json> m;
  return m;
}

uint64_t fresh_seed() {
  std::random_device rd;
  uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ t;
}

}  // namespace

int main(int argc, char** argv) {
  // Marks for the page's measurements: where a start's time goes.
  EM_ASM({ performance.mark('ludo-main'); });
  scenes::register_all();
  Flags f = parse(argc, argv);
  setenv("LUDO_FONT_DIR", kFontDir, 1);

  auto engine = std::make_unique<eng::Engine>(f.seeded ? f.seed : fresh_seed());
  std::vector<std::string> messages;
  auto store = std::make_unique<web::WebStore>(kDataDir, &messages);
  for (const std::string& m : messages) say(m);
  auto device = std::make_unique<web::WebDevice>(*store);
  engine->set_store(std::move(store));
  if (!f.server.empty()) engine->settings().set_server_base(f.server);
  Online_session::pending_room = f.room;
  if (f.offline) engine->settings().offline = "1";
  if (!engine->settings().force_offline())
    engine->set_http(std::make_unique<web::FetchHttp>(engine->settings().total_timeout_s()));
  device->force_offline = engine->settings().force_offline();
  engine->set_device(std::move(device));
  // The browser keeps the sound suspended until the first tap; the page
  // resumes it then.
  std::string msg;
  auto audio = sdl::open_audio(&msg);
  if (!msg.empty()) say(msg);
  if (audio) engine->set_audio(std::move(audio));
  if (!f.dice.empty()) engine->random().queue(f.dice);
  engine->load_scene_now(f.scene.empty() ? scenes::kFirstScene : f.scene);
  EM_ASM({ performance.mark('ludo-scene'); });

  web::BrowserOptions o;
  o.report = say;
  if (!web::start_browser(std::move(engine), o)) return 1;
  return 0;  // the runtime stays: the browser's frames run the game
}

// What the page's tests read: the scene, the saved data, where things are.
extern "C" {

EMSCRIPTEN_KEEPALIVE const char* ludo_state() {
  static std::string out;
  eng::Engine* e = web::browser_engine();
  nlohmann::json j;
  if (e) {
    j["scene"] = e->scene_name();
    j["frame"] = e->frame();
    j["name"] = e->store().get_string("name");
    j["comp_score"] = e->store().get_int("comp_score");
    j["starts"] = e->store().get_int("main_menu");
    j["device_id"] = e->device().unique_id();
    j["server_token"] = e->store().get_string("server_token");
    j["focused"] = e->focused_input() != nullptr;
    j["window"] = {e->window_w(), e->window_h()};
    // In a match: the die's last value and whose turn it is.
    if (eng::Object* o = e->find("BoardController"))
      if (auto* bc = o->get<BoardController>()) j["match"] = {{"die", bc->die}, {"turn", bc->turn}};
    // Online: where the client is, the room's code, who is in, whose turn.
    if (Online_session* os = Online_session::instance.get())
      if (online::OnlineClient* c = os->client()) {
        static const char* stages[] = {"idle", "finding", "lobby", "playing", "done"};
        nlohmann::json players = nlohmann::json::array();
        for (const online::Player& p : c->players()) players.push_back(p.name);
        nlohmann::json o = {{"stage", stages[static_cast<int>(c->stage())]}, {"code", c->code()},
                            {"players", players}, {"seats", c->capacity()}, {"seat", c->seat()},
                            {"my_turn", c->my_turn()}, {"link_up", c->link() == online::OnlineClient::Link::Up},
                            {"last_seq", c->last_seq()}};
        if (c->next()) o["next"] = c->next()->action == online::Next::Action::Roll ? "roll" : "move";
        // Our seat's rolls and moves by who made them: the player's taps,
        // the clock or the computer.
        nlohmann::json rolls = nlohmann::json::object(), moves = nlohmann::json::object();
        for (const online::Event& ev : c->events()) {
          if (const auto* r = ev.as<online::Rolled>(); r && r->seat == c->seat()) rolls[r->by] = rolls.value(r->by, 0) + 1;
          if (const auto* m = ev.as<online::Moved>(); m && m->seat == c->seat()) {
            const std::string by = m->by.empty() ? "only" : m->by;
            moves[by] = moves.value(by, 0) + 1;
          }
          if (const auto* over = ev.as<online::Over>()) o["order"] = over->order;
        }
        o["rolls"] = rolls;
        o["moves"] = moves;
        j["online"] = o;
      }
    // The short message shown at the bottom, if one is up.
    eng::Object* toast = e->find("toast");
    eng::Object* said = e->find("toast_text");
    if (toast && said && toast->ui && toast->ui->visible && toast->active() && said->ui) j["toast"] = said->ui->text;
  }
  out = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return out.c_str();
}

// Centres of the live, active, unshrunk objects of that name, as fractions of the
// canvas (0..1 from the top left).
EMSCRIPTEN_KEEPALIVE const char* ludo_find(const char* name) {
  static std::string out;
  eng::Engine* e = web::browser_engine();
  nlohmann::json list = nlohmann::json::array();
  if (e && name) {
    float W = static_cast<float>(std::max(1, e->window_w())), H = static_cast<float>(std::max(1, e->window_h()));
    for (eng::Object* o : e->objects()) {
      // Closed panels are scaled to nothing rather than hidden.
      eng::Vec3 sc = o->lossy_scale();
      if (o->name != name || !o->active() || std::abs(sc.x) < 0.05f || std::abs(sc.y) < 0.05f) continue;
      eng::Vec2 p;
      if (o->ui) {
        if (!o->ui->visible) continue;
        eng::Rect r = e->ui_rect(o);
        p = e->canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2});
      } else {
        p = e->world_to_screen(o->position());
      }
      list.push_back({{"x", p.x / W}, {"y", p.y / H}});
    }
  }
  out = list.dump();
  return out.c_str();
}

// 1 when a tap at this point of the canvas (fractions from the top left)
// lands on a text field: the page then focuses its input element while the
// touch is still being handled, which some phones need to show a keyboard.
// Mirrors the engine's dispatch: the topmost element that catches taps.
EMSCRIPTEN_KEEPALIVE int ludo_field_at(double fx, double fy) {
  eng::Engine* e = web::browser_engine();
  if (!e || !std::isfinite(fx) || !std::isfinite(fy)) return 0;
  eng::Vec2 at = e->screen_to_canvas({static_cast<float>(fx * e->window_w()), static_cast<float>(fy * e->window_h())});
  std::vector<eng::Object*> order = e->ui_draw_order();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    eng::Object* o = *it;
    if (!o->ui || !o->ui->visible || !o->active()) continue;
    const eng::UiElement& u = *o->ui;
    bool catches = u.kind == eng::UiKind::Button || u.kind == eng::UiKind::Input ||
                   (u.kind == eng::UiKind::Image && u.blocks_taps);
    if (!catches) continue;
    eng::Vec3 sc = o->lossy_scale();
    if (std::abs(sc.x) < 0.05f || std::abs(sc.y) < 0.05f) continue;
    eng::Rect r = e->ui_rect(o);
    if (r.w <= 1 || r.h <= 1 || !r.contains(at)) continue;
    return u.kind == eng::UiKind::Input ? 1 : 0;
  }
  return 0;
}

// The text of the first live object of that name with text on screen
// (a label or a screen element), "" when there is none.
EMSCRIPTEN_KEEPALIVE const char* ludo_text_of(const char* name) {
  static std::string out;
  out.clear();
  eng::Engine* e = web::browser_engine();
  if (e && name)
    for (eng::Object* o : e->objects()) {
      if (o->name != name || !o->active()) continue;
      if (o->ui) out = o->ui->text;
      else if (o->label) out = o->label->text;
      else continue;
      break;
    }
  return out.c_str();
}

// The tests' look at the page's HTTP client: a POST through the game's own
// client with a time-out of its own (seconds, 0 for the client's), its
// outcome kept under the returned id for ludo_http_result. -1 with no
// engine yet.
EMSCRIPTEN_KEEPALIVE int ludo_http_probe(const char* url, const char* body, double timeout_s) {
  eng::Engine* e = web::browser_engine();
  if (!e || !url || !body) return -1;
  static int next = 0;
  int id = next++;
  auto& out = probes()[id];
  out = {{"done", false}, {"started_frame", e->frame()}};
  e->http().post(url, body, "application/x-www-form-urlencoded", [id, e](const eng::HttpResponse& r) {
    probes()[id] = {{"done", true}, {"ok", r.ok}, {"status", r.status}, {"body_bytes", r.body.size()},
                    {"error", r.error}, {"started_frame", probes()[id]["started_frame"]}, {"frame", e->frame()}};
  }, timeout_s);
  return id;
}

// The outcome of probe `id` as JSON: done false while it runs; ok, status,
// body_bytes, error and the frames at its start and end once it is done.
EMSCRIPTEN_KEEPALIVE const char* ludo_http_result(int id) {
  static std::string out;
  auto it = probes().find(id);
  out = it == probes().end() ? "null" : it->second.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return out.c_str();
}

}  // extern "C"
