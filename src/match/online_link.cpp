/*
 * Feeds the online board from the session's client: each client event is flattened into a
 * FeedEvent, and start_of works out the seats, state and sequence number the board begins with.
 * When the scene starts, the behaviour begins the board, replays the events the client already
 * holds, then installs handlers for those still to come. Each frame it passes on the turn clock
 * and, once the match is over, the dice check and the rating change. The client belongs to the
 * session and can outlive the board, so the handlers have to be taken off again before this object
 * goes.
 */
#include "match/online_link.h"

#include <type_traits>

#include <nlohmann/json.hpp>

#include "match/online_board.h"
#include "net/http.h"
#include "online/dice_check.h"
#include "online/online_session.h"
#include "online/private_services.h"
#include "rules/text.h"
#include "shell/game_manager.h"

namespace match {

// The body is a variant, so the branch is picked at compile time for each event type, and fields
// that a type does not set keep FeedEvent's defaults. Readers have to look at type first, since
// one field can carry different things.
FeedEvent feed_of(const online::Event& e) {
  FeedEvent f;
  f.seq = e.seq;
  f.at = e.at;
  f.type = online::type_name(e.body);
  std::visit(
      [&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, online::Rolled>) {
          f.seat = b.seat;
          f.value = b.value;
          f.by = b.by;
        } else if constexpr (std::is_same_v<T, online::Moved>) {
          f.seat = b.seat;
          f.piece = b.piece;
          f.from = b.from;
          f.to = b.to;
          // A move counts as chosen exactly when by is not empty.
          f.chosen = !b.by.empty();
          f.by = b.by;
        } else if constexpr (std::is_same_v<T, online::Captured>) {
          f.seat = b.seat;
          for (const online::Victim& v : b.victims)
            f.victims.push_back({static_cast<uint8_t>(v.seat), static_cast<uint8_t>(v.piece), static_cast<uint8_t>(v.from)});
        } else if constexpr (std::is_same_v<T, online::PieceHome>) {
          f.seat = b.seat;
          f.piece = b.piece;
        } else if constexpr (std::is_same_v<T, online::SeatFinished>) {
          f.seat = b.seat;
          // The finishing place travels in value, the field a Rolled event uses for the die.
          f.value = b.place;
        } else if constexpr (std::is_same_v<T, online::ExtraRoll>) {
          f.seat = b.seat;
          f.why = b.why;
        } else if constexpr (std::is_same_v<T, online::Over>) {
          f.reason = b.reason;
          f.order = b.order;
          f.state = b.state;
        } else if constexpr (std::is_same_v<T, online::Started>) {
          f.state = b.state;
        } else if constexpr (requires { b.seat; }) {
          // Catches the remaining event types that have a seat; a type without one passes on just
          // its seq, time and type name.
          f.seat = b.seat;
        }
      },
      e.body);
  return f;
}

// On failure out is left untouched and why is filled; on success why keeps what the caller put
// there.
bool start_of(const online::OnlineClient& c, OnlineStart* out, std::string* why) {
  const online::Event* started = nullptr;
  // There is no break, so with several started events the last one wins.
  for (const online::Event& e : c.events())
    if (e.as<online::Started>()) started = &e;
  std::string text = started ? started->as<online::Started>()->state : c.start_state();
  // The view's state is the last resort, after the started event and the client's own start state.
  if (text.empty() && c.view()) text = c.view()->state;
  rules::FromText t = rules::from_text(text);
  if (!t.ok) {
    *why = std::string("no started match to show: ") + (t.error ? t.error : "no state");
    return false;
  }
  out->match = c.match();
  out->my_seat = c.seat();
  out->seats.clear();
  for (const online::Player& p : c.players())
    if (p.seat >= 0) {
      // Players may come in any order, so the list grows to fit the seat: seat 2 arriving first
      // makes three entries, and seats 0 and 1 are filled in when their players turn up.
      if (static_cast<size_t>(p.seat) >= out->seats.size()) out->seats.resize(static_cast<size_t>(p.seat) + 1);
      out->seats[static_cast<size_t>(p.seat)] = {p.name, p.computer};
    }
  // The state decides how many seats there are: seats without a player get an empty entry, and
  // extra ones are dropped.
  out->seats.resize(t.state.seat_count);
  out->state = t.state;
  // After a rejoin the view's state is the match now, not at its start.
  out->seq = started ? started->seq : c.view() ? c.view()->last : 0;
  return true;
}

}  // namespace match

online_match_link::~online_match_link() {
  // The handlers come off first, and then the open requests are cancelled, because their callbacks
  // capture this object.
  unhook();
  if (rating_req_) engine().http().cancel(rating_req_);
  if (match_req_) engine().http().cancel(match_req_);
}

// The rating request sends this JSON as it is; fetch_match parses it again to add the match id.
std::string online_match_link::identity() const {
  return nlohmann::json{{"unique", Game_Manager::unique_no}, {"token", Private_services::token(engine().store())}}
      .dump();
}

void online_match_link::fetch_match() {
  // A nonzero match_req_ means a fetch is under way, so repeated out-of-step reports lead to one
  // request at a time.
  if (match_req_ || !board) return;
  nlohmann::json body = nlohmann::json::parse(identity());
  body["match"] = board->match_id();
  match_req_ = engine().http().post(
      engine().settings().online_url + "/match", body.dump(), "application/json",
      [this](const eng::HttpResponse& r) {
        // Cleared before anything can fail, so that a later disagreement can fetch again.
        match_req_ = 0;
        online::MatchView v;
        const std::string why = r.ok ? online::parse_match_view(r.body, &v) : r.error;
        rules::FromText t = rules::from_text(v.state);
        // Both the view and the state inside it must parse. If either fails the board stays as it
        // is and the reason is logged.
        if (!why.empty() || !t.ok) {
          engine().log("online match not fetched again: " + (why.empty() ? std::string("no state") : why));
          return;
        }
        board->resync(t.state, v.last);
      },
      10);
}

// then runs only when the answer holds an integer rating; any failure is logged and the caller
// hears nothing.
void online_match_link::ask_rating(std::function<void(int)> then) {
  rating_req_ = engine().http().post(
      engine().settings().online_url + "/rating", identity(), "application/json",
      [this, then](const eng::HttpResponse& r) {
        rating_req_ = 0;
        // With exceptions turned off, malformed JSON gives a discarded value, which the is_object
        // test below turns away.
        const nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
        if (!r.ok || r.status != 200 || !j.is_object() || !j.contains("rating") || !j["rating"].is_number_integer()) {
          engine().log("online rating not read: " + (r.ok ? std::to_string(r.status) : r.error));
          return;
        }
        then(j["rating"].get<int>());
      },
      10);
}

// client_ is compared with the session's current client before it is followed, so a client that
// has been replaced or has gone with its session is not touched.
void online_match_link::unhook() {
  // The client outlives the scene; its handlers must not reach the board after it.
  if (client_ && Online_session::instance.get() && Online_session::instance->client() == client_) {
    client_->on_event = nullptr;
    client_->on_link = nullptr;
  }
  client_ = nullptr;
}

void online_match_link::start() {
  // A board that already has a match id has been begun, and is left alone.
  if (!board || !board->match_id().empty()) return;
  Online_session* s = Online_session::instance.get();
  match::OnlineStart st;
  // This text is logged when there is no session or client; start_of replaces it when it fails
  // itself.
  std::string why = "no online match to show";
  if (!s || !s->client() || !match::start_of(*s->client(), &st, &why)) {
    // Nothing to play here (the scene named on its own, say): back to the menu.
    engine().log(why);
    engine().load_scene("Main_menu");
    return;
  }
  online::OnlineClient& c = *s->client();
  client_ = &c;
  // The link is owned here and the board gets a plain pointer to it.
  link_ = std::make_unique<match::ClientLink>(c);
  board->link = link_.get();
  // The board must have its starting state before events are fed to it. The backlog goes in before
  // the handlers are set, so older events come ahead of new ones.
  board->begin(st);
  for (const online::Event& e : c.events()) board->feed(match::feed_of(e));
  online_board* b = board;
  c.on_event = [b](const online::Event& e) { b->feed(match::feed_of(e)); };
  c.on_link = [b](online::OnlineClient::Link l) {
    if (l == online::OnlineClient::Link::Lost)
      b->connection_lost();
    else
      b->connection_back();
  };
  board->on_out_of_step = [this] { fetch_match(); };
  // The handler reports changes from now on, so a line that is already lost has to be told to the
  // board here.
  if (c.link() == online::OnlineClient::Link::Lost) board->connection_lost();
  ask_rating([this](int r) { rating_before_ = r; });
}

void online_match_link::update() {
  if (!client_ || !board) return;
  if (board->over()) {
    // The flag is set before the check, so the whole event list is gone through once and not on
    // every frame after the end.
    if (!dice_checked_) {
      dice_checked_ = true;
      const online::DiceCheck d = online::check_dice(client_->events());
      using R = online::DiceCheck::Result;
      if (d.result == R::Verified) {
        board->set_dice_check(online_board::Dice::Verified);
      } else if (d.result == R::Mismatch) {
        if (!d.why.empty()) engine().log("online dice check: " + d.why);
        board->set_dice_check(online_board::Dice::Differs, d.bad_roll);
      } else {
        board->set_dice_check(online_board::Dice::Unknown);
      }
    }
    // The service credits the rating as the match ends: asked again, it has moved.
    if (!rating_asked_ && rating_before_ >= 0 && !rating_req_) {
      // This waits until the first rating has arrived and no request is open. If the first request
      // failed, rating_before_ is still -1 and no change is shown. The flag goes up before asking,
      // so a failed second request is not repeated.
      rating_asked_ = true;
      ask_rating([this](int r) { board->set_rating(rating_before_, r); });
    }
  }
  const std::optional<online::Next>& n = client_->next();
  if (!n) {
    board->set_clock(-1, 0, 1);
    return;
  }
  const double left = client_->seconds_left();
  if (n->deadline != deadline_) {
    // A new clock: its length is what is left when it is first seen.
    deadline_ = n->deadline;
    // The full length is what the clock is measured against: first seen with 20 s left, it later
    // reports 5 of 20. The floor of 0.5 keeps the length above zero when a deadline is first seen
    // at or past its end.
    full_s_ = std::max(left, 0.5);
  }
  board->set_clock(n->seat, left, full_s_);
}
