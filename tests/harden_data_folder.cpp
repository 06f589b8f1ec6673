// Every file the game reads from its data folder, replaced by something that
// is not a regular file (a pipe, a folder, a link to an endless device, a
// socket): each reader must come back at once with its defined outcome. Each
// case runs in a child process, so a reader that blocks fails the case
// instead of hanging the tests.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "art/cache.h"
#include "platform/desktop_device.h"
#include "engine/engine.h"
#include "store/settings.h"
#include "store/sqlite/sqlite_store.h"
#include "shell/main_menu.h"
#include "shell/toast.h"

namespace {

namespace fs = std::filesystem;

// Crosses each reader with each kind of non-file. For every pair a fresh folder is made, an
// optional step saves real data in it, the target is swapped for the odd thing, and the read runs
// in a forked child that answers through a pipe. Between these steps an empty string means success
// and any other text says what went wrong; a hang or a crash of the child is turned into such text
// as well. Saving must be finished before the swap, because it needs ordinary files.
class TempDir {
 public:
  TempDir() {
    static int n = 0;
    // The process id keeps parallel test programs apart, and the counter keeps apart the folders
    // made within one program.
    path_ = fs::temp_directory_path() / ("ludo-df-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code does not throw for a file system error; an exception leaving
    // a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

enum class Kind { pipe, folder, link_to_zero, socket };

const char* name_of(Kind k) {
  switch (k) {
    case Kind::pipe: return "a named pipe";
    case Kind::folder: return "a folder";
    case Kind::link_to_zero: return "a link to /dev/zero";
    case Kind::socket: return "a socket";
  }
  return "?";
}

// Puts a thing of kind `k` where `p` was. A socket's descriptor stays open
// with nobody accepting, as a program that died would leave it.
void make(Kind k, const fs::path& p) {
  // The path must be free first, since mkfifo, symlink creation and bind all fail on an existing
  // name. A name that does not exist is no error here.
  fs::remove_all(p);
  switch (k) {
    case Kind::pipe: ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << std::strerror(errno); break;
    case Kind::folder: fs::create_directory(p); break;
    case Kind::link_to_zero: fs::create_symlink("/dev/zero", p); break;
    case Kind::socket: {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      // strcpy checks no bounds and sun_path is a short fixed array. Strictly less leaves room for
      // the closing NUL.
      ASSERT_LT(p.string().size(), sizeof a.sun_path);
      std::strcpy(a.sun_path, p.c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
      break;
    }
  }
}

fs::file_type type_at(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the link itself; status would follow it and report the character
  // device behind /dev/zero. A failure gives a type that matches no Kind instead of an exception.
  return fs::symlink_status(p, ec).type();
}

fs::file_type type_of(Kind k) {
  switch (k) {
    case Kind::pipe: return fs::file_type::fifo;
    case Kind::folder: return fs::file_type::directory;
    case Kind::link_to_zero: return fs::file_type::symlink;
    case Kind::socket: return fs::file_type::socket;
  }
  return fs::file_type::none;
}

// Runs `body` in a child; its answer is "" when all held, else what did not.
// A child still running after the limit has blocked.
std::string in_child(const std::function<std::string()>& body, int limit_ms = 10000) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  // The child works on a copy of the parent's memory, so it can use the captured locals, but a
  // test failure recorded there would be lost; hence the answer as text. It leaves by _exit, which
  // runs no destructors, so the child does not delete the temporary folder the parent still owns.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string got = body();
    // Success needs a word of its own, because no output at all is how the parent recognises a
    // child that died before answering.
    if (got.empty()) got = "ok";
    (void)!::write(out[1], got.data(), got.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  pollfd pf{out[0], POLLIN, 0};
  // One deadline for the whole answer: the time left is worked out anew on each turn, so a child
  // that sends its text in pieces does not gain time.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    // The test for zero or less must come first, as poll takes a negative timeout to mean waiting
    // without end.
    if (left <= 0 || ::poll(&pf, 1, left) <= 0) {
      ::kill(pid, SIGKILL);
      got = "blocked for more than " + std::to_string(limit_ms / 1000) + " s";
      break;
    }
    char buf[512];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    // Zero is end of file, which comes once the child has exited. It depends on the parent having
    // closed its own copy of the write end; with that open, the loop would run to the deadline.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // Reaps the child on both ways out of the loop, killed or finished, so no zombie is left behind.
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (got.empty()) got = "the reader died (status " + std::to_string(status) + ")";
  return got == "ok" ? "" : got;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// What each reader must do when its file is not a file. `prepare` runs
// before the file is replaced (saved data, a cached picture) and names it
// where `file` does not; `read` runs in the child.
struct Reader {
  const char* what;
  std::string file;
  std::function<fs::path(const fs::path& dir)> prepare;
  std::function<std::string(const fs::path& dir, Kind k)> read;
};

std::string store_with_saved_data_read(const fs::path& dir) {
  auto r = eng::open_store(dir.string());
  std::string why;
  if (r.messages.size() != 1) return "messages: " + std::to_string(r.messages.size());
  if (!has(r.messages[0], "with the saved data read from it")) why += "message: " + r.messages[0] + "; ";
  if (r.store->get_int("comp_score") != 7) why += "comp_score " + std::to_string(r.store->get_int("comp_score")) + "; ";
  if (r.store->get_string("name") != "Mei") why += "name '" + r.store->get_string("name") + "'; ";
  return why;
}

// Saves the two values that store_with_saved_data_read looks for. The empty path returned makes
// the test fall back to the file name in the table.
fs::path save_some(const fs::path& dir) {
  auto r = eng::open_store(dir.string());
  r.store->set_int("comp_score", 7);
  r.store->set_string("name", "Mei");
  return {};
}

// Sixteen bytes: 2 by 2 pixels of four bytes each.
const std::vector<uint8_t> kPixels(2 * 2 * 4, 0x7f);

std::vector<Reader> readers() {
  return {
      {"settings", "settings.ini", nullptr,
       [](const fs::path& dir, Kind) -> std::string {
         eng::Settings s;
         auto r = s.load_file((dir / "settings.ini").string());
         if (r.errors.size() != 1) return "errors: " + std::to_string(r.errors.size());
         return s.http_timeout == "8" ? "" : "not the defaults";
       }},
      {"device identifier", "device_id", nullptr,
       [](const fs::path& dir, Kind k) -> std::string {
         eng::DesktopDevice d(dir.string());
         std::string why;
         if (d.unique_id().size() != 32) why += "id '" + d.unique_id() + "'; ";
         if (!has(d.message(), "moved to")) why += "message: " + d.message() + "; ";
         if (type_at(dir / "device_id") != fs::file_type::regular) why += "no new id file; ";
         // Counts only entries that still have the type put there, so the odd thing must have been
         // renamed as it was, not copied or followed.
         int kept = 0;
         for (const auto& e : fs::directory_iterator(dir))
           if (e.path().filename().string().starts_with("device_id.unreadable-") && type_at(e.path()) == type_of(k))
             ++kept;
         if (kept != 1) why += "set aside: " + std::to_string(kept) + "; ";
         if (eng::DesktopDevice(dir.string()).unique_id() != d.unique_id()) why += "the new id is not kept; ";
         return why;
       }},
      {"store", "game.db", nullptr,
       [](const fs::path& dir, Kind k) -> std::string {
         auto r = eng::open_store(dir.string());
         std::string why;
         if (r.messages.size() != 1 || !has(r.messages[0], "cannot use the data file") ||
             !has(r.messages[0], "without the saved data"))
           why += "messages: " + ::testing::PrintToString(r.messages) + "; ";
         r.store->set_int("sound", 1);  // a write tries the file again
         if (r.store->get_int("sound") != 1) why += "the write is lost; ";
         // Unlike the device identifier, the database path is left alone: neither opening nor
         // writing may move or replace what is there.
         if (type_at(dir / "game.db") != type_of(k)) why += "the file was moved or replaced; ";
         return why;
       }},
      {"store's log", "game.db-wal", save_some,
       [](const fs::path& dir, Kind) { return store_with_saved_data_read(dir); }},
      {"store's log index", "game.db-shm", save_some,
       [](const fs::path& dir, Kind) { return store_with_saved_data_read(dir); }},
      {"store's journal", "game.db-journal", save_some,
       [](const fs::path& dir, Kind) { return store_with_saved_data_read(dir); }},
      {"art cache picture", "",
       [](const fs::path& dir) {
         art::DiskCache c((dir / "art-cache").string(), "v");
         c.store("p", 2, 2, kPixels, false);
         // The picture has to be on disk before its path is handed back, since the test replaces
         // that path next.
         c.flush();
         return fs::path(c.path("p", 2, 2));
       },
       [](const fs::path& dir, Kind) -> std::string {
         art::DiskCache c((dir / "art-cache").string(), "v");
         std::vector<uint8_t> px;
         std::vector<uint8_t> dst(kPixels.size());
         bool opaque = false;
         std::string why;
         // Each of the three ways to fetch a picture must report a miss by itself; the answer
         // names those that did not.
         if (c.load("p", 2, 2, &px, &opaque)) why += "load; ";
         if (c.view("p", 2, 2, [](const uint8_t*, bool) {})) why += "view; ";
         if (c.read_into("p", 2, 2, dst.data(), 8, &opaque)) why += "read_into; ";
         return why.empty() ? why : "taken as a picture: " + why;
       }},
      {"text cache", "",
       [](const fs::path& dir) {
         art::DiskCache c((dir / "art-cache").string(), "v");
         c.store_blob("text-v1", {1, 2, 3});
         c.flush();
         // The file's name is not known here, so it is found by its extension in the folder named
         // after the cache's "v" tag.
         fs::path blob;
         for (const auto& e : fs::directory_iterator(dir / "art-cache/v"))
           if (e.path().extension() == ".blob") blob = e.path();
         return blob;
       },
       [](const fs::path& dir, Kind) -> std::string {
         art::DiskCache c((dir / "art-cache").string(), "v");
         std::vector<uint8_t> b;
         return c.load_blob("text-v1", &b) ? "taken as the text cache" : "";
       }},
      {"shared picture", "Bla.png", nullptr,
       [](const fs::path& dir, Kind) -> std::string {
         // ShareImage is given no engine, yet its toast is looked up on this one, so the engine
         // must exist before the call.
         eng::Engine e{1};
         Main_menu::ShareImage((dir / "Bla.png").string(), "s", "t", "m");
         return Toast::showing(e) == "Link copied" ? "" : "toast: " + Toast::showing(e);
       }},
  };
}

TEST(DataFolder, NoReaderBlocksOnAFileThatIsNotAFile) {
  for (const Reader& r : readers()) {
    for (Kind k : {Kind::pipe, Kind::folder, Kind::link_to_zero, Kind::socket}) {
      SCOPED_TRACE(std::string(r.what) + " is " + name_of(k));
      // A new folder for each pair, so that an identifier set aside in one case is not counted in
      // the next.
      TempDir dir;
      fs::path file = r.prepare ? r.prepare(dir.path()) : fs::path();
      if (file.empty()) file = dir.path() / r.file;
      make(k, file);
      EXPECT_EQ(in_child([&] { return r.read(dir.path(), k); }), "");
    }
  }
}

}  // namespace
