// The storage backends the server's tests run on: SQLite in a temp folder,
// and PostgreSQL in a throwaway cluster this test process starts from the
// system's postgresql package (as the postgres user when run as root) and
// stops at exit.
#include <libpq-fe.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "pg_storage.h"
#include "server_harness.h"
#include "sqlite_storage.h"

namespace server_test {

namespace {

std::string find_pg_bin() {
  std::string best;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    fs::path bin = e.path() / "bin";
    if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && bin.string() > best) best = bin.string();
  }
  return best;
}

}  // namespace

PgCluster::PgCluster() {
  bin_ = find_pg_bin();
  if (bin_.empty()) {
    why_not_ = "PostgreSQL is not installed (no initdb under /usr/lib/postgresql; tools/setup.sh installs it)";
    return;
  }
  dir_ = std::make_unique<TempDir>();
  data_ = dir_->file("data");
  sock_ = dir_->file("sock");
  fs::create_directories(data_);
  fs::create_directories(sock_);
  if (geteuid() == 0) {
    passwd* pw = getpwnam("postgres");
    if (!pw) {
      why_not_ = "running as root and there is no postgres user to run PostgreSQL as";
      return;
    }
    chmod(dir_->path().c_str(), 0755);
    for (const std::string& d : {data_, sock_}) {
      if (chown(d.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        why_not_ = "cannot hand " + d + " to the postgres user";
        return;
      }
    }
    as_ = "runuser -u postgres -- ";
  }
  std::string log = dir_->file("initdb.log");
  std::string cmd = as_ + bin_ + "/initdb -D " + data_ + " -U ludo -A trust -E UTF8 --locale=C --no-sync >" + log + " 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    why_not_ = "initdb failed (see " + log + ")";
    return;
  }
  if (!start()) {
    why_not_ = "the PostgreSQL server did not start (see " + dir_->file("data/server.log") + ")";
    return;
  }
  watch_over();
}

// If this process dies without its destructors (a crash, a timeout's kill),
// a watcher stops the cluster and removes its folder: it waits for the end
// of a pipe only this process holds.
void PgCluster::watch_over() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::string script = as_ + bin_ + "/pg_ctl -D " + data_ + " -m immediate -w stop >/dev/null 2>&1; rm -rf " +
                       dir_->path().string();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) > 0) {
    }
    setsid();
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  if (pid < 0) close(fds[1]);
}

PgCluster::~PgCluster() {
  if (dir_ && why_not_.empty()) stop();
}

bool PgCluster::start() {
  std::string cmd = as_ + bin_ + "/pg_ctl -D " + data_ + " -l " + data_ + "/server.log -w -t 30 -o \"-c listen_addresses='' -k " +
                    sock_ +
                    " -c shared_buffers=16MB -c max_connections=300"
                    // Off by default here, so only the server's own setting makes its writes durable.
                    " -c synchronous_commit=off\" start >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

bool PgCluster::stop() {
  std::string cmd = as_ + bin_ + "/pg_ctl -D " + data_ + " -m fast -w stop >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string PgCluster::url(const std::string& db) const { return "postgresql:///" + db + "?host=" + sock_ + "&user=ludo"; }

std::string PgCluster::create_database() {
  static std::atomic<int> n{0};
  std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(n++);
  std::string conninfo = "host=" + sock_ + " user=ludo dbname=postgres";
  PGconn* c = PQconnectdb(conninfo.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  }
  PQfinish(c);
  return ok ? url(name) : std::string();
}

bool PgCluster::run_sql(const std::string& db_url, const std::string& sql) {
  PGconn* c = PQconnectdb(db_url.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) ADD_FAILURE() << PQerrorMessage(c);
    PQclear(r);
  }
  PQfinish(c);
  return ok;
}

PgCluster& PgCluster::shared() {
  static PgCluster cluster;
  return cluster;
}

std::vector<std::string> backends() { return {"sqlite", "postgresql"}; }

std::string fresh_database(const std::string& backend, const TempDir& dir) {
  if (backend == "sqlite") return dir.file("players.db");
  PgCluster& pg = PgCluster::shared();
  if (!pg.why_not().empty()) return {};
  return pg.create_database();
}

std::unique_ptr<ludo_server::Storage> fresh_storage(const std::string& backend, const TempDir& dir) {
  if (backend == "sqlite") return std::make_unique<ludo_server::SqliteStorage>(dir.file("players.db"));
  PgCluster& pg = PgCluster::shared();
  if (!pg.why_not().empty()) return nullptr;
  std::string url = pg.create_database();
  if (url.empty()) {
    ADD_FAILURE() << "cannot create a database in the throwaway cluster";
    return nullptr;
  }
  // Fewer connections than the tests' threads, so requests also wait for one.
  return std::make_unique<ludo_server::PgStorage>(url, 3);
}

}  // namespace server_test
