// Runs inside the game's module, before main: mounts the browser's storage
// (IndexedDB through IDBFS) at /ludo and loads it, and copies it back after
// every write of the store (web_store.cpp calls Module.ludoSyncStorage).
Module['preRun'] = [].concat(Module['preRun'] || []);
Module['preRun'].push(function () {
  FS.mkdir('/ludo');
  FS.mount(IDBFS, {}, '/ludo');
  addRunDependency('ludo-storage');
  FS.syncfs(true, function (err) {
    // Without IndexedDB (some private windows) the game runs on memory.
    if (err) console.error('ludo: the saved data could not be loaded: ' + err);
    removeRunDependency('ludo-storage');
  });
});

(function () {
  var running = false, again = false;
  // One copy at a time; writes that come in meanwhile get one more after it.
  Module['ludoSyncStorage'] = function () {
    if (running) {
      again = true;
      return;
    }
    running = true;
    FS.syncfs(false, function (err) {
      running = false;
      if (err) console.error('ludo: the saved data could not be written to the browser storage: ' + err);
      Module['ludoSyncs'] = (Module['ludoSyncs'] || 0) + 1;
      if (again) {
        again = false;
        Module['ludoSyncStorage']();
      }
    });
  };
  // True when every write so far is in IndexedDB.
  Module['ludoStorageIdle'] = function () { return !running && !again; };
})();

// The page writes fonts it fetched later on (ludo_load.js).
Module['ludoWriteFile'] = function (path, bytes) { FS.writeFile(path, bytes); };
