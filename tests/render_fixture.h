// The renderer drawing into a software surface of the default window's size,
// and a way to read its pixels back.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/engine.h"
#include "platform/sdl/renderer.h"

class RenderSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, eng::kDefaultWindowW, eng::kDefaultWindowH, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface_, nullptr);
    sr_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(sr_, nullptr);
    rend_ = std::make_unique<sdl::Renderer>(sr_);
    ASSERT_EQ(rend_->font_error(), "");
  }
  void TearDown() override {
    rend_.reset();
    SDL_DestroyRenderer(sr_);
    SDL_FreeSurface(surface_);
  }
  uint32_t pixel(int x, int y) const {
    return static_cast<uint32_t*>(surface_->pixels)[static_cast<size_t>(y) * (surface_->pitch / 4) + x];
  }

  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* sr_ = nullptr;
  std::unique_ptr<sdl::Renderer> rend_;
};
