// The client of the online-match service, on the main thread over the
// engine's HTTP client. It finds a match (quick or a room), keeps one long
// wait in flight while in a lobby or a match, sends the seat's actions, and
// hands every event on in order, exactly once. A failed wait is retried with
// backoff; the link is reported lost and back so the screen can say so.
//
// The owner calls tick() once a frame (Online_session does for the game).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/online_events.h"

namespace eng {
class HttpClient;
}

namespace online {

// Who the client speaks for, and how to mend a refused token: `reregister`
// registers the device again and calls back with whether it worked (the
// token is then read again).
struct Identity {
  std::function<std::string()> unique, token, name;
  std::function<void(std::function<void(bool ok)>)> reregister;
};

// What the service's players look like to the screen: a lobby slot before
// the start, a seat after it.
struct Player {
  int seat = -1, slot = -1;
  std::string name, colour;
  bool computer = false, away = false, left = false;
  std::string seed;  // the client seed it joined with
};

struct ClientOptions {
  std::string base;  // the online endpoints' root, "http://host:port/online"
  double wait_timeout_s = 35;    // a held wait lasts about 25 s on the service
  double action_timeout_s = 10;  // every other request
  double backoff_first_s = 0.5, backoff_max_s = 8;
  // Seconds on a steady clock (tests may drive their own).
  std::function<double()> clock;
  // 32 hex digits of fresh randomness (seeds and nonces); default: random_hex(16).
  std::function<std::string()> fresh;
};

class OnlineClient {
 public:
  enum class Stage { Idle, Finding, Lobby, Playing, Done };
  enum class Link { Up, Lost };

  OnlineClient(eng::HttpClient& http, Identity id, ClientOptions options);
  ~OnlineClient();  // drops whatever is in flight; no handler runs after
  OnlineClient(const OnlineClient&) = delete;
  OnlineClient& operator=(const OnlineClient&) = delete;

  // ---- what the screen listens to (set any; each runs on the main thread)
  std::function<void(const Event&)> on_event;     // every event once, in order
  std::function<void(Link)> on_link;              // lost after a failed wait, up once one is answered
  std::function<void(const Refusal&)> on_refused; // a refusal the screen should show (a wrong code, ...)
  std::function<void()> on_entered;               // quick/create/join taken: match(), slot() are known
  std::function<void()> on_left;                  // leave() done (a `closed` lobby comes as an event)
  std::function<void(const std::string&)> on_bad_answer;  // an answer that could not be read

  // ---- finding a match (each false when the client is already busy)
  bool quick(int seats);                 // 2 or 4
  bool create_room();
  bool join_room(const std::string& code);  // as typed: the service takes either case
  bool start_room();                     // the creator, with two or more joined
  bool leave();                          // out of the queue, the room or the match
  // Takes up a match this device holds a seat in (after a restart): reads the
  // whole match, then waits from its last event.
  bool rejoin(const std::string& match_id);

  // ---- the seat's actions: false (and nothing sent) unless it is this
  // seat's turn for that action and no action is in flight
  bool roll();
  bool move(int piece);
  bool back();  // the seat marked away is the player's again

  // Moves timers on; call once a frame.
  void tick();

  // ---- what is known
  Stage stage() const { return stage_; }
  Link link() const { return link_; }
  const std::string& match() const { return match_; }
  const std::string& code() const { return code_; }  // a room's
  std::string kind() const { return kind_; }          // "quick" or "room"
  int capacity() const { return capacity_; }          // seats of the match
  int slot() const { return slot_; }
  int seat() const { return seat_; }                  // ours, -1 before the start
  bool is_creator() const { return slot_ == 0 && kind_ == "room"; }
  // In a lobby: the filled slots in slot order; once started: every seat.
  const std::vector<Player>& players() const { return players_; }
  int64_t last_seq() const { return last_; }
  const std::vector<Event>& events() const { return events_; }  // all so far
  const std::optional<Next>& next() const { return next_; }
  bool my_turn() const { return next_ && next_->seat == seat_ && seat_ >= 0; }
  bool action_in_flight() const { return action_id_ != 0; }
  // The next action's deadline on this device's clock (ms since 1970),
  // from the offset between the events' times and their arrival.
  int64_t local_deadline_ms() const;
  double seconds_left() const;  // to that deadline, never below 0
  const std::string& commitment() const { return commitment_; }
  const std::string& seeds_digest() const { return seeds_digest_; }
  const std::string& revealed_seed() const { return revealed_seed_; }
  const std::string& start_state() const { return start_state_; }  // the rules' text at the start
  const MatchView* view() const { return view_ ? &*view_ : nullptr; }  // after rejoin()
  int failures() const { return failures_; }  // requests failed in a row

 private:
  enum class Kind { Wait, Action, Other };
  using Ok = std::function<void(const std::string& body)>;
  using Refused = std::function<void(const Refusal&)>;
  using Failed = std::function<void(const std::string& why)>;
  struct Call;
  void send(const std::string& path, std::shared_ptr<Call> call);
  uint64_t post(const std::string& path, const std::string& fields_json, Kind kind, Ok ok, Refused no, Failed fail);
  void enter(const std::string& path, const std::string& fields_json);
  void entered(const std::string& body);
  void take(const Answer& a);
  // A start, roll or move answered: its events taken, or the answer reported unreadable.
  void action_answered(const std::string& body);
  void apply(const Event& e);
  void start_wait();
  void wait_failed(const std::string& why);
  void set_link(Link l);
  bool act(const std::string& path, const std::string& fields_json, Next::Action want);
  void reset_match();
  double now() const;

  eng::HttpClient& http_;
  Identity id_;
  ClientOptions opt_;
  Stage stage_ = Stage::Idle;
  Link link_ = Link::Up;
  std::string match_, code_, kind_;
  int capacity_ = 0, slot_ = -1, seat_ = -1;
  std::vector<Player> players_;
  std::vector<Event> events_;
  int64_t last_ = 0;
  std::optional<Next> next_;
  std::optional<int64_t> offset_ms_;  // this device's clock minus the server's
  std::string commitment_, seeds_digest_, revealed_seed_, start_state_;
  std::optional<MatchView> view_;
  uint64_t wait_id_ = 0, action_id_ = 0;
  bool waiting_ = false;       // a wait is wanted (in a lobby or a match)
  bool leave_on_entry_ = false;  // leave() came before the entry's answer
  double retry_at_ = -1;       // when the next wait goes out after a failure
  double backoff_s_ = 0;
  int failures_ = 0;
  uint64_t jitter_ = 0;
  std::vector<uint64_t> in_flight_;
  std::shared_ptr<bool> alive_;
};

// `bytes` random bytes from the system's secure source, as lower-case hex.
std::string random_hex(size_t bytes);

}  // namespace online
