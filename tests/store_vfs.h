// A file layer for SQLite that wraps the system's own and is the default in
// the store's tests: it counts syncs and fails writes on demand, so a full
// disk or a failing device is a switch, not a mount.
#pragma once

namespace testvfs {

struct Faults {
  int write_rc = 0;  // nonzero: every write returns this (SQLITE_FULL, SQLITE_IOERR_WRITE)
  int shm_rc = 0;    // nonzero: mapping the WAL index returns this
  int read_rc = 0;   // nonzero: every read returns this (SQLITE_IOERR_READ)
  int db_syncs = 0;
  int wal_syncs = 0;
  int journal_syncs = 0;
};

// The switches and counters; the wrapper is installed on first use.
Faults& faults();

// Clears the switches when a test scope ends.
struct Scope {
  Scope() { faults() = Faults{}; }
  ~Scope() { faults() = Faults{}; }
};

}  // namespace testvfs
