// The browser front end: the page's canvas as the window, the browser's
// frame callback as the main loop, touches as touches, Escape and the back
// gesture as the back key, and a text field that brings up the phone's
// keyboard (an input element of the page, placed over the field). This
// header names no SDL or emscripten type.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"

namespace web {

using Report = std::function<void(const std::string& message)>;

struct BrowserOptions {
  Report report;
};

// Opens the canvas and starts the frame loop; returns at once, the loop runs
// on from the browser's frame callbacks and owns `e` from now on. Returns
// false (and reports why) when no canvas could be drawn on.
bool start_browser(std::unique_ptr<eng::Engine> e, const BrowserOptions& o);

// The engine the loop runs, or null before start_browser.
eng::Engine* browser_engine();

}  // namespace web
