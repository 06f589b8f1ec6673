// The game's client of its web service: small JSON objects posted to six
// endpoints, answers turned into shared game state, the stored vs-computer
// score and a few main-menu reactions. One object lives for the process;
// every client object also asks for the app settings when its scene starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"

class Private_services : public eng::Behaviour {
 public:
  // The shared client: the first object created, kept across loads.
  static eng::Ref<Private_services> instance;

  // Endpoints; default from the engine's settings, a scene may override them
  // before the object starts.
  std::string _add_user_link;
  std::string _leaderboard_link;
  std::string _vscomputer_link;
  std::string _vsmulti_link;
  std::string _ads_settings;
  std::string _vs_comp_get_set;

  ~Private_services() override;

  void awake() override;  // settings defaults, registration
  void start() override;  // the start-of-scene app-settings request

  void ads_settings();
  void ads_settings_for_play();
  void get_computer();
  void set_computer(int a);
  void update_comp(int score);
  void update_mul(int score);
  void add_user_only();
  void add_user();
  void get_leader();

  // Registers the device again (its token was refused) and tells whether
  // the service took it; the token it answered is kept.
  void reregister(std::function<void(bool ok)> done);
  // The token the service answered this device's registration with, or
  // empty (none, or one issued to another device id).
  static std::string token(eng::KeyValueStore& st);

  // Requests started by this object whose answers have not been handled yet.
  size_t pending_requests() const;

  static constexpr const char* kContentType = "application/x-www-form-urlencoded";

 private:
  void ads_set();
  void ads_set_for_play();
  void get_comp_score();
  void set_comp_score(int a);
  void update_comp_score(int score);
  void update_mul_score(int score);
  void add_player_only();
  void add_player();
  void get_leaderboard();

  // A score sent with the device's token; a refused token registers the
  // device again once and sends the score once more.
  void post_score(const std::string& url, int score);

  // Posts `body` and runs `handler` once with the outcome, unless this object
  // is gone by then.
  void post(const std::string& url, const std::string& body, std::function<void(const eng::HttpResponse&)> handler);
  // Registrations go one at a time: the service refuses a second one sent
  // without the token the first is about to answer, so a later one waits
  // and is sent with it. The answered token is kept before `handler` runs.
  void post_registration(std::function<void(const eng::HttpResponse&)> handler);
  void next_registration();

  std::vector<uint64_t> pending_;
  eng::HttpClient* registering_on_ = nullptr;  // the client the one in flight went out on
  std::vector<std::function<void(const eng::HttpResponse&)>> queued_registrations_;
  eng::HttpClient* http_ = nullptr;  // the client that issued pending_
};
