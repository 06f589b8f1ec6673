/*
 * Checks which backend calls the sound manager makes, and in what order, without needing a sound
 * device. The fixture installs a recording backend in an engine and then adds the manager, whose
 * loads are the first calls recorded. Tests clear the record, trigger an operation and compare the
 * calls that follow with the expected text. Play and mute state comes from a silent backend
 * underneath, and time passes only when a test steps or runs the engine, so delays can be measured
 * exactly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "shell/audio_manager.h"

namespace {

// Records every call and keeps real play state underneath, on the engine's
// virtual clock.
class RecordingAudio : public eng::AudioBackend {
 public:
  // One entry a call, as verb and slot, with " loop" added for looped play. Tests compare these
  // strings, so the wording has to match Sound::call().
  std::vector<std::string> calls;
  bool available() const override { return false; }
  void load(int slot, const eng::SoundData& d) override {
    calls.push_back("load " + std::to_string(slot));
    inner_.load(slot, d);
  }
  void play(int slot, bool loop) override {
    calls.push_back("play " + std::to_string(slot) + (loop ? " loop" : ""));
    inner_.play(slot, loop);
  }
  void stop(int slot) override {
    calls.push_back("stop " + std::to_string(slot));
    inner_.stop(slot);
  }
  void set_muted(int slot, bool m) override {
    calls.push_back((m ? "mute " : "unmute ") + std::to_string(slot));
    inner_.set_muted(slot, m);
  }
  bool is_playing(int slot) const override { return inner_.is_playing(slot); }
  bool is_muted(int slot) const override { return inner_.is_muted(slot); }

 private:
  eng::SilentAudio inner_;
};

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = std::make_unique<RecordingAudio>();
    // The engine takes ownership of the backend, so the plain pointer is kept first, for reading
    // the record later. The backend must be set before the manager is added, because adding it
    // loads the sounds at once.
    rec = r.get();
    e.set_audio(std::move(r));
    am = e.create("audio")->add<audio_manager>();
  }
  std::string call(const char* verb, const SoundPlayer& p) { return std::string(verb) + " " + std::to_string(p.slot()); }

  eng::Engine e;
  RecordingAudio* rec = nullptr;
  audio_manager* am = nullptr;
};

TEST_F(Sound, FirstCopyRegistersLoadsEverySoundAndSurvivesLoads) {
  eng::register_scene("sound_empty", [](eng::Engine&) {});
  ASSERT_EQ(audio_manager::instance.get(), am);
  std::vector<std::string> loads;
  for (int s = 0; s < audio_manager::kSlotCount; ++s) loads.push_back("load " + std::to_string(s));
  // Compared as a whole list, so each slot must be loaded once, in ascending order, with no other
  // call between.
  EXPECT_EQ(rec->calls, loads);

  // A later copy is not registered, loads nothing and goes with its scene.
  rec->calls.clear();
  audio_manager* copy = e.create("audio2")->add<audio_manager>();
  EXPECT_EQ(audio_manager::instance.get(), am);
  EXPECT_TRUE(rec->calls.empty());
  // The scene change removes the later copy's object, while the registered manager has to live
  // through it.
  e.load_scene_now("sound_empty");
  EXPECT_EQ(audio_manager::instance.get(), am);
  EXPECT_EQ(e.find("audio2"), nullptr);
  (void)copy;

  // Once the registered object is gone, the next one takes the slot.
  e.destroy(am->object());
  // The registration is checked only after a step has followed the destroy call.
  e.step(1.0 / 60);
  EXPECT_FALSE(audio_manager::instance);
  audio_manager* next = e.create("audio3")->add<audio_manager>();
  EXPECT_EQ(audio_manager::instance.get(), next);
}

TEST_F(Sound, EachOperationDrivesItsOwnSound) {
  struct Case {
    const char* op;
    // A pointer to member, so the table can name a player before there is a manager; am->*c.player
    // picks it out below.
    SoundPlayer audio_manager::*player;
    const char* verb;
  };
  const Case cases[] = {
      {"clickPlay", &audio_manager::click, "play"},     {"jump_sound", &audio_manager::jump, "play"},
      {"start_gameplay", &audio_manager::start_game, "play"}, {"winPlay", &audio_manager::win, "play"},
      {"playDie", &audio_manager::die, "play"},         {"stopdie", &audio_manager::die, "stop"},
      {"playdice", &audio_manager::dice, "play"},       {"musicPlay", &audio_manager::music, "play"},
      {"Musicstop", &audio_manager::music, "stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    rec->calls.clear();
    // Operations are called by name through the object, so this also fails if a name is not known
    // there.
    ASSERT_TRUE(am->object()->call(c.op));
    std::string want = call(c.verb, am->*c.player);
    // Music is the one sound here that is started as a loop.
    if (c.player == &audio_manager::music && std::string(c.verb) == "play") want += " loop";
    EXPECT_EQ(rec->calls, std::vector<std::string>{want});
  }
  // Eight players on eight slots.
  std::vector<int> slots;
  for (auto p : {&am->click, &am->music, &am->start_game, &am->dice, &am->jump, &am->safe, &am->win, &am->die})
    slots.push_back(p->slot());
  std::sort(slots.begin(), slots.end());
  // After sorting, the list equals 0 to 7 only if no two players share a slot.
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Sound, MuteAndUnmuteGoInTheirOrder) {
  rec->calls.clear();
  am->mute();
  std::vector<std::string> want;
  // Music is first to be muted but fourth to be unmuted, so the two lists cannot be shared.
  for (auto p : {&am->music, &am->jump, &am->safe, &am->click, &am->win, &am->die, &am->dice, &am->start_game})
    want.push_back(call("mute", *p));
  EXPECT_EQ(rec->calls, want);

  rec->calls.clear();
  am->unmute();
  want.clear();
  for (auto p : {&am->jump, &am->safe, &am->click, &am->music, &am->win, &am->die, &am->dice, &am->start_game})
    want.push_back(call("unmute", *p));
  EXPECT_EQ(rec->calls, want);
}

TEST_F(Sound, MutedMusicKeepsPlayingAndUnmuteDoesNotRestartIt) {
  am->musicPlay();
  am->mute();
  e.run_for(60);  // well past the loop's length
  EXPECT_TRUE(am->music.is_playing());
  EXPECT_TRUE(am->music.is_muted());
  // Drops the calls from starting the music, so that a "play" found below can only come from
  // unmute().
  rec->calls.clear();
  am->unmute();
  EXPECT_TRUE(am->music.is_playing());
  EXPECT_FALSE(am->music.is_muted());
  // rfind with position 0 looks at the start of the string alone, so it returns 0 just for entries
  // that begin with "play".
  for (const std::string& c : rec->calls) EXPECT_NE(c.rfind("play", 0), 0u) << c;

  // A click started while muted is heard once the unmute follows.
  am->mute();
  am->clickPlay();
  am->unmute();
  EXPECT_TRUE(am->click.is_playing());
  EXPECT_FALSE(am->click.is_muted());
}

TEST_F(Sound, SafeAfterAStepCutsTheStepAndWaitsAThirdOfASecond) {
  am->jump_sound();
  ASSERT_TRUE(am->jump.is_playing());
  rec->calls.clear();
  am->safe_sound_0_5();
  EXPECT_FALSE(am->jump.is_playing());
  // So far there is a stop and no play: the safe sound is still waiting.
  EXPECT_EQ(rec->calls, std::vector<std::string>{call("stop", am->jump)});
  e.run_for(0.30);
  EXPECT_FALSE(am->safe.is_playing());
  // Now 0.40 s in all, past the third of a second that 0.30 s had not reached.
  e.run_for(0.1);
  EXPECT_TRUE(am->safe.is_playing());
  EXPECT_EQ(rec->calls, (std::vector<std::string>{call("stop", am->jump), call("play", am->safe)}));

  // The immediate form stops the step and plays at once; it also replaces
  // a delayed start that is still waiting.
  am->safe_sound_0_5();
  // Removes the stop made by the delayed form, leaving the calls of the immediate one.
  rec->calls.clear();
  am->safe_sound();
  EXPECT_EQ(rec->calls, (std::vector<std::string>{call("stop", am->jump), call("play", am->safe)}));
  e.run_for(0.5);
  // Half a second outlasts the delay, so a waiting start that had not been replaced would show up
  // as a third call.
  EXPECT_EQ(rec->calls.size(), 2u);
}

}  // namespace
