/*
 * Keeps pictures and named blobs of bytes on disk, in one folder per version. Each file holds a
 * header, the key, the payload and an 8-byte checksum over all of that; readers check size, header
 * and checksum, and treat a mismatch as a miss. Stores go through a queue to one background
 * thread, started by the first job, or are written in line under Emscripten, while loads read the
 * files on the caller's thread. A stored item can therefore be loaded only once its job is
 * written, which flush waits for.
 */
#include "art/cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if !defined(__EMSCRIPTEN__)
#include <link.h>
#endif

#include "store/file_read.h"
#include "store/regular_file.h"

namespace art {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'L', 'U', 'D', 'O', 'P', 'I', 'X', '1'};
// The magic is followed by four 32-bit words: width at byte 8, height at 12, opaque flag at 16 and
// key length at 20. That makes 24 bytes, and the key starts right after.
constexpr size_t kHead = sizeof kMagic + 4 * 4;

// Threads cost nothing to the page; writes there happen in line.
#if defined(__EMSCRIPTEN__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

// k must lie in 1..63, since a shift by 64 is undefined.
uint64_t rotl(uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }

// Four independent lanes, so hashing keeps pace with reading the file.
uint64_t hash_bytes(const uint8_t* p, size_t n, uint64_t seed) {
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  uint64_t l[4] = {seed ^ k1, seed ^ k2, seed + k1, seed - k2};
  size_t i = 0;
  // Whole 32-byte blocks feed the lanes and the rest is folded in byte by byte further down: 70
  // bytes make two blocks and 6 single bytes.
  for (; i + 32 <= n; i += 32)
    for (int j = 0; j < 4; ++j) {
      uint64_t w;
      // p may be unaligned, hence memcpy. The word is read in the machine's own byte order, so the
      // hash of the same bytes differs between little-endian and big-endian machines.
      std::memcpy(&w, p + i + 8 * j, 8);
      l[j] = rotl((l[j] ^ w) * k2, 31) * k1;
    }
  uint64_t h = n * k1;
  for (int j = 0; j < 4; ++j) h = rotl(h ^ l[j], 27) * k2 + k1;
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  h ^= h >> 33;
  h *= k2;
  return h ^ (h >> 29);
}

// Lowest byte first on any machine: 0x0102 is stored as 02 01 00 00. get32 reverses it.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

// The header and key as they lead a file.
std::vector<uint8_t> head(const std::string& key, int w, int h, bool opaque) {
  std::vector<uint8_t> b(kHead + key.size());
  std::memcpy(b.data(), kMagic, sizeof kMagic);
  put32(&b[8], static_cast<uint32_t>(w));
  put32(&b[12], static_cast<uint32_t>(h));
  put32(&b[16], opaque ? 1u : 0u);
  put32(&b[20], static_cast<uint32_t>(key.size()));
  std::memcpy(b.data() + kHead, key.data(), key.size());
  return b;
}

// The header's hash seeds the pixels' hash, so the same pixels under another key, size or flag
// give another sum.
uint64_t checksum(const std::vector<uint8_t>& hd, const uint8_t* px, size_t n) {
  return hash_bytes(px, n, hash_bytes(hd.data(), hd.size(), 0x6C75646Full));
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t r = ::write(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Keys become file names: letters, digits, '_' and '-' stand as they are.
std::string file_name(const std::string& key) {
  std::string s;
  // The unsigned type matters to the escape below: a negative char would be widened and print as
  // more than two hex digits.
  for (unsigned char c : key) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      s += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the terminator. '%' is escaped too, so different keys
      // cannot share a name: "a/b" becomes "a%2Fb" and "a%2Fb" becomes "a%252Fb".
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      s += b;
    }
  }
  return s;
}

// Shared by all caches in the process, so two of them never pick the same temporary name at once.
std::atomic<unsigned> temp_counter{0};

}  // namespace

DiskCache::DiskCache(std::string dir, std::string version) : root_(std::move(dir)), version_(std::move(version)) {
  if (!root_.empty() && !version_.empty()) folder_ = (fs::path(root_) / version_).string();
}

DiskCache::~DiskCache() {
  {
    // Setting stop_ under the lock keeps the writer from missing it between testing its condition
    // and going to sleep.
    std::lock_guard<std::mutex> lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  // The join waits for every queued job, because run returns only when the queue is empty. Without
  // any store there is no thread to join.
  if (writer_.joinable()) writer_.join();
}

std::string DiskCache::code_version() {
#if defined(__EMSCRIPTEN__)
  return {};
#else
  // The GNU build id of the main program: any change to the code that went
  // into it gives another.
  std::string id;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) -> int {
        auto* s = static_cast<std::string*>(out);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          // The load address plus the segment's virtual address is where the notes lie in memory.
          const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
          size_t at = 0;
          while (at + sizeof(ElfW(Nhdr)) <= ph.p_memsz) {
            ElfW(Nhdr) nh;
            std::memcpy(&nh, p + at, sizeof nh);
            // Name and descriptor are each padded to a multiple of 4, so a 5-byte name takes 8
            // bytes.
            size_t name = at + sizeof nh, desc = name + ((nh.n_namesz + 3) & ~3u);
            at = desc + ((nh.n_descsz + 3) & ~3u);
            // at already points past this note, so a note that claims to run beyond the segment
            // ends the scan before its name or descriptor is read.
            if (at > ph.p_memsz) break;
            if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(p + name, "GNU", 4) == 0) {
              static const char* hex = "0123456789abcdef";
              for (size_t k = 0; k < nh.n_descsz; ++k) {
                *s += hex[p[desc + k] >> 4];
                *s += hex[p[desc + k] & 15];
              }
              return 1;
            }
          }
        }
        return 1;  // only the program itself
      },
      &id);
  // An absent id stays empty without the prefix, and the constructor then leaves folder_ unset.
  return id.empty() ? std::string{} : "v1-" + id;
#endif
}

// The size is part of the name, so each size of a picture has its own file, such as
// "board-640x640.px". The opaque flag is not, so a later store with another flag replaces the
// file.
std::string DiskCache::path(const std::string& key, int w, int h) const {
  return folder_ + "/" + file_name(key) + "-" + std::to_string(w) + "x" + std::to_string(h) + ".px";
}

bool DiskCache::load(const std::string& key, int w, int h, std::vector<uint8_t>* pixels, bool* opaque) const {
  return view(key, w, h, [&](const uint8_t* px, bool op) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // The vector only grows: a larger one keeps its size, with old bytes after the first n. On a
    // miss it is not touched.
    if (pixels->size() < n) pixels->resize(n);
    std::memcpy(pixels->data(), px, n);
    *opaque = op;
  });
}

// The pointer given to use is valid only during that call, since the mapping is removed right
// after it.
bool DiskCache::view(const std::string& key, int w, int h,
                     const std::function<void(const uint8_t* pixels, bool opaque)>& use) const {
  if (!enabled() || w <= 0 || h <= 0) return false;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  // Anything but a regular file (a pipe would block the frame) is a miss.
  int fd = -1;
  std::string why;
  if (eng::open_regular(path(key, w, h), O_RDONLY, &fd, &why) != eng::Opened::ok) return false;
  const std::vector<uint8_t> want = head(key, w, h, false);
  const size_t total = want.size() + n + 8;
  struct stat st{};
  void* map = MAP_FAILED;
  // The exact size is required before mapping, as touching pages beyond the end of a file raises
  // SIGBUS.
  if (::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == total) {
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // one call maps it all, rather than a fault a page
#endif
    map = ::mmap(nullptr, total, PROT_READ, flags, fd, 0);
  }
  ::close(fd);
  // A mapping outlives its descriptor, so the close above does not affect it.
  if (map == MAP_FAILED) return false;
  const auto* b = static_cast<const uint8_t*>(map);
  // The opaque flag is the one field that may differ from the request.
  bool ok = std::memcmp(b, want.data(), 16) == 0 && std::memcmp(b + 20, want.data() + 20, want.size() - 20) == 0 &&
            get32(b + 16) <= 1;
  if (ok) {
    uint64_t stored = 0;
    for (int i = 0; i < 8; ++i) stored |= static_cast<uint64_t>(b[want.size() + n + size_t(i)]) << (8 * i);
    // The sum was taken over the header as written, so it is checked with the file's own flag;
    // want has the flag at 0 and would fail for opaque pictures.
    const std::vector<uint8_t> got(b, b + want.size());
    ok = stored == checksum(got, b + want.size(), n);
  }
  if (ok) use(b + want.size(), get32(b + 16) == 1);
  ::munmap(map, total);
  return ok;
}

namespace {

// A blob's size stands in the header's two size words.
std::vector<uint8_t> blob_head(const std::string& name, uint64_t n) {
  // The low 32 bits go to the width word and the high 32 to the height word: a size of 4 GiB + 5
  // is stored as 5 and 1. head casts back to unsigned, so the bits survive the trip through int.
  return head(name, static_cast<int>(static_cast<uint32_t>(n)), static_cast<int>(static_cast<uint32_t>(n >> 32)), false);
}

}  // namespace

std::string DiskCache::blob_path(const std::string& name) const { return folder_ + "/" + file_name(name) + ".blob"; }

void DiskCache::store_blob(const std::string& name, std::vector<uint8_t> bytes) {
  if (!enabled()) return;
  // The last flag marks a blob and makes write use blob_path and blob_head; the zero sizes are not
  // used.
  Job j{name, 0, 0, std::move(bytes), false, true};
  queue(std::move(j));
}

bool DiskCache::load_blob(const std::string& name, std::vector<uint8_t>* bytes) const {
  if (!enabled()) return false;
  int fd = -1;
  std::string why;
  if (eng::open_regular(blob_path(name), O_RDONLY, &fd, &why) != eng::Opened::ok) return false;
  std::vector<uint8_t> all;
  struct stat st{};
  // A bound on what is read whole: far above any blob kept (the text cache
  // writes about 2 MiB), far below what would strain memory.
  constexpr off_t kMaxBlob = off_t{64} << 20;
  bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= kMaxBlob;
  if (ok) {
    all.resize(static_cast<size_t>(st.st_size));
    ok = eng::read_exact_at(fd, all.data(), all.size(), 0);
  }
  ::close(fd);
  // Everything but the payload: for a 4-letter name 24 + 4 + 8 = 36, so a file of 100 bytes
  // carries 64. The check below keeps the subtraction from wrapping.
  const size_t fixed = kHead + name.size() + 8;
  if (!ok || all.size() < fixed) return false;
  const size_t n = all.size() - fixed;
  const std::vector<uint8_t> want = blob_head(name, n);
  // Unlike for pictures, the whole header can be compared, since a blob's flag is written as 0.
  if (std::memcmp(all.data(), want.data(), want.size()) != 0) return false;
  uint64_t stored = 0;
  for (int i = 0; i < 8; ++i) stored |= static_cast<uint64_t>(all[want.size() + n + size_t(i)]) << (8 * i);
  if (stored != checksum(want, all.data() + want.size(), n)) return false;
  bytes->assign(all.begin() + static_cast<std::ptrdiff_t>(want.size()),
                all.begin() + static_cast<std::ptrdiff_t>(want.size() + n));
  return true;
}

// Pixels are read straight into dst before the checksum is known, so after a false return dst may
// be partly or wholly overwritten. opaque is set only on success.
bool DiskCache::read_into(const std::string& key, int w, int h, uint8_t* dst, int pitch, bool* opaque) const {
  if (!enabled() || w <= 0 || h <= 0 || pitch < w * 4) return false;
  const size_t row = static_cast<size_t>(w) * 4, n = row * static_cast<size_t>(h);
  // Anything but a regular file (a pipe would block the frame) is a miss.
  int fd = -1;
  std::string why;
  if (eng::open_regular(path(key, w, h), O_RDONLY, &fd, &why) != eng::Opened::ok) return false;
  const std::vector<uint8_t> want = head(key, w, h, false);
  std::vector<uint8_t> got(want.size());
  uint8_t tail[8];
  struct stat st{};
  auto read_at = [fd](void* to, size_t len, off_t at) { return eng::read_exact_at(fd, to, len, at); };
  bool ok = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == want.size() + n + 8 &&
            read_at(got.data(), got.size(), 0) && std::memcmp(got.data(), want.data(), 16) == 0 &&
            std::memcmp(got.data() + 20, want.data() + 20, want.size() - 20) == 0 && get32(got.data() + 16) <= 1;
  // The pixels land where they are used, in one read when the rows are
  // packed.
  if (ok && static_cast<size_t>(pitch) == row) {
    ok = read_at(dst, n, static_cast<off_t>(want.size()));
  } else {
    // A failed header check also comes this way, and ok in the loop condition then stops any row
    // from being read. Bytes between the rows are left alone.
    for (int y = 0; ok && y < h; ++y)
      ok = read_at(dst + static_cast<size_t>(y) * static_cast<size_t>(pitch), row,
                   static_cast<off_t>(want.size() + row * static_cast<size_t>(y)));
  }
  ok = ok && read_at(tail, sizeof tail, static_cast<off_t>(want.size() + n));
  ::close(fd);
  if (!ok) return false;
  uint64_t stored = 0;
  for (int i = 0; i < 8; ++i) stored |= static_cast<uint64_t>(tail[i]) << (8 * i);
  uint64_t sum = 0;
  if (static_cast<size_t>(pitch) == row) {
    sum = checksum(got, dst, n);
  } else {
    // Rows apart: their bytes in order, as the checksum of a packed copy.
    std::vector<uint8_t> packed(n);
    for (int y = 0; y < h; ++y)
      std::memcpy(packed.data() + row * static_cast<size_t>(y), dst + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                  row);
    sum = checksum(got, packed.data(), n);
  }
  if (sum != stored) return false;
  *opaque = get32(got.data() + 16) == 1;
  return true;
}

void DiskCache::store(const std::string& key, int w, int h, std::vector<uint8_t> pixels, bool opaque) {
  if (!enabled() || w <= 0 || h <= 0 || pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return;
  queue(Job{key, w, h, std::move(pixels), opaque});
}

void DiskCache::queue(Job j) {
  // In line, the job is on disk or dropped by the time store returns.
  if (!kThreads) return write(j);
  {
    std::lock_guard<std::mutex> lk(m_);
    jobs_.push_back(std::move(j));
    // Started under the lock, so two simultaneous stores cannot both create the thread.
    if (!writer_.joinable()) writer_ = std::thread([this] { run(); });
  }
  cv_.notify_one();
}

void DiskCache::flush() {
  std::unique_lock<std::mutex> lk(m_);
  // The queue alone is not enough: run takes a job off before writing it, and busy_ covers that
  // time.
  idle_.wait(lk, [this] { return jobs_.empty() && !busy_; });
}

void DiskCache::run() {
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    cv_.wait(lk, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to write
    Job j = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // The lock is released during the write, so a store does not wait for the disk.
    lk.unlock();
    write(j);
    lk.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

// Runs on the writer thread alone, or in line where there are no threads, so folder_ready_ needs
// no lock. Failures are silent, and the item is simply not cached.
void DiskCache::write(const Job& j) {
  std::error_code ec;
  if (!folder_ready_) {
    // A new version's folder replaces the folders of older ones.
    bool made = fs::create_directories(folder_, ec);
    // folder_ready_ stays false here, so the next job tries again.
    if (ec) return;
    // Cleaning happens only when the folder is new. It removes everything else in root_, so that
    // directory must belong to this cache alone.
    if (made)
      for (const auto& d : fs::directory_iterator(root_, ec))
        if (d.path().filename() != version_) fs::remove_all(d.path(), ec);
    folder_ready_ = true;
  }
  const std::string final_path = j.blob ? blob_path(j.key) : path(j.key, j.w, j.h);
  // The process id and counter keep writers apart, and staying in the same folder keeps the rename
  // within one file system.
  const std::string tmp = final_path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);
  // A new file of its own: whatever was left under that name (a pipe would
  // block the writer) goes first.
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::vector<uint8_t> hd = j.blob ? blob_head(j.key, j.pixels.size()) : head(j.key, j.w, j.h, j.opaque);
  uint64_t sum = checksum(hd, j.pixels.data(), j.pixels.size());
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(sum >> (8 * i));
  bool ok = write_all(fd, hd.data(), hd.size()) && write_all(fd, j.pixels.data(), j.pixels.size()) &&
            write_all(fd, tail, sizeof tail);
  // close comes first in the expression so that it runs even after a failed write; its own error
  // counts as a failure too.
  ok = ::close(fd) == 0 && ok;
  // The rename replaces an older file in one step, so a reader opens either the old file or the
  // complete new one.
  if (!ok || std::rename(tmp.c_str(), final_path.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace art
