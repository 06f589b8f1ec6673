// The online board on the game's client of the service: the client's events
// in the board's words, our seat's taps as the client's requests, and a
// behaviour that takes the session's match over when the match scene starts
// and keeps the seat's clock, the line's state and a redraw after a
// disagreement going between the two every frame.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "match/online_feed.h"
#include "online/online_client.h"

class online_board;

namespace match {

FeedEvent feed_of(const online::Event& e);

// The start of the client's match: seats, our seat, the state `started`
// gave. False (with why) when the client holds no started match.
bool start_of(const online::OnlineClient& c, OnlineStart* out, std::string* why);

class ClientLink : public SeatLink {
 public:
  explicit ClientLink(online::OnlineClient& c) : c_(c) {}
  bool send_roll() override { return c_.roll(); }
  bool send_move(int piece) override { return c_.move(piece); }
  void send_leave() override { c_.leave(); }
  bool busy() const override { return c_.action_in_flight(); }

 private:
  online::OnlineClient& c_;
};

}  // namespace match

// On the online board's object: ties it to Online_session's client.
class online_match_link : public eng::Behaviour {
 public:
  online_board* board = nullptr;
  ~online_match_link() override;
  void start() override;
  void update() override;

 private:
  online::OnlineClient* client_ = nullptr;
  std::unique_ptr<match::ClientLink> link_;
  bool dice_checked_ = false, rating_asked_ = false;
  int rating_before_ = -1;
  uint64_t rating_req_ = 0, match_req_ = 0;
  // The whole match from the service, and the board redrawn from it.
  void fetch_match();
  std::string identity() const;
  // The device's online rating now, from the service.
  void ask_rating(std::function<void(int)> then);
  // The awaited action as last seen, to know when a new clock starts.
  int64_t deadline_ = 0;
  double full_s_ = 0;
  void unhook();
};
