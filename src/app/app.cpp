/*
 * Turns a command line into one run of the game. run_app parses the arguments into a Flags,
 * answers the options that only print, and otherwise calls run, which builds an engine, gives it
 * its store, settings, network client, device and sound, loads the first scene and hands over to
 * the headless or the window front end. The order in run matters: the settings file is read before
 * the flags that override it, and the scene is loaded once the services are in place. Complaints
 * go to stderr, and the exit code travels back through the return values.
 */
#include "app/app.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/deferred_audio.h"
#include "engine/engine.h"
#include "platform/headless.h"
#include "net/curl/curl_http.h"
#include "platform/input_script.h"
#include "platform/sdl/big_alloc.h"
#include "platform/sdl/ttf_lib.h"
#include "platform/sdl/window_app.h"
#include "store/sqlite/sqlite_store.h"
#include "platform/desktop_device.h"
#include "online/online_session.h"
#include "scenes/scenes.h"
#include "shell/online_lobby.h"

namespace {

constexpr const char* kUsage =
    "usage: ludo [options]\n"
    "\n"
    "The Ludo game, in a portrait window or headless.\n"
    "\n"
    "options:\n"
    "  --help              print this help and exit\n"
    "  --version           print the version and exit\n"
    "  --scene NAME        start in scene NAME instead of the splash\n"
    "  --frames N          quit after N frames\n"
    "  --seconds S         quit after S seconds of game time (with --frames: at\n"
    "                      whichever comes first)\n"
    "  --screenshot FILE   save the last frame as a PNG file\n"
    "  --headless          no window: fixed 1/60 s frames; needs --frames or --seconds\n"
    "  --seed N            seed of the random source (default: a fresh one each run)\n"
    "  --data-dir DIR      folder for the saved data and settings.ini\n"
    "                      (default: the app's data folder)\n"
    "  --print-data-dir    print the data folder and exit\n"
    "  --offline           behave as if the device had no network\n"
    "  --server URL        the web service's base address: its six endpoints are\n"
    "                      URL/ads_settings, URL/register, URL/get_score,\n"
    "                      URL/update_score, URL/multi_score, URL/leaderboard\n"
    "                      (over settings.ini)\n"
    "  --room CODE         join this online room (its six letters and digits) once\n"
    "                      the name is set and the device registered\n"
    "  --input FILE        replay a script of input, as a person's taps would be\n"
    "  --players N         players (2 to 4) of a local match started with --scene Gameplay\n"
    "  --dice LIST         the next rolls show these values, e.g. 6,6,3\n"
    "\n"
    "input script: one event a line, '#' starts a comment\n"
    "  FRAME tap X Y         press at FRAME, release at FRAME+1\n"
    "  FRAME down X Y [ID]   press; ID is the touch number (0, the default, is the\n"
    "  FRAME move X Y [ID]   primary pointer)\n"
    "  FRAME up X Y [ID]\n"
    "  FRAME back            the back key\n"
    "  FRAME text \"typed\"    typed text (\\\" and \\\\ inside the quotes)\n"
    "  FRAME backspace\n"
    "  FRAME enter\n"
    "  FRAME shot FILE.png   save what is drawn at the end of FRAME\n"
    "Frames count from 1. X and Y are window pixels at the default 540 x 960\n"
    "window; other window sizes are scaled to match.\n"
    "\n"
    "exit status: 0 done, 1 a failure while running, 2 bad usage\n";

void say(const std::string& m) { std::fprintf(stderr, "ludo: %s\n", m.c_str()); }

// Set by main_app: the process ends without shutting SDL down, perhaps while
// the sound device is still being opened or given back.
bool quick_end = false;

// The defaults tell an option that was not given from one that was: -1 for frames and seconds, 0
// for players, an empty string or list elsewhere. The seed is optional because each of its values,
// 0 included, is a valid seed.
struct Flags {
  bool help = false, version = false, headless = false, print_data_dir = false, offline = false;
  std::string server;
  std::string room;
  std::string scene;
  int64_t frames = -1;
  double seconds = -1;
  std::string screenshot, data_dir, input;
  std::optional<uint64_t> seed;
  int players = 0;
  std::vector<int> dice;
};

template <class T>
bool parse_number(const std::string& s, T* v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// An http(s) address with a host and nothing that could break a URL; a
// trailing '/' is dropped so the endpoint paths join cleanly.
bool server_base(std::string* url) {
  std::string& u = *url;
  size_t host = u.rfind("http://", 0) == 0 ? 7 : (u.rfind("https://", 0) == 0 ? 8 : 0);
  if (host == 0) return false;
  for (char c : u)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '?' || c == '#') return false;
  while (u.size() > host && u.back() == '/') u.pop_back();
  return u.size() > host && u[host] != '/';
}

bool parse_flags(int argc, char** argv, Flags* f, std::string* err) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    std::string name = arg;
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first '=', so --input=a=b names the file a=b.
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
    }
    // Gives the text after '=' if there is one, else takes the next argument and moves i past it
    // so the loop does not read it again. That argument is taken even if it starts with a dash, so
    // --frames -5 reaches the range check and gets its message. An empty value is refused, which
    // lets an empty string in Flags mean not given.
    auto value = [&](std::string* out) {
      if (inline_value) {
        *out = *inline_value;
      } else if (i + 1 < argc && argv[i + 1]) {
        *out = argv[++i];
      } else {
        *err = name + " needs a value";
        return false;
      }
      if (out->empty()) {
        *err = name + " needs a value";
        return false;
      }
      return true;
    };
    auto switch_flag = [&](bool* b) {
      if (inline_value) {
        *err = name + " takes no value";
        return false;
      }
      *b = true;
      return true;
    };
    std::string v;
    if (name == "--help" || name == "-h") {
      if (!switch_flag(&f->help)) return false;
    } else if (name == "--version") {
      if (!switch_flag(&f->version)) return false;
    } else if (name == "--headless") {
      if (!switch_flag(&f->headless)) return false;
    } else if (name == "--offline") {
      if (!switch_flag(&f->offline)) return false;
    } else if (name == "--print-data-dir") {
      if (!switch_flag(&f->print_data_dir)) return false;
    } else if (name == "--server") {
      if (!value(&f->server)) return false;
      if (!server_base(&f->server)) {
        *err = "--server needs an http:// or https:// address, got '" + f->server + "'";
        return false;
      }
    } else if (name == "--room") {
      if (!value(&f->room)) return false;
      if (f->room.size() != Online_lobby::kCodeLetters || Online_lobby::clean_code(f->room) != f->room) {
        *err = "--room needs a code of six letters and digits, got '" + f->room + "'";
        return false;
      }
    } else if (name == "--scene") {
      if (!value(&f->scene)) return false;
    } else if (name == "--screenshot") {
      if (!value(&f->screenshot)) return false;
    } else if (name == "--data-dir") {
      if (!value(&f->data_dir)) return false;
    } else if (name == "--input") {
      if (!value(&f->input)) return false;
    } else if (name == "--frames") {
      if (!value(&v)) return false;
      if (!parse_number(v, &f->frames) || f->frames < 0) {
        *err = "--frames needs a whole number of 0 or more, got '" + v + "'";
        return false;
      }
    } else if (name == "--seconds") {
      if (!value(&v)) return false;
      char* end = nullptr;
      double s = std::strtod(v.c_str(), &end);
      // strtod also reads inf and nan. isfinite turns both away, along with a value that overflows
      // to infinity; nan has to be caught there because nan <= 0 is false.
      if (end != v.c_str() + v.size() || !std::isfinite(s) || s <= 0) {
        *err = "--seconds needs a number above 0, got '" + v + "'";
        return false;
      }
      f->seconds = s;
    } else if (name == "--seed") {
      if (!value(&v)) return false;
      uint64_t s = 0;
      if (!parse_number(v, &s)) {
        *err = "--seed needs a whole number of 0 or more, got '" + v + "'";
        return false;
      }
      f->seed = s;
    } else if (name == "--players") {
      if (!value(&v)) return false;
      if (!parse_number(v, &f->players) || f->players < 2 || f->players > 4) {
        *err = "--players needs 2, 3 or 4, got '" + v + "'";
        return false;
      }
    } else if (name == "--dice") {
      if (!value(&v)) return false;
      size_t at = 0;
      // The test is <= so that a comma at the end is noticed: for "6," at becomes 2, equal to the
      // size, and one more pass finds an empty part, which parse_number refuses. For "6,6,3" the
      // parts start at 0, 2 and 4, and finding no comma after the 3 ends the loop.
      while (at <= v.size()) {
        size_t comma = v.find(',', at);
        std::string part = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int d = 0;
        if (!parse_number(part, &d) || d < 1 || d > 6) {
          *err = "--dice needs values from 1 to 6 separated by commas, got '" + v + "'";
          return false;
        }
        f->dice.push_back(d);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (arg.rfind("-", 0) == 0) {
      *err = "unknown flag " + name;
      return false;
    } else {
      *err = "unexpected argument '" + arg + "'";
      return false;
    }
  }
  return true;
}

uint64_t fresh_seed() {
  // Two draws fill the upper and lower 32 bits. The clock is mixed in because the standard lets
  // random_device be a deterministic generator, which alone could give the same seed in each run.
  std::random_device rd;
  uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ t;
}

std::string join(const std::string& dir, const std::string& file) {
  if (dir.empty() || dir.back() == '/') return dir + file;
  return dir + "/" + file;
}

std::string known_scenes() {
  std::string s;
  for (const std::string& n : eng::scene_names()) s += (s.empty() ? "" : ", ") + n;
  return s.empty() ? "none" : s;
}

int run(const Flags& f) {
  if (f.headless && f.frames < 0 && f.seconds < 0) {
    say("--headless needs --frames N or --seconds S (see ludo --help)");
    return 2;
  }
  eng::InputScript script;
  if (!f.input.empty()) {
    std::string err;
    if (!eng::load_input_script(f.input, &script, &err)) {
      // The parser's messages already read "FILE:LINE: message".
      if (err.rfind(f.input + ":", 0) == 0)
        std::fprintf(stderr, "%s\n", err.c_str());
      else
        say(err);
      return 2;
    }
  }
  scenes::register_all();
  std::string scene = f.scene.empty() ? scenes::kFirstScene : f.scene;
  if (!eng::scene_exists(scene)) {
    say("unknown scene: " + scene + " (known: " + known_scenes() + ")");
    return 2;
  }

  eng::Engine engine(f.seed ? *f.seed : fresh_seed());
  std::string data_dir = f.data_dir.empty() ? sdl::pref_path("ludo-team", "ludo") : f.data_dir;
  if (data_dir.empty()) {
    say("no data folder for this app; nothing is saved this time");
  } else {
    eng::OpenResult st = eng::open_store(data_dir, say);
    for (const std::string& m : st.messages) say(m);
    engine.set_store(std::move(st.store));
    eng::Settings::LoadResult sr = engine.settings().load_file(join(data_dir, "settings.ini"));
    for (const std::string& m : sr.errors) say(m);
  }
  // The flags are applied after settings.ini so that they win over it, and before force_offline
  // and the time-outs are read for the network client.
  if (!f.server.empty()) engine.settings().set_server_base(f.server);
  if (!f.room.empty()) Online_session::pending_room = f.room;
  if (f.offline) engine.settings().offline = "1";
  // Headless runs too: tests against a real server run that way.
  if (!engine.settings().force_offline())
    engine.set_http(std::make_unique<eng::CurlHttp>(engine.settings().connect_timeout_s(),
                                                    engine.settings().total_timeout_s()));
  auto device = std::make_unique<eng::DesktopDevice>(data_dir);
  if (!device->message().empty()) say(device->message());
  device->force_offline = engine.settings().force_offline();
  device->url_handler = sdl::open_url;
  device->clipboard_handler = sdl::set_clipboard;
  engine.set_device(std::move(device));
  if (!f.dice.empty()) engine.random().queue(f.dice);
  app::DeferredAudio* deferred_audio = nullptr;
  if (f.headless) {
    say("sound is off: headless run");
  } else {
    // Opened beside the first frame rather than before it.
    auto open = [] {
      // This runs on the opener's thread, so it captures nothing. thread_done is kept as the last
      // call there: after a good opening it comes at once, but after a failed one
      // release_failed_sound still has work to do, so both wait in release.
      sdl::SoundOpening s = sdl::open_sound();
      app::DeferredAudio::Opened o{std::move(s.backend), std::move(s.message), {}};
      if (s.failed) {
        o.release = [] {
          sdl::release_failed_sound();
          sdl::thread_done();
        };
      } else {
        sdl::thread_done();
      }
      return o;
    };
    auto audio = std::make_unique<app::DeferredAudio>(open, say);
    // The engine takes ownership just below, yet the window callbacks need start, poll and finish,
    // which belong to DeferredAudio. The pointer stays good while the engine keeps this backend,
    // and stays null in a headless run, where no callback uses it.
    deferred_audio = audio.get();
    engine.set_audio(std::move(audio));
  }
  // A local match started directly, without the setup screen.
  if (f.players > 0) scenes::set_players(engine, f.players, {"Player 1", "Player 2", "Player 3", "Player 4"});
  // Loaded last, with the store, dice, sound and players already set, so what the scene runs as it
  // starts can use them.
  engine.load_scene_now(scene);

  const eng::InputScript* sp = f.input.empty() ? nullptr : &script;
  int rc = 0;
  if (f.headless) {
    sdl::OffscreenCapture capture(say);
    eng::HeadlessOptions o;
    o.frames = f.frames;
    o.seconds = f.seconds;
    o.script = sp;
    o.screenshot = f.screenshot;
    o.capture = [&](const std::string& path, std::string* err) { return capture.save(engine, path, err); };
    engine.set_capturer(o.capture);
    std::vector<std::string> errors;
    rc = eng::run_headless(engine, o, &errors);
    // o.capture refers to capture, which ends with this block while the engine lives on, so the
    // engine must drop its copy here.
    engine.set_capturer({});
    for (const std::string& m : errors) say(m);
  } else {
    sdl::WindowOptions o;
    o.frames = f.frames;
    o.seconds = f.seconds;
    o.script = sp;
    o.screenshot = f.screenshot;
    o.report = say;
    if (!data_dir.empty()) o.art_cache = join(data_dir, "art-cache");
    o.quick_end = quick_end;
    o.video_up = [deferred_audio] {
      deferred_audio->start();
      // Text the cache did not have loads SDL2_ttf; it loads now, beside the
      // next frames, rather than in the middle of one.
      sdl::preload_ttf_lib();
    };
    o.video_down = [deferred_audio] {
      // poll comes first so that an attempt that is ready gets its message printed even if the
      // thread is then left behind. With quick_end and the opener still busy, leave marks the
      // thread for detaching and false reports that it is still running; otherwise finish waits
      // for it.
      deferred_audio->poll();
      // The program need not wait for the device to be given back.
      if (quick_end && !deferred_audio->idle()) {
        deferred_audio->leave();
        return false;
      }
      deferred_audio->finish();
      return true;
    };
    rc = sdl::run_window(engine, o);
  }
  // Only a note, the exit code stays as it was: a script whose last event is at frame 150 prints
  // it when the run stops at frame 100.
  if (sp && script.last_frame() > engine.frame())
    say(f.input + ": the run ended at frame " + std::to_string(engine.frame()) + ", before the script's last frame " +
        std::to_string(script.last_frame()));
  return rc;
}

}  // namespace

const char* app_usage() { return kUsage; }

int run_app(int argc, char** argv) {
  Flags f;
  std::string err;
  // Bad arguments win over --help, since parsing finishes before any option is acted on.
  if (!parse_flags(argc, argv, &f, &err)) {
    say(err);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (f.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (f.version) {
    std::printf("ludo %s\n", LUDO_VERSION);
    return 0;
  }
  if (f.print_data_dir) {
    std::string dir = f.data_dir.empty() ? sdl::pref_path("ludo-team", "ludo") : f.data_dir;
    if (dir.empty()) {
      say("no data folder for this app");
      return 1;
    }
    std::printf("%s\n", dir.c_str());
    return 0;
  }
  int rc;
  try {
    rc = run(f);
  } catch (const std::exception& e) {
    say(std::string("stopped by an error: ") + e.what());
    rc = 1;
  }
  if (quick_end) {
    // Everything is saved and closed; only SDL's own teardown is left, and
    // perhaps the sound device still opening.
    std::fflush(nullptr);
    // _Exit runs no atexit handlers or static destructors and need not flush stdio, hence the
    // fflush before it. The caller never gets control back, so a test that runs the program
    // in-process must use run_app with quick_end unset.
    std::_Exit(rc);
  }
  // After the engine and the sound it held are gone.
  sdl::quit();
  return rc;
}

int main_app(int argc, char** argv) {
  // Has to be set before run_app, which hands it to the window front end and reads it at the end;
  // it is not cleared again. Runs that end early, such as --help or bad usage, still return from
  // here.
  quick_end = true;
  sdl::use_big_alloc();
  return run_app(argc, argv);
}
