// Interfaces the game uses to reach the outside world. Game code sees only
// these; the SDL, SQLite and audio implementations live under platform/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

// Persistent key-value store. A missing integer reads 0, a missing string
// reads empty. Every write is durable when the call returns.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual int get_int(const std::string& key) = 0;
  virtual std::string get_string(const std::string& key) = 0;
  virtual void set_int(const std::string& key, int value) = 0;
  virtual void set_string(const std::string& key, const std::string& value) = 0;
  virtual bool has_key(const std::string& key) = 0;
};

// A store kept in memory only, for tests and as the fallback when the data
// folder cannot be written.
class MemoryStore : public KeyValueStore {
 public:
  int get_int(const std::string& key) override;
  std::string get_string(const std::string& key) override;
  void set_int(const std::string& key, int value) override;
  void set_string(const std::string& key, const std::string& value) override;
  bool has_key(const std::string& key) override;

 private:
  struct Entry {
    bool is_int = false;
    int i = 0;
    std::string s;
  };
  std::vector<std::pair<std::string, Entry>> entries_;
  Entry* find(const std::string& key);
};

// Mono 16-bit PCM at 44100 Hz.
struct SoundData {
  std::vector<int16_t> samples;
  // For backends that play nothing: the length of a sound, without its samples.
  size_t silent_frames = 0;
  static constexpr int kRate = 44100;
};

// One channel per sound player: playing a slot again restarts it, different
// slots overlap, a muted slot keeps playing silently.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual bool available() const = 0;
  virtual void load(int slot, const SoundData& data) = 0;
  virtual void play(int slot, bool loop) = 0;
  virtual void stop(int slot) = 0;
  virtual void set_muted(int slot, bool muted) = 0;
  virtual bool is_playing(int slot) const = 0;
  virtual bool is_muted(int slot) const = 0;
};

// Keeps play / stop / mute state with no sound card. A looping slot plays
// until stopped; a one-shot slot plays for its length in virtual time.
class SilentAudio : public AudioBackend {
 public:
  bool available() const override { return false; }
  void load(int slot, const SoundData& data) override;
  void play(int slot, bool loop) override;
  void stop(int slot) override;
  void set_muted(int slot, bool muted) override;
  bool is_playing(int slot) const override;
  bool is_muted(int slot) const override;

 private:
  struct Slot {
    double length = 0;
    double started = -1;
    bool loop = false;
    bool playing = false;
    bool muted = false;
  };
  std::vector<Slot> slots_;
  Slot& at(int slot);
};

// What the device can tell and do. The base class is the fake the tests
// use: it answers from its fields and records what it was asked to do.
class Device {
 public:
  virtual ~Device() = default;
  virtual int version_code() { return 1; }
  virtual std::string unique_id() { return "test-device"; }
  virtual void keep_screen_on(bool on) { screen_on = on; }

  // How the network is reachable, as the phone's connectivity service says.
  enum class Reach { None, Carrier, Lan, Other };
  virtual Reach reachability() { return reach; }

  // Hands a link to the system's URL handler; false if nothing took it.
  virtual bool open_url(const std::string& url) {
    opened_urls.push_back(url);
    return true;
  }
  virtual void set_clipboard(const std::string& text) { clipboard = text; }
  // The app's persistent data folder, with no trailing slash; empty when
  // there is none.
  virtual std::string data_dir() { return folder; }

  bool screen_on = false;
  Reach reach = Reach::Lan;
  std::vector<std::string> opened_urls;
  std::string clipboard;
  std::string folder;
};

}  // namespace eng
