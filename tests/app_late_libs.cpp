// The libraries opened when first needed, when they cannot be: each use has
// its defined outcome (web requests fail with the reason, sound is off and
// says why, a screenshot is not saved, text is not drawn) and nothing else
// breaks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "net/curl/curl_http.h"
#include "net/curl/curl_lib.h"
#include "platform/sdl/image_lib.h"
#include "platform/sdl/mixer_audio.h"
#include "platform/sdl/mixer_lib.h"
#include "platform/sdl/renderer.h"
#include "platform/sdl/ttf_lib.h"

namespace {

namespace fs = std::filesystem;

// Every open in these tests uses this one name, so each message can be matched as a fixed prefix
// ending in it.
constexpr const char* kMissing = "libludo-not-there.so.0";

TEST(LateLibs, TheBuiltInNamesOpenAndAWrongOneSaysWhich) {
  EXPECT_EQ(eng::curl_lib().error, "");
  EXPECT_EQ(sdl::mixer_lib().error, "");
  EXPECT_EQ(sdl::image_lib().error, "");
  EXPECT_EQ(sdl::ttf_lib().error, "");
  // rfind(prefix, 0) == 0 is a starts-with test: rfind may look only at position 0. What the
  // system's loader adds after the name is left unchecked because its wording varies.
  for (const std::string& e : {eng::open_curl_lib(kMissing).error, sdl::open_mixer_lib(kMissing).error,
                               sdl::open_image_lib(kMissing).error, sdl::open_ttf_lib(kMissing).error})
    EXPECT_EQ(e.rfind(std::string("cannot load ") + kMissing, 0), 0u) << e;
  // A library that is there but is not the one asked for.
  const sdl::MixerLib wrong = sdl::open_mixer_lib("libSDL2-2.0.so.0");
  // The file loads, so only the lookup of the mixer's functions can fail. ok() must then be false
  // and the function pointer null, so that a caller cannot mistake a partly matching library for a
  // usable one.
  EXPECT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.Mix_OpenAudioDevice, nullptr);
}

TEST(LateLibs, WithoutCurlEveryRequestFailsWithTheReason) {
  const eng::CurlLib lib = eng::open_curl_lib(kMissing);
  // lib is declared before h and so is destroyed after it, which keeps the address handed over
  // here valid for the whole life of h.
  eng::CurlHttp h(1, 1, &lib);
  std::vector<eng::HttpResponse> got;
  for (int i = 0; i < 2; ++i) h.post("http://127.0.0.1:9/x", "{}", "application/json", [&](const eng::HttpResponse& r) {
      got.push_back(r);
    });
  // A request that cannot succeed still counts as pending until poll delivers its failure, so
  // callers get the answer through the same callback as any other.
  EXPECT_EQ(h.pending(), 2u);
  h.poll();
  ASSERT_EQ(got.size(), 2u);
  for (const eng::HttpResponse& r : got) {
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(std::string("no web requests: cannot load ") + kMissing), std::string::npos) << r.error;
  }
  EXPECT_EQ(h.pending(), 0u);
}

TEST(LateLibs, WithoutTheMixerSoundIsOffAndSaysWhy) {
  const sdl::MixerLib lib = sdl::open_mixer_lib(kMissing);
  std::string msg;
  // open_audio must give back an object even without a device. Callers can then use it without a
  // null check, and the reason arrives in msg.
  auto a = sdl::open_audio(&msg, lib);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->available());
  EXPECT_EQ(msg.rfind(std::string("sound is off: no audio device (cannot load ") + kMissing, 0), 0u) << msg;
  eng::SoundData tone;
  tone.samples.assign(441, 1000);
  // These calls have no expectation of their own. The test passes if loading, playing and stopping
  // a sound with no device simply return.
  a->load(0, tone);
  a->play(0, false);
  a->stop(0);
}

// Gives each test a renderer that draws into a surface in memory, whose pixels can be read
// directly, and a fresh folder for files.
class LateLibsDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, eng::kDefaultWindowW, eng::kDefaultWindowH, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface_, nullptr);
    sr_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(sr_, nullptr);
    std::string t = (fs::temp_directory_path() / "late_libs_XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a buffer it may change,
    // and dir_ can be copied only afterwards.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    // The renderer draws into the surface, so it has to go first.
    SDL_DestroyRenderer(sr_);
    SDL_FreeSurface(surface_);
    fs::remove_all(dir_);
  }
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* sr_ = nullptr;
  std::string dir_;
};

TEST_F(LateLibsDrawing, WithoutTheImageLibraryAScreenshotIsNotSavedAndSaysWhy) {
  const sdl::ImageLib lib = sdl::open_image_lib(kMissing);
  sdl::Renderer r(sr_);
  eng::Engine e;
  r.draw(e);
  const std::string path = dir_ + "/shot.png";
  std::string err;
  EXPECT_FALSE(r.save_png(path, &err, &lib));
  EXPECT_EQ(err.rfind("cannot save " + path + ": cannot load " + kMissing, 0), 0u) << err;
  EXPECT_FALSE(fs::exists(path));
  err.clear();
  // The same renderer saves to the same path once the missing library is no longer passed in, so
  // the earlier failure left nothing broken behind.
  EXPECT_TRUE(r.save_png(path, &err)) << err;
  EXPECT_GT(fs::file_size(path), 0u);
}

TEST_F(LateLibsDrawing, WithoutSdlTtfTextIsNotDrawnAndTheRestIs) {
  const sdl::TtfLib lib = sdl::open_ttf_lib(kMissing);
  sdl::Renderer r(sr_, &lib);
  EXPECT_EQ(r.font_error(), "");  // nothing has needed text yet
  eng::Engine e;
  eng::Object* cam = e.create("cam");
  cam->camera = std::make_unique<eng::Camera>();
  cam->camera->background = {0, 0, 1, 1};
  eng::Object* l = e.create("name");
  l->label = std::make_unique<eng::Label>();
  l->label->text = "Ludo";
  l->label->color = {1, 1, 1, 1};
  l->label->height = 1;
  eng::Object* t = e.create("title");
  t->ui = std::make_unique<eng::UiElement>();
  t->ui->kind = eng::UiKind::Text;
  t->ui->size = {600, 140};
  t->ui->text = "Ludo front end";
  t->ui->text_color = {1, 1, 1, 1};
  r.draw(e, true);
  // The second frame meets a library that has already failed to start. The error must still be
  // there afterwards and the count of drawn text still zero.
  r.draw(e, true);
  EXPECT_EQ(r.font_error().rfind(std::string("cannot start SDL2_ttf: cannot load ") + kMissing, 0), 0u)
      << r.font_error();
  EXPECT_EQ(r.stats().text_drawn, 0);
  // The backdrop is drawn where the text would be.
  const uint32_t* px = static_cast<const uint32_t*>(surface_->pixels);
  const uint32_t blue = SDL_MapRGBA(surface_->format, 0, 0, 255, 255);
  // pitch is in bytes and px steps in 4-byte pixels, hence the division. In a 540 by 960 surface
  // with a pitch of 2160, the centre is at 480 * 540 + 270.
  EXPECT_EQ(px[static_cast<size_t>(surface_->h / 2) * (surface_->pitch / 4) + surface_->w / 2], blue);
}

}  // namespace
