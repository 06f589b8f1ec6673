/*
 * Puts a pass-through layer between SQLite and the platform's default VFS, so a test can inject
 * error codes and count syncs. Static initialization runs the setup, which saves the default VFS,
 * fills the two method tables and registers the wrapper as the new default. Opening a file builds
 * a wrapper handle with the real one directly behind it, and later file calls go through that
 * handle to the real methods. The callbacks share one global set of switches and counters, which
 * tests reach by reference.
 */
#include "store_vfs.h"

#include <sqlite3.h>

#include <cstring>

namespace testvfs {

namespace {

enum Kind { kOther, kDb, kWal, kJournal };

// SQLite hands the callbacks a plain sqlite3_file pointer that is cast back to this type, so base
// has to stay the first member.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  Kind kind;
};

sqlite3_vfs* g_real = nullptr;
// SQLite keeps pointers to these tables instead of copying them, so they need static lifetime.
sqlite3_vfs g_vfs;
sqlite3_io_methods g_io;

Faults g_faults;

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

int x_close(sqlite3_file* f) {
  sqlite3_file* r = real_of(f);
  int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
  return rc;
}
int x_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  // An injected code returns before the real file is touched, so the buffer stays unfilled. Zero,
  // which is SQLITE_OK, means no fault.
  if (g_faults.read_rc) return g_faults.read_rc;
  return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
}
int x_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  // With a fault set, nothing reaches the real file, so its contents stay as they were.
  if (g_faults.write_rc) return g_faults.write_rc;
  return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 n) { return real_of(f)->pMethods->xTruncate(real_of(f), n); }
int x_sync(sqlite3_file* f, int flags) {
  // The count goes up before the real sync runs, so it records sync calls, including ones that
  // fail. Files of kind kOther are forwarded uncounted.
  switch (reinterpret_cast<File*>(f)->kind) {
    case kDb: ++g_faults.db_syncs; break;
    case kWal: ++g_faults.wal_syncs; break;
    case kJournal: ++g_faults.journal_syncs; break;
    case kOther: break;
  }
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int x_size(sqlite3_file* f, sqlite3_int64* n) { return real_of(f)->pMethods->xFileSize(real_of(f), n); }
int x_lock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int x_unlock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int x_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int x_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int x_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int x_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int x_shm_map(sqlite3_file* f, int pg, int sz, int extend, void volatile** p) {
  if (g_faults.shm_rc) return g_faults.shm_rc;
  return real_of(f)->pMethods->xShmMap(real_of(f), pg, sz, extend, p);
}
int x_shm_lock(sqlite3_file* f, int o, int n, int fl) { return real_of(f)->pMethods->xShmLock(real_of(f), o, n, fl); }
void x_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real_of(f)->pMethods->xFetch(real_of(f), o, n, p); }
int x_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); }

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* w = reinterpret_cast<File*>(f);
  // The real handle lives in the same allocation, just past the wrapper. If File takes 24 bytes,
  // the real handle starts at byte 24.
  w->real = reinterpret_cast<sqlite3_file*>(w + 1);
  w->kind = flags & SQLITE_OPEN_MAIN_DB ? kDb : flags & SQLITE_OPEN_WAL ? kWal
          : flags & SQLITE_OPEN_MAIN_JOURNAL ? kJournal : kOther;
  int rc = g_real->xOpen(g_real, name, w->real, flags, out_flags);
  // SQLite calls xClose after a failed open if pMethods is set. Mirroring the real handle's state
  // gives it a close exactly when the real file needs one.
  w->base.pMethods = w->real->pMethods ? &g_io : nullptr;
  return rc;
}
// The VFS calls pass g_real, not the incoming pointer, because the real implementation expects its
// own structure.
int v_delete(sqlite3_vfs*, const char* n, int s) { return g_real->xDelete(g_real, n, s); }
int v_access(sqlite3_vfs*, const char* n, int fl, int* out) { return g_real->xAccess(g_real, n, fl, out); }
int v_full(sqlite3_vfs*, const char* n, int sz, char* out) { return g_real->xFullPathname(g_real, n, sz, out); }
void* v_dlopen(sqlite3_vfs*, const char* n) { return g_real->xDlOpen(g_real, n); }
void v_dlerror(sqlite3_vfs*, int n, char* m) { g_real->xDlError(g_real, n, m); }
void (*v_dlsym(sqlite3_vfs*, void* h, const char* s))(void) { return g_real->xDlSym(g_real, h, s); }
void v_dlclose(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int v_random(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int v_sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int v_time(sqlite3_vfs*, double* t) { return g_real->xCurrentTime(g_real, t); }
int v_error(sqlite3_vfs*, int n, char* m) { return g_real->xGetLastError(g_real, n, m); }
int v_time64(sqlite3_vfs*, sqlite3_int64* t) { return g_real->xCurrentTimeInt64(g_real, t); }

void install() {
  sqlite3_initialize();
  // This lookup has to come before the registration below. Afterwards the default would be the
  // wrapper itself, and each forwarded call would recurse.
  g_real = sqlite3_vfs_find(nullptr);
  std::memset(&g_vfs, 0, sizeof g_vfs);
  g_vfs.iVersion = 2;
  // SQLite allocates this many bytes per file handle, so it must cover both parts: with a 24-byte
  // File and a 120-byte real handle, 144.
  g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
  g_vfs.mxPathname = g_real->mxPathname;
  g_vfs.zName = "ludo-test";
  g_vfs.xOpen = v_open;
  g_vfs.xDelete = v_delete;
  g_vfs.xAccess = v_access;
  g_vfs.xFullPathname = v_full;
  g_vfs.xDlOpen = v_dlopen;
  g_vfs.xDlError = v_dlerror;
  g_vfs.xDlSym = v_dlsym;
  g_vfs.xDlClose = v_dlclose;
  g_vfs.xRandomness = v_random;
  g_vfs.xSleep = v_sleep;
  g_vfs.xCurrentTime = v_time;
  g_vfs.xGetLastError = v_error;
  g_vfs.xCurrentTimeInt64 = v_time64;

  std::memset(&g_io, 0, sizeof g_io);
  g_io.iVersion = 3;
  g_io.xClose = x_close;
  g_io.xRead = x_read;
  g_io.xWrite = x_write;
  g_io.xTruncate = x_truncate;
  g_io.xSync = x_sync;
  g_io.xFileSize = x_size;
  g_io.xLock = x_lock;
  g_io.xUnlock = x_unlock;
  g_io.xCheckReservedLock = x_reserved;
  g_io.xFileControl = x_control;
  g_io.xSectorSize = x_sector;
  g_io.xDeviceCharacteristics = x_device;
  g_io.xShmMap = x_shm_map;
  g_io.xShmLock = x_shm_lock;
  g_io.xShmBarrier = x_shm_barrier;
  g_io.xShmUnmap = x_shm_unmap;
  g_io.xFetch = x_fetch;
  g_io.xUnfetch = x_unfetch;
  // The 1 makes this the default VFS, so connections that name no VFS go through it.
  sqlite3_vfs_register(&g_vfs, 1);
}

// Every test of the store binary runs over the wrapper.
const bool g_installed = (install(), true);

}  // namespace

Faults& faults() {
  (void)g_installed;
  // Callers get the live object, so a switch set here affects the next matching call, even on
  // files already open.
  return g_faults;
}

}  // namespace testvfs
