// The whole program, run in-process: flags, scripted input and pictures.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

// run_app hands back only an exit code, so the scene's callbacks leave their results here for the
// tests to read after it returns. Being global, it outlives each run, and SetUp has to clear it.
struct Counts {
  int piece_taps = 0, clicks = 0, backs = 0;
  std::string typed;
} counts;

// Taps are counted as events, but back is read as a flag on every update. A count of 1 therefore
// also shows that the flag was up for a single update and not held.
class TapCounter : public eng::Behaviour {
 public:
  void on_tap() override { ++counts.piece_taps; }
  void update() override {
    if (engine().input().back) ++counts.backs;
  }
};

// A sprite on a board, a board label and each kind of interface element.
void build_test_scene(eng::Engine& e) {
  eng::Object* cam = e.create("Main Camera");
  cam->camera = std::make_unique<eng::Camera>();
  cam->camera->ortho_size = 5;  // 96 px a unit in the default window
  cam->local_position = {0, 0, -10};

  eng::Object* board = e.create("board");
  board->sprite = std::make_unique<eng::Sprite>();
  board->sprite->image = "board";
  board->sprite->size = {5, 5};
  // The board is 5 units high and centred at -2.5, so it spans y from -5 to 0 and stays clear of
  // the piece and the number at y 2.
  board->local_position = {0, -2.5f, 0};

  eng::Object* piece = e.create("piece");
  piece->sprite = std::make_unique<eng::Sprite>();
  piece->sprite->image = "piece_body_red";
  piece->sprite->size = {1, 1};
  piece->sprite->order = 2;
  piece->sprite->tappable = true;
  // The camera looks at the window's centre, (270, 480), at 96 px a unit: 270 + 1 * 96 = 366 and
  // 480 - 2 * 96 = 288. The tests tap and sample this point, so moving the piece means changing
  // them too.
  piece->local_position = {1, 2, 0};  // window (366, 288)
  piece->add<TapCounter>();

  eng::Object* num = e.create("number");
  num->label = std::make_unique<eng::Label>();
  num->label->text = "42";
  num->label->color = {1, 1, 1, 1};
  num->label->height = 0.6f;
  num->local_position = {-2, 2, 0};

  eng::Object* title = e.create("title");
  title->ui = std::make_unique<eng::UiElement>();
  title->ui->kind = eng::UiKind::Text;
  title->ui->anchor_min = title->ui->anchor_max = {0.5f, 1};
  // Measured down from the top edge of the 1920 high canvas: the centre is at 1800, which is
  // window row 60. The box is 140 units or 70 px high and covers rows 25 to 95, which the
  // screenshot test relies on.
  title->ui->offset = {0, -120};
  title->ui->size = {900, 140};
  title->ui->text = "Ludo front end";
  title->ui->font_size = 90;
  title->ui->bold = true;
  title->ui->text_color = {1, 1, 1, 1};

  eng::Object* button = e.create("play");
  button->ui = std::make_unique<eng::UiElement>();
  button->ui->kind = eng::UiKind::Button;
  // Canvas y grows upwards and window y downwards, at two canvas units a pixel: 960 - 560 = 400,
  // then (1920 - 400) / 2 = 760.
  button->ui->offset = {0, -560};  // canvas (540, 400): window (270, 760)
  button->ui->size = {420, 130};
  button->ui->image = "button";
  button->ui->text = "Play";
  button->ui->font_size = 64;
  button->ui->text_color = {1, 1, 1, 1};
  button->ui->on_click = [] { ++counts.clicks; };

  eng::Object* field = e.create("name");
  field->ui = std::make_unique<eng::UiElement>();
  field->ui->kind = eng::UiKind::Input;
  field->ui->offset = {0, -760};  // canvas (540, 200): window (270, 860)
  field->ui->size = {600, 110};
  field->ui->placeholder = "Your name";
  field->ui->font_size = 52;
  field->ui->align = eng::Align::Left;
  // Each change replaces the last value, so typed ends up as the field's final text and not a list
  // of edits.
  field->ui->on_change = [](const std::string& v) { counts.typed = v; };
}

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads these variables when it starts its video and audio, so they must be set before
    // run_app is called. With them the tests need neither a display nor a sound device.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    eng::register_scene("fe_test", build_test_scene);
    // The process id and the test's name keep apart tests that run at the same time in separate
    // processes.
    dir_ = fs::temp_directory_path() /
           ("ludo_app_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that stopped before TearDown may have left a folder of the same name, and its
    // files could make a check pass wrongly.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    counts = {};
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Calls the program as main would, with a program name in front and a null pointer after the
  // last argument that argc does not count. argv points into the strings of all, so all must not
  // change once the pointers are taken.
  int run(std::vector<std::string> args) {
    std::vector<std::string> all{"ludo"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_app(static_cast<int>(all.size()), argv.data());
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the path is given out.
    std::ofstream(path(name)) << text;
    return path(name);
  }

  fs::path dir_;
};

// Pixels lie row by row from the top left, so (366, 288) in a 540 wide picture is element 288 *
// 540 + 366. at() does not check its range, so tests assert the size first.
struct Picture {
  int w = 0, h = 0;
  std::vector<SDL_Color> px;
  SDL_Color at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Picture load_png(const std::string& file) {
  Picture p;
  SDL_Surface* s = IMG_Load(file.c_str());
  // A file that is missing or unreadable gives a picture of size 0 by 0, which the callers' checks
  // on the width then report.
  if (!s) return p;
  // RGBA32 puts the bytes in the order red, green, blue, alpha on every machine, which the
  // indexing below depends on.
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  p.w = c->w;
  p.h = c->h;
  for (int y = 0; y < c->h; ++y) {
    // Rows are found by pitch and not by width * 4, since a surface may have padding at the end of
    // each row.
    auto* row = static_cast<uint8_t*>(c->pixels) + y * c->pitch;
    for (int x = 0; x < c->w; ++x) p.px.push_back({row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]});
  }
  SDL_FreeSurface(c);
  return p;
}

TEST_F(App, FlagsAndUsageErrors) {
  // The faulty command is on the third line, after a comment and a valid command. The case that
  // uses this file expects ":3:", so comment lines must count in the numbering.
  std::string bad = write("bad.txt", "# ok\n3 tap 1 2\n4 wiggle\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;  // expected to appear in stdout / stderr
  } cases[] = {
      {{"--help"}, 0, "--screenshot FILE", ""},
      {{"--version"}, 0, "ludo " LUDO_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "ludo: unknown flag --bogus\nusage: ludo"},
      {{"--frames"}, 2, "", "--frames needs a value"},
      {{"--frames", "ten"}, 2, "", "--frames needs a whole number"},
      {{"--seconds=-1"}, 2, "", "--seconds needs a number above 0"},
      {{"--seed", "1x"}, 2, "", "--seed needs a whole number"},
      {{"--headless=yes"}, 2, "", "--headless takes no value"},
      {{"stray"}, 2, "", "unexpected argument 'stray'"},
      {{"--headless", "--scene", "fe_test"}, 2, "", "--headless needs --frames N or --seconds S"},
      {{"--headless", "--frames", "1", "--data-dir", path("d"), "--scene", "nowhere"},
       2,
       "",
       "ludo: unknown scene: nowhere (known: "},
      {{"--headless", "--frames", "1", "--scene", "fe_test", "--input", bad}, 2, "", bad + ":3: unknown command 'wiggle'"},
      {{"--headless", "--frames", "1", "--scene", "fe_test", "--input", path("missing.txt")},
       2,
       "",
       "ludo: cannot read input script " + path("missing.txt")},
  };
  // An empty expected text is found in any output, so a case with an empty out or err leaves that
  // stream unchecked. Both streams are captured afresh for each case, which keeps one case's
  // messages out of the next.
  for (auto& c : cases) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int code = run(c.args);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : "");
    EXPECT_EQ(code, c.code) << what << "\n" << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << what << "\n" << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << what << "\n" << err;
  }
  // The unknown-scene message lists the scenes there are.
  ::testing::internal::CaptureStderr();
  run({"--headless", "--frames", "1", "--data-dir", path("d"), "--scene", "nowhere"});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("fe_test"), std::string::npos);
}

// Compares each colour channel on its own and ignores alpha. With the default tolerance, red 10
// matches red 16 but not 17.
bool near(SDL_Color a, SDL_Color b, int tol = 6) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

TEST_F(App, HeadlessScreenshotShowsTheScene) {
  std::string shot = path("scene.png");
  ASSERT_EQ(run({"--headless", "--scene", "fe_test", "--frames", "3", "--seed", "5", "--data-dir", path("d"),
                 "--screenshot", shot}),
            0);
  Picture p = load_png(shot);
  ASSERT_EQ(p.w, 540);
  ASSERT_EQ(p.h, 960);
  // The camera's background fills the canvas; the scene covers much of it.
  SDL_Color bg = p.at(5, 955);
  int drawn = 0;
  for (auto& c : p.px) drawn += !near(c, bg);
  // A tenth of the window is 51840 pixels. The board alone is 5 units or 480 px a side, so the
  // limit leaves much room for changes in the artwork.
  EXPECT_GT(drawn, 540 * 960 / 10);
  // The red piece sits where the camera puts world (1, 2).
  SDL_Color piece = p.at(366, 288);
  // Asks only that red clearly outweighs green, so the exact shade may change. The casts make the
  // channels print as numbers and not as characters.
  EXPECT_GT(piece.r, piece.g + 60) << int(piece.r) << "," << int(piece.g) << "," << int(piece.b);
  // White title text in the top band, nothing drawn right above it.
  int white = 0;
  for (int y = 30; y < 90; ++y)
    for (int x = 40; x < 500; ++x) white += p.at(x, y).r > 230 && p.at(x, y).g > 230 && p.at(x, y).b > 230;
  EXPECT_GT(white, 200);
  // Row 20 lies above the title's box, which starts at row 25, so text that spilled upwards would
  // show here.
  EXPECT_TRUE(near(p.at(270, 20), bg));
  // The data folder now holds the store.
  EXPECT_TRUE(fs::exists(path("d")));
}

TEST_F(App, ScriptedInputReachesBoardAndControls) {
  std::string shot = path("typed.png");
  // The order matters: the text at 20 goes to the field that the tap at 15 selected. The last line
  // taps where there is no element, and the counts below must not rise from it.
  std::string script = write("s.txt",
                             "# piece, button, field, typing, back\n"
                             "5 tap 366 288\n"
                             "10 tap 270 760\n"
                             "15 tap 270 860\n"
                             "20 text \"Ann\"\n"
                             "22 back\n"
                             "24 shot " + shot + "\n"
                             "30 tap 20 20   # empty canvas: nothing\n");
  // 40 frames go past the last scripted command at 30, so each one has its turn before the run
  // ends.
  ASSERT_EQ(run({"--headless", "--scene", "fe_test", "--frames", "40", "--data-dir", path("d"), "--input", script}), 0);
  EXPECT_EQ(counts.piece_taps, 1);
  EXPECT_EQ(counts.clicks, 1);
  EXPECT_EQ(counts.typed, "Ann");
  EXPECT_EQ(counts.backs, 1);
  // A width of 540 also proves that the scripted shot was written, as a missing file would give 0.
  EXPECT_EQ(load_png(shot).w, 540);
}

TEST_F(App, WindowRunsUnderTheOffscreenDriver) {
  // One picture is taken by the script during the run and the other by the flag. Both must show
  // the full scene without --headless.
  std::string shot = path("window.png"), mid = path("mid.png");
  std::string script = write("s.txt", "2 tap 270 760\n3 shot " + mid + "\n");
  ASSERT_EQ(run({"--scene", "fe_test", "--frames", "6", "--data-dir", path("d"), "--input", script, "--screenshot",
                 shot}),
            0);
  EXPECT_EQ(counts.clicks, 1);
  for (const std::string& f : {shot, mid}) {
    Picture p = load_png(f);
    ASSERT_EQ(p.w, 540) << f;
    ASSERT_EQ(p.h, 960) << f;
    SDL_Color piece = p.at(366, 288);
    EXPECT_GT(piece.r, piece.g + 60) << f;
  }
}

}  // namespace
