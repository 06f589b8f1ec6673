// ludo-server: the game's web service. Parses the command line, opens the
// storage, serves until SIGTERM or SIGINT.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

#include "admin.h"
#include "config.h"
#include "http_service.h"
#include "online/service.h"
#include "online/pg_match_store.h"
#include "online/sqlite_match_store.h"
#include "options.h"
#include "storage.h"

using namespace ludo_server;

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "admin")
    return run_admin(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  OptionsResult opt = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!opt.error.empty()) {
    std::cerr << "ludo-server: " << opt.error << "\n" << usage();
    return 2;
  }
  const Options& o = opt.options;
  if (o.help) {
    std::cout << usage();
    return 0;
  }
  Config config;
  if (!o.config.empty()) {
    ConfigResult c = load_config(o.config);
    if (!c.error.empty()) {
      std::cerr << "ludo-server: " << c.error << "\n";
      return 2;
    }
    config = c.config;
  }

  // Checked before the database is touched, so a bad start leaves nothing.
  if (!o.web_root.empty() && (!std::filesystem::is_directory(o.web_root) || access(o.web_root.c_str(), R_OK | X_OK) != 0)) {
    std::cerr << "ludo-server: --web-root " << o.web_root << " is not a readable folder\n";
    return 2;
  }
  const bool on_pg = o.database.rfind("postgres", 0) == 0;
  if (config.online_shared && !on_pg) {
    std::cerr << "ludo-server: online_shared = 1 needs a PostgreSQL --database\n";
    return 2;
  }
  // Each connection is a file: take all the kernel allows this process.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // The signals are taken by one thread, so every worker keeps running until
  // the server stops it.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // SQLite's count of its memory takes one lock for the whole process on
  // every allocation, so parallel reads would queue on it.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

  std::unique_ptr<Storage> storage;
  try {
    storage = open_storage(o.database, static_cast<size_t>(config.database_connections));
  } catch (const StorageError& e) {
    std::cerr << "ludo-server: " << e.what() << "\n";
    return 1;
  }
  // Online matches keep tables of their own in the same database.
  std::unique_ptr<online::MatchStore> match_store;
  std::unique_ptr<online::PgShared> shared;
  std::unique_ptr<online::OnlineService> online_service;
  online::StoreTokens tokens(*storage);
  {
    try {
      if (on_pg) match_store = std::make_unique<online::PgMatchStore>(o.database);
      else match_store = std::make_unique<online::SqliteMatchStore>(o.database);
      if (config.online_shared)
        shared = std::make_unique<online::PgShared>(o.database, static_cast<size_t>(config.database_connections));
      online::Settings s;
      s.turn_ms = config.online_turn_ms;
      s.fill_ms = config.online_fill_ms;
      s.away_ms = config.online_away_ms;
      s.wait_ms = config.online_wait_ms;
      s.computer_ms = config.online_computer_ms;
      s.rate_per_address = config.online_rate_per_address;
      s.burst_per_address = config.online_burst_per_address;
      s.rate_per_device = config.online_rate_per_device;
      s.burst_per_device = config.online_burst_per_device;
      online_service = std::make_unique<online::OnlineService>(s, match_store.get(), tokens);
      if (shared) online_service->share(shared.get());
      online_service->restore();
    } catch (const std::exception& e) {
      std::cerr << "ludo-server: " << e.what() << "\n";
      return 1;
    }
    online_service->start_threads();
  }
  HttpService service(config, *storage, online_service.get());
  if (!o.web_root.empty() && !service.serve_files(o.web_root)) {
    std::cerr << "ludo-server: --web-root " << o.web_root << " is not a readable folder\n";
    return 2;
  }
  int port = service.bind(o.bind, o.port);
  if (port < 0) {
    std::cerr << "ludo-server: cannot listen on " << o.bind << " port " << o.port << "\n";
    return 1;
  }
  std::printf("listening on %s\n", listen_url(o.bind, port).c_str());
  std::fflush(stdout);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    if (online_service) online_service->release_waits();
    service.stop();
  });
  bool served = service.run();
  // Wake the waiter if the server ended by itself.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  if (online_service) online_service->stop_threads();
  storage.reset();
  std::cerr << "ludo-server: stopped\n";
  return served ? 0 : 1;
}
