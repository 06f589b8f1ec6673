// Pictures once drawn, kept as files in the game's data folder, so a later
// start shows them at once instead of drawing them again.
//
// A file is keyed by the picture's name, its pixel size and the version of
// the drawing code (the program's build identity), so a build that draws
// differently never reads what an older one stored. Files are written under
// a temporary name and renamed; a file that is short, long, or fails its
// checksum is ignored and the picture is drawn anew.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace art {

class DiskCache {
 public:
  // `dir` holds one folder per version. An empty dir or version turns the
  // cache off: every load misses and stores do nothing.
  DiskCache(std::string dir, std::string version);
  // Writes still queued are finished first.
  ~DiskCache();
  DiskCache(const DiskCache&) = delete;
  DiskCache& operator=(const DiskCache&) = delete;

  // The running program's build identity, or empty where it has none.
  static std::string code_version();

  bool enabled() const { return !folder_.empty(); }
  // Reads the w x h pixels (4 bytes each) stored for `key` into *pixels,
  // which grows as needed and is never shrunk, so one buffer serves many
  // loads. False when there is no such file or it is damaged.
  bool load(const std::string& key, int w, int h, std::vector<uint8_t>* pixels, bool* opaque) const;
  // Calls `use` with the stored pixels straight from the file (mapped, not
  // copied), then lets go of them; false, without calling it, when there is
  // no such file or it is damaged.
  bool view(const std::string& key, int w, int h,
            const std::function<void(const uint8_t* pixels, bool opaque)>& use) const;
  // Reads the stored pixels straight into `dst` (h rows of w * 4 bytes,
  // `pitch` bytes apart), one read from the file, and checks them there;
  // false when there is no such file or it is damaged (`dst` then holds
  // whatever was read).
  bool read_into(const std::string& key, int w, int h, uint8_t* dst, int pitch, bool* opaque) const;
  // Stores the pixels (w * h * 4 bytes) on a writer thread; where threads
  // are not available, at once.
  void store(const std::string& key, int w, int h, std::vector<uint8_t> pixels, bool opaque);
  // Keeps `bytes` under `name` beside the pictures, with the same version,
  // checksum and writer thread.
  void store_blob(const std::string& name, std::vector<uint8_t> bytes);
  // What store_blob kept under `name`; false when missing or damaged.
  bool load_blob(const std::string& name, std::vector<uint8_t>* bytes) const;
  // Waits until every queued write is on disk (tests, and before quitting).
  void flush();
  // The file a key and size are kept in.
  std::string path(const std::string& key, int w, int h) const;

 private:
  struct Job {
    std::string key;
    int w, h;
    std::vector<uint8_t> pixels;
    bool opaque;
    bool blob = false;  // bytes of store_blob rather than pixels
  };
  void queue(Job j);
  std::string blob_path(const std::string& name) const;
  void write(const Job& j);
  void run();

  std::string root_, folder_, version_;
  bool folder_ready_ = false;
  std::mutex m_;
  std::condition_variable cv_, idle_;
  std::deque<Job> jobs_;
  bool busy_ = false, stop_ = false;
  std::thread writer_;
};

}  // namespace art
