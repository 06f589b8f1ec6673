// Text kept between runs: a later start draws the same text from the cache
// without SDL2_ttf, and a damaged cache file is ignored.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/sdl/renderer.h"
#include "platform/sdl/ttf_lib.h"
#include "render_fixture.h"

namespace {

namespace fs = std::filesystem;

class TextCacheRun : public RenderSurface {
 protected:
  void SetUp() override {
    RenderSurface::SetUp();
    std::string t = (fs::temp_directory_path() / "text_cache_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    eng::Object* cam = e_.create("cam");
    cam->camera = std::make_unique<eng::Camera>();
    // A board label that is shrunk to its room, and a wrapped UI text.
    eng::Object* l = e_.create("name");
    l->label = std::make_unique<eng::Label>();
    l->label->text = "Maximilian Alexander";
    l->label->color = {1, 1, 1, 1};
    l->label->height = 0.5f;
    l->label->max_width = 2.5f;
    eng::Object* t2 = e_.create("title");
    t2->ui = std::make_unique<eng::UiElement>();
    t2->ui->kind = eng::UiKind::Text;
    t2->ui->anchor_min = t2->ui->anchor_max = {0.5f, 1};
    t2->ui->offset = {0, -200};
    t2->ui->size = {500, 300};
    t2->ui->text = "Roll a six to bring a piece out";
    t2->ui->font_size = 80;
    t2->ui->text_color = {1, 1, 0, 1};
  }
  void TearDown() override {
    RenderSurface::TearDown();
    fs::remove_all(dir_);
  }
  // One frame through a renderer of its own with the cache; its text
  // pictures drawn and the frame's pixels.
  std::vector<uint32_t> frame(const sdl::TtfLib* ttf, int* drawn, std::string* font_error) {
    sdl::Renderer r(sr_, ttf);
    r.set_disk_cache(dir_);
    r.draw(e_, true);
    *drawn = r.stats().text_drawn;
    *font_error = r.font_error();
    std::vector<uint32_t> px;
    for (int y = 0; y < surface_->h; ++y)
      for (int x = 0; x < surface_->w; ++x) px.push_back(pixel(x, y));
    return px;
  }
  eng::Engine e_;
  std::string dir_;
};

TEST_F(TextCacheRun, ALaterRunDrawsTheSameTextWithoutSdlTtfUnlessTheFileIsDamaged) {
  const sdl::TtfLib missing = sdl::open_ttf_lib("libludo-not-there.so.0");
  int drawn = -1;
  std::string err;
  const std::vector<uint32_t> first = frame(nullptr, &drawn, &err);
  EXPECT_GE(drawn, 2);
  EXPECT_EQ(err, "");

  EXPECT_EQ(frame(&missing, &drawn, &err), first);
  EXPECT_EQ(drawn, 0);
  EXPECT_EQ(err, "");  // SDL2_ttf was never needed

  std::vector<fs::path> blobs;
  for (const auto& v : fs::directory_iterator(dir_))
    for (const auto& f : fs::directory_iterator(v.path()))
      if (f.path().extension() == ".blob") blobs.push_back(f.path());
  ASSERT_EQ(blobs.size(), 1u);
  fs::resize_file(blobs[0], fs::file_size(blobs[0]) - 1);
  frame(&missing, &drawn, &err);
  EXPECT_NE(err, "") << "a damaged file was read";
  EXPECT_EQ(frame(nullptr, &drawn, &err), first);
  EXPECT_GE(drawn, 2);
  EXPECT_EQ(frame(&missing, &drawn, &err), first);
  EXPECT_EQ(drawn, 0);
}

}  // namespace
