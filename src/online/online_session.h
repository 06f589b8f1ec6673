// The game's one online session: the service client, kept across scene
// loads, ticked every frame, and handed from the lobby to the match scene.
// The match scene takes client(), our seat and the players from here.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"
#include "online/online_client.h"

class Online_session : public eng::Behaviour {
 public:
  static eng::Ref<Online_session> instance;

  // The scene an online match is played in; until one is registered the
  // lobby shows that the match started and stays.
  static constexpr const char* kMatchScene = "online_match";

  // The live session, made (on an object kept across loads) when there is none.
  static Online_session& ensure(eng::Engine& e);

  void awake() override;
  void update() override;

  // A fresh client for the service the settings name; the one before is
  // dropped with whatever it had in flight.
  online::OnlineClient& fresh_client();
  online::OnlineClient* client() { return client_.get(); }
  bool has_client() const { return client_ != nullptr; }
  void drop_client() { client_.reset(); }

  // The hand-over, filled when the `started` event arrives.
  int my_seat() const { return client_ ? client_->seat() : -1; }
  const std::vector<online::Player>* players() const { return client_ ? &client_->players() : nullptr; }

  // The link that opens the browser game in a room: `<site>/?room=CODE`.
  static std::string room_link(eng::Engine& e, const std::string& code);
  // A room code given at start (`--room CODE`, `?room=CODE`), joined once
  // the name check and the registration are through; empty when none.
  static std::string pending_room;

 private:
  std::unique_ptr<online::OnlineClient> client_;
};
