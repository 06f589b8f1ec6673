// What the first frame rests on: pictures read back from the disk cache
// instead of drawn (and drawn again when the file is damaged), and the sound
// device opened beside the frames.
#include <SDL.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/deferred_audio.h"
#include "engine/engine.h"
#include "platform/sdl/renderer.h"
#include "render_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory for the renderer's disk cache, so nothing kept from an earlier
// test can satisfy a later one.
class Startup : public RenderSurface {
 protected:
  void SetUp() override {
    RenderSurface::SetUp();
    std::string t = (fs::temp_directory_path() / "render_startup_XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    // The renderer goes first, because its pending writes end with it; after that the directory
    // can be removed.
    RenderSurface::TearDown();
    fs::remove_all(dir_);
  }
  // A board over the backdrop, with a tinted piece on it.
  void scene(eng::Engine& e) {
    eng::Object* cam = e.create("cam");
    cam->camera = std::make_unique<eng::Camera>();
    cam->camera->ortho_size = 7.06f;
    for (auto [name, size] : {std::pair{"bg", eng::Vec2{9, 16}}, {"board_2", eng::Vec2{8, 8}}, {"piece_ring", {1, 1}}}) {
      eng::Object* s = e.create(name);
      s->sprite = std::make_unique<eng::Sprite>();
      s->sprite->image = name;
      s->sprite->size = size;
    }
  }
  std::vector<uint32_t> frame(sdl::Renderer& r, eng::Engine& e) {
    r.draw(e);
    r.draw(e);  // lasting tints are baked on the second frame
    std::vector<uint32_t> px;
    for (int y = 0; y < surface_->h; y += 3)
      for (int x = 0; x < surface_->w; x += 3) px.push_back(pixel(x, y));
    return px;
  }
  std::string dir_;
};

TEST_F(Startup, ALaterRunShowsTheSamePicturesWithoutDrawingThemAndRedrawsADamagedOne) {
  eng::Engine e;
  scene(e);
  rend_->set_disk_cache(dir_);
  const std::vector<uint32_t> first = frame(*rend_, e);
  // One picture at least for each of the scene's three sprites, which shows the cache began empty.
  EXPECT_GE(rend_->stats().art_drawn, 3);
  rend_.reset();  // its writes are finished

  // Each call builds a new renderer, so a picture can only come from the disk or be drawn. The
  // renderer is gone on return, its writes done before the files are touched again.
  auto again = [&](int* drawn) {
    sdl::Renderer r(sr_);
    r.set_disk_cache(dir_);
    std::vector<uint32_t> px = frame(r, e);
    *drawn = r.stats().art_drawn;
    return px;
  };
  int drawn = -1;
  EXPECT_EQ(again(&drawn), first);
  EXPECT_EQ(drawn, 0);

  // The board's file cut short: that one picture is drawn again.
  std::vector<fs::path> boards;
  // Cache files lie one level down, in subdirectories, and begin with the picture's name and a
  // dash.
  for (const auto& v : fs::directory_iterator(dir_))
    for (const auto& f : fs::directory_iterator(v.path()))
      if (f.path().filename().string().rfind("board_2-", 0) == 0) boards.push_back(f.path());
  ASSERT_EQ(boards.size(), 1u);
  fs::resize_file(boards[0], fs::file_size(boards[0]) / 2);
  EXPECT_EQ(again(&drawn), first);
  EXPECT_EQ(drawn, 1);
  // The redrawn board was written back over the damaged file, so the next run draws nothing.
  EXPECT_EQ(again(&drawn), first);
  EXPECT_EQ(drawn, 0);
}

// A backend that records what reaches it.
class Recording : public eng::SilentAudio {
 public:
  bool available() const override { return true; }
  void set_muted(int slot, bool m) override {
    // Slot and state in one number: muting slot 1 gives 3, unmuting slot 3 gives 6.
    muted_calls.push_back(slot * 2 + (m ? 1 : 0));
    SilentAudio::set_muted(slot, m);
  }
  std::vector<int> muted_calls;
};

TEST(DeferredSound, SilentUntilOpenThenTheDeviceWithTheMuteStateCarriedOver) {
  Recording* real = nullptr;
  std::vector<std::string> said;
  app::DeferredAudio a(
      [&real] {
        auto r = std::make_unique<Recording>();
        // The backend's ownership moves out with the result; this pointer is only for looking at
        // it while `a` lives.
        real = r.get();
        return app::DeferredAudio::Opened{std::move(r), "", {}};
      },
      [&](const std::string& m) { said.push_back(m); });
  EXPECT_FALSE(a.available());
  a.set_muted(1, true);
  a.set_muted(3, true);
  a.set_muted(3, false);
  a.play(1, true);
  EXPECT_TRUE(a.is_playing(1));
  EXPECT_TRUE(a.is_muted(1));
  a.start();
  a.finish();
  ASSERT_NE(real, nullptr);
  EXPECT_TRUE(a.available());
  // Three calls were made before the opening, but the device gets one per slot with its last
  // state: slot 1 muted (3), slot 3 unmuted (6).
  EXPECT_EQ(real->muted_calls, (std::vector<int>{3, 6}));
  EXPECT_TRUE(a.is_muted(1));
  EXPECT_FALSE(a.is_playing(1));  // the device plays only what it was given
  EXPECT_TRUE(said.empty());
}

TEST(DeferredSound, ADeviceThatDoesNotOpenSaysWhyOnceAndStaysSilent) {
  int released = 0;
  std::vector<std::string> said;
  app::DeferredAudio a(
      [&released] {
        return app::DeferredAudio::Opened{std::make_unique<eng::SilentAudio>(), "sound is off: no audio device (x)",
                                          [&released] { ++released; }};
      },
      [&](const std::string& m) { said.push_back(m); });
  // The samples give the sound a length, without which slot 0 could not count as playing below.
  eng::SoundData one;
  one.samples.assign(eng::SoundData::kRate, 0);
  a.load(0, one);
  a.start();
  a.finish();
  a.play(0, false);
  EXPECT_FALSE(a.available());
  EXPECT_TRUE(a.is_playing(0));  // silence of the sound's length
  EXPECT_EQ(released, 1);
  EXPECT_EQ(said, (std::vector<std::string>{"sound is off: no audio device (x)"}));
}

TEST(DeferredSound, AnOpeningLeftBehindOutlivesTheBackendSafely) {
  // Declared outside the inner block because the opening thread uses them after `a` is destroyed.
  std::mutex m;
  std::condition_variable cv;
  bool go = false, done = false;
  {
    app::DeferredAudio a(
        [&] {
          std::unique_lock<std::mutex> lk(m);
          cv.wait(lk, [&] { return go; });
          return app::DeferredAudio::Opened{std::make_unique<eng::SilentAudio>(), "", [&] {
                                              std::lock_guard<std::mutex> g(m);
                                              // Notifying under the lock keeps the test from
                                              // waking, and destroying `cv`, before notify_all has
                                              // returned.
                                              done = true;
                                              cv.notify_all();
                                            }};
        },
        {});
    a.start();
    a.poll();
    // Certain to hold, since the opener cannot return until `go` is set.
    EXPECT_FALSE(a.idle());
    // `go` is set only after this block, so a destructor that waited for the opener would hang
    // here.
    a.leave();
  }  // gone while its thread still waits
  std::unique_lock<std::mutex> lk(m);
  go = true;
  cv.notify_all();
  // Waiting gives up the lock, which lets the opener see `go` and return. `done` then comes from
  // the release callback, run although the backend is gone.
  cv.wait(lk, [&] { return done; });
  SUCCEED();
}

}  // namespace
