// The online lobby: quick match for two or four, a private room made or
// joined by its code, and the waiting room (who has joined, the seats, a
// room's code with Share, Start for its creator, and the way out). When the
// match starts it hands the session to the match scene.
#pragma once

#include <array>
#include <string>

#include "engine/engine.h"
#include "online/online_client.h"

class Online_lobby : public eng::Behaviour {
 public:
  static eng::Ref<Online_lobby> instance;
  static constexpr const char* kScene = "online_lobby";

  enum class View { Choose, Waiting };

  // Set in the scene.
  eng::Object* choose_view = nullptr;  // the four ways in
  eng::Object* wait_view = nullptr;    // the waiting room
  eng::Object* code_input = nullptr;   // six of the code's letters and digits
  eng::Object* join_btn = nullptr;
  eng::Object* message = nullptr;      // what the service said about the last try
  eng::Object* wait_title = nullptr;
  eng::Object* code_box = nullptr;     // a room's code and Share
  eng::Object* code_text = nullptr;
  eng::Object* seats_group = nullptr;  // the count and the names, moved up when no code shows
  eng::Object* count_text = nullptr;   // "2/4"
  std::array<eng::Object*, 4> slot_names{};
  std::array<eng::Object*, 4> slot_marks{};
  eng::Object* status_text = nullptr;  // searching, connection lost, started
  eng::Object* spinner = nullptr;      // turns while a quick match fills
  eng::Object* start_btn = nullptr;
  eng::Object* leave_btn = nullptr;

  View view = View::Choose;

  void awake() override;
  void start() override;
  void update() override;

  void on_quick(int seats);
  void on_create();
  void on_join();
  void on_start();
  void on_leave();  // out of the waiting room, on the service too
  void on_share();
  void on_home();
  void on_back();   // the back key: the waiting room first, then home

  // A room code as the field takes it: letters (any case) and digits, at
  // most six; the service's codes avoid 0/O and 1/I and say which is wrong.
  static std::string clean_code(const std::string& typed);

  static constexpr size_t kCodeLetters = 6;
  static constexpr const char* kShareMessage = "Play Ludo with me! Join my room: ";
  static constexpr const char* kLostText = "Connection lost. Reconnecting...";
  static constexpr float kSeatsRise = 270;  // canvas units the seats move up without a code
  static constexpr const char* kStartedText = "The match has started.";

 private:
  online::OnlineClient* client();
  void listen();
  void show(View v);
  void say(const std::string& text, bool error);
  void hand_over();
  bool entering_ = false;  // a request to find a match is out
  bool room_wanted_ = false;
};
