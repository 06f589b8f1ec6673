#include "platform/sdl/big_alloc.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace sdl {

#if defined(__EMSCRIPTEN__)

bool use_big_alloc() { return false; }

#else

namespace {

// Every block starts with this, so free and realloc tell the kinds apart.
struct alignas(16) Head {
  size_t size;    // bytes asked for
  size_t mapped;  // bytes mapped, or 0 for a malloc block
};
constexpr size_t kPage = 4096;
constexpr size_t kBig = size_t{256} << 10;   // mapped from here up
constexpr size_t kHuge = size_t{2} << 20;    // the size of a huge page
constexpr size_t kHugeFrom = size_t{1} << 20;  // on huge pages from here up

void* from_head(Head* h) { return h + 1; }
Head* head_of(void* p) { return static_cast<Head*>(p) - 1; }

// Fills the pages in one call (where the kernel can), rather than a fault
// at a time as they are first written.
void populate(void* p, size_t len) {
#ifdef MADV_POPULATE_WRITE
  ::madvise(p, len, MADV_POPULATE_WRITE);
#else
  ::madvise(p, len, 23);  // MADV_POPULATE_WRITE, Linux 5.14; older kernels refuse it
#endif
}

void* map_big(size_t n) {
  const bool huge = n >= kHugeFrom;
  const size_t unit = huge ? kHuge : kPage;
  const size_t len = (sizeof(Head) + n + unit - 1) & ~(unit - 1);
  // A huge page wants an aligned start: map a unit more and trim.
  const size_t extra = huge ? kHuge : 0;
  void* m = ::mmap(nullptr, len + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t a = reinterpret_cast<uintptr_t>(m);
  const uintptr_t b = (a + unit - 1) & ~(unit - 1);
  if (b > a) ::munmap(m, b - a);
  if (a + extra > b) ::munmap(reinterpret_cast<void*>(b + len), a + extra - b);
  void* base = reinterpret_cast<void*>(b);
#ifdef MADV_HUGEPAGE
  if (huge) ::madvise(base, len, MADV_HUGEPAGE);  // a hint: refused where there are none
#endif
  populate(base, len);
  auto* h = static_cast<Head*>(base);
  *h = {n, len};
  return from_head(h);
}

void* big_malloc(size_t n) {
  if (n > SIZE_MAX / 2) return nullptr;
  if (n >= kBig) return map_big(n);
  auto* h = static_cast<Head*>(std::malloc(sizeof(Head) + n));
  if (!h) return nullptr;
  *h = {n, 0};
  return from_head(h);
}

void big_free(void* p) {
  if (!p) return;
  Head* h = head_of(p);
  if (h->mapped)
    ::munmap(h, h->mapped);
  else
    std::free(h);
}

void* big_calloc(size_t count, size_t size) {
  if (size && count > SIZE_MAX / size) return nullptr;
  const size_t n = count * size;
  void* p = big_malloc(n);
  // Mapped pages come zeroed.
  if (p && !head_of(p)->mapped) std::memset(p, 0, n);
  return p;
}

void* big_realloc(void* p, size_t n) {
  if (!p) return big_malloc(n);
  Head* h = head_of(p);
  if (!h->mapped && n < kBig) {
    auto* g = static_cast<Head*>(std::realloc(h, sizeof(Head) + n));
    if (!g) return nullptr;
    g->size = n;
    return from_head(g);
  }
  if (h->mapped && n >= kBig && n <= h->mapped - sizeof(Head)) {
    h->size = n;
    return p;
  }
  void* q = big_malloc(n);
  if (!q) return nullptr;
  std::memcpy(q, p, h->size < n ? h->size : n);
  big_free(p);
  return q;
}

}  // namespace

bool use_big_alloc() {
  // Blocks SDL already holds came from its own allocator.
  if (SDL_GetNumAllocations() != 0) return false;
  return SDL_SetMemoryFunctions(big_malloc, big_calloc, big_realloc, big_free) == 0;
}

#endif

}  // namespace sdl
