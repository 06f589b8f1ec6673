// JavaScript the game links in. SDL's own JavaScript calls
// autoResumeAudioContext and dynCall, which emscripten's SDL port would pull
// in; our SDL is built from its source, so they are asked for here.
mergeInto(LibraryManager.library, {
  ludo_web_keep__deps: ['$autoResumeAudioContext', '$dynCall'],
  ludo_web_keep: function () {}
});
