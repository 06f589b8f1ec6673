// The page runs without threads: a browser gives a page threads only when it
// is served cross-origin isolated from a secure origin, which a phone opening
// http://HOST:PORT/ on the local network is not. Work the game hands to a
// thread (the sounds made at start-up) runs to its end as the thread is
// started instead; joining then hands back its result. These replace
// emscripten's stubs, which refuse to start a thread.
#include <pthread.h>

#include <cerrno>

namespace {
struct Done {
  void* result;
};
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t*, void* (*start)(void*), void* arg) {
  if (!thread || !start) return EINVAL;
  void* result = start(arg);
  *thread = reinterpret_cast<pthread_t>(new Done{result});
  return 0;
}

extern "C" int pthread_join(pthread_t thread, void** result) {
  auto* d = reinterpret_cast<Done*>(thread);
  if (!d) return ESRCH;
  if (result) *result = d->result;
  delete d;
  return 0;
}

extern "C" int pthread_detach(pthread_t thread) {
  delete reinterpret_cast<Done*>(thread);
  return 0;
}
