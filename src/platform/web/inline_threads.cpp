// The page runs without threads: a browser gives a page threads only when it
// is served cross-origin isolated from a secure origin, which a phone opening
// http://HOST:PORT/ on the local network is not. Work the game hands to a
// thread (the sounds made at start-up) runs on the page's one thread instead,
// later: between frames (web::run_thread_work), so the first frame does not
// wait for it, or at once when something needs it, as a join or a wait can
// only be answered by that work. These replace emscripten's stubs, which
// refuse to start a thread.
#include "platform/web/inline_threads.h"

#include <pthread.h>

#include <cerrno>
#include <deque>

namespace {

struct Work {
  void* (*start)(void*);
  void* arg;
  void* result = nullptr;
  bool done = false, detached = false;
};

std::deque<Work*>& pending() {
  static std::deque<Work*> q;
  return q;
}

void run(Work* w) {
  if (w->done) return;
  w->done = true;
  w->result = w->start(w->arg);
}

}  // namespace

namespace web {

void run_thread_work() {
  // Work may start more work; it joins the queue and runs here too.
  while (!pending().empty()) {
    Work* w = pending().front();
    pending().pop_front();
    run(w);
    if (w->detached) delete w;
  }
}

}  // namespace web

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t*, void* (*start)(void*), void* arg) {
  if (!thread || !start) return EINVAL;
  auto* w = new Work{start, arg};
  pending().push_back(w);
  *thread = reinterpret_cast<pthread_t>(w);
  return 0;
}

extern "C" int pthread_join(pthread_t thread, void** result) {
  auto* w = reinterpret_cast<Work*>(thread);
  if (!w) return ESRCH;
  run(w);
  if (result) *result = w->result;
  std::erase(pending(), w);
  delete w;
  return 0;
}

extern "C" int pthread_detach(pthread_t thread) {
  auto* w = reinterpret_cast<Work*>(thread);
  if (!w) return ESRCH;
  if (w->done) {
    std::erase(pending(), w);
    delete w;
  } else {
    w->detached = true;
  }
  return 0;
}

// With one thread, whatever a waiter waits for can only come from the work
// not yet run: it runs now, and the waiter checks again. The program links
// with --wrap for these (web.cmake), as the C library's own cannot be
// replaced.
extern "C" int __wrap_pthread_cond_wait(pthread_cond_t*, pthread_mutex_t* m) {
  pthread_mutex_unlock(m);
  web::run_thread_work();
  pthread_mutex_lock(m);
  return 0;
}

extern "C" int __wrap_pthread_cond_timedwait(pthread_cond_t*, pthread_mutex_t* m, const struct timespec*) {
  pthread_mutex_unlock(m);
  web::run_thread_work();
  pthread_mutex_lock(m);
  return 0;
}
