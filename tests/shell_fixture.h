// Runs the app from its splash on a real store in a temporary folder, as a
// player would start it, and drives the menus with taps at window points,
// typed text and the back key.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "store/sqlite/sqlite_store.h"
#include "scenes/scenes.h"
#include "shell/game_manager.h"
#include "shell/main_menu.h"
#include "shell/www_settings.h"

struct ShellApp {
  std::filesystem::path dir;
  std::unique_ptr<eng::Engine> e;
  eng::Device* device = nullptr;
  eng::Device::Reach reach = eng::Device::Reach::Lan;
  // Runs on each new engine before its first scene (the network, settings).
  std::function<void(eng::Engine&)> prepare;

  ShellApp() {
    static int n = 0;
    dir = std::filesystem::temp_directory_path() /
          ("ludo-shell-" + std::to_string(getpid()) + "-" + std::to_string(++n));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~ShellApp() {
    e.reset();
    std::filesystem::remove_all(dir);
  }

  // A fresh process: a new engine on the same data folder, through the
  // splash to the main menu.
  void start() {
    e.reset();
    e = std::make_unique<eng::Engine>(11);
    e->set_store(eng::open_store(dir.string()).store);
    auto d = std::make_unique<eng::Device>();
    d->reach = reach;
    d->folder = dir.string();
    device = d.get();
    e->set_device(std::move(d));
    if (prepare) prepare(*e);
    scenes::register_all();
    e->load_scene_now("splash");
    e->run_for(3.1);
    ASSERT_EQ(e->scene_name(), "Main_menu");
  }

  // What another process would read from the store now.
  std::string stored_name() { return eng::open_store(dir.string()).store->get_string("name"); }

  Main_menu* mm() { return Main_menu::instance.get(); }
  eng::Object* find(const std::string& name) {
    eng::Object* o = e->find(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  void tap(eng::Object* o) {
    eng::Rect r = e->ui_rect(o);
    e->tap_at(e->canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}));
    e->run_frames(2);
  }
  void tap(const std::string& name) { tap(find(name)); }
  void type(const std::string& text) {
    eng::InputEvent ev;
    ev.type = eng::InputEvent::Text;
    ev.text = text;
    e->feed(ev);
    e->run_frames(1);
  }
  void key(eng::InputEvent::Type t) {
    eng::InputEvent ev;
    ev.type = t;
    e->feed(ev);
    e->run_frames(1);
  }
  void back() { key(eng::InputEvent::Back); }
  bool ok_enabled() { return find("www_ok")->ui->enabled; }
  std::string field() { return find("www_input")->ui->value.value_or(""); }
  float panel_y() { return find("www_setting")->local_position.y; }
  bool shown(eng::Object* panel) { return panel->scale.x > 0.5f; }
};
