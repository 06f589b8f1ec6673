/*
 * Steps the engine by a fixed tick until a frame count, a time limit or a quit request ends the
 * run, feeding scripted input before a step and saving that frame's pictures after it.
 */
#include "platform/headless.h"

namespace eng {

int run_headless(Engine& e, const HeadlessOptions& o, std::vector<std::string>* errors) {
  int rc = 0;
  auto save = [&](const std::string& path) {
    std::string err;
    if (!o.capture) {
      err = "no renderer to save " + path;
    } else if (o.capture(path, &err)) {
      return;
    }
    errors->push_back(err);
    rc = 1;
  };
  // The 1e-9 keeps a clock that lands a rounding error short of the limit from costing one more
  // frame.
  const double end = e.time() + o.seconds - 1e-9;
  const int64_t first = e.frame();
  for (;;) {
    // With both limits the run ends at whichever comes first.
    if (o.frames >= 0 && e.frame() - first >= o.frames) break;
    if (o.seconds >= 0 && e.time() >= end) break;
    if (o.frames < 0 && o.seconds < 0) break;
    if (e.quit_requested()) break;
    int64_t next = e.frame() + 1;
    if (o.script) feed_script_frame(e, *o.script, next);
    e.step(kHeadlessDt);
    if (o.script)
      for (const std::string& p : script_shots(*o.script, e.frame())) save(p);
  }
  if (!o.screenshot.empty()) save(o.screenshot);
  return rc;
}

}  // namespace eng
