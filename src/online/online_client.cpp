/*
 * Turns the player's wishes into HTTP posts and folds the answers into one local picture of the
 * match. Requests go through post() and send(), which add the identity, mend a refused token once
 * and route the outcome to one of three handlers. Entering a match starts the wait; its answer
 * runs through take() and apply() and starts the next wait, while a failure sets retry_at_ for
 * tick(). Waits and actions both bring events, and last_, the number of the newest one applied,
 * decides which are new. A weak copy of alive_ tells a handler that the client was destroyed
 * meanwhile.
 */
#include "online/online_client.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "net/http.h"
#include "online/lenient_json.h"

namespace online {

namespace {

constexpr const char* kContentType = "application/json";

// Wall time, to be compared with the times in events. Backoff uses steady_s() instead, so setting
// the system clock neither stretches nor skips a retry.
int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double steady_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Json fields(std::initializer_list<std::pair<const char*, Json>> kv) {
  Json j = Json::object();
  for (auto& [k, v] : kv) j[k] = v;
  return j;
}

// A refusal that only means the match moved on: the wait brings the news.
bool just_wait(const std::string& code) {
  return code == "stale" || code == "not_your_turn" || code == "wrong_action" || code == "illegal_move";
}

// Status and code must both match: a 403 with another code goes to the caller's handler and starts
// no registration.
bool token_trouble(const Refusal& r) {
  return (r.http == 401 || r.http == 403) && (r.code == "unregistered" || r.code == "bad_token");
}

// The service is there but cannot answer now: try again later.
bool busy(const Refusal& r) { return r.http == 429 || r.http == 503; }

}  // namespace

std::string random_hex(size_t bytes) {
  // getentropy is the kernel's source on the desktop and the browser's
  // crypto.getRandomValues under emscripten; the engine's random is the
  // game's and must not leak into what the service sees.
  std::string raw(bytes, '\0');
  // getentropy refuses more than 256 bytes in one call, so a longer request is filled in slices.
  for (size_t at = 0; at < bytes;) {
    size_t n = std::min<size_t>(256, bytes - at);
    if (::getentropy(raw.data() + at, n) != 0) {
      std::random_device rd;
      for (size_t i = 0; i < n; ++i) raw[at + i] = static_cast<char>(rd());
    }
    at += n;
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned: a signed one above 127 would shift to a negative index. 0xA7
  // gives "a7".
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// One request, shared by the HTTP callback and a possible second send after registering, so its
// fields and handlers outlive post().
struct OnlineClient::Call {
  std::string path;
  Json fields;
  Kind kind = Kind::Other;
  bool retried = false;  // registered again once already
  Ok ok;
  Refused no;
  Failed fail;
};

OnlineClient::OnlineClient(eng::HttpClient& http, Identity id, ClientOptions options)
    : http_(http), id_(std::move(id)), opt_(std::move(options)), alive_(std::make_shared<bool>(true)) {
  if (!opt_.clock) opt_.clock = steady_s;
  if (!opt_.fresh) opt_.fresh = [] { return random_hex(16); };
  while (!opt_.base.empty() && opt_.base.back() == '/') opt_.base.pop_back();
  jitter_ = std::random_device{}() | 1;
}

// alive_ dies with the members, so a callback that cannot be cancelled here, such as a pending
// registration, finds its weak pointer expired.
OnlineClient::~OnlineClient() {
  for (uint64_t id : in_flight_) http_.cancel(id);
}

double OnlineClient::now() const { return opt_.clock(); }

// The id returned is the one send() has just put at the end of in_flight_; callers keep it in
// wait_id_ or action_id_, where non-zero means that request is still open.
uint64_t OnlineClient::post(const std::string& path, const std::string& fields_json, Kind kind, Ok ok, Refused no,
                            Failed fail) {
  auto c = std::make_shared<Call>();
  c->path = path;
  c->fields = Json::parse(fields_json);
  c->kind = kind;
  c->ok = std::move(ok);
  c->no = std::move(no);
  c->fail = std::move(fail);
  send(path, c);
  return in_flight_.empty() ? 0 : in_flight_.back();
}

void OnlineClient::send(const std::string& path, std::shared_ptr<Call> c) {
  Json body = Json::object();
  // Read at every send and not stored in the Call, so the resend after a registration carries the
  // new token.
  body["unique"] = id_.unique ? id_.unique() : std::string();
  body["token"] = id_.token ? id_.token() : std::string();
  for (auto it = c->fields.begin(); it != c->fields.end(); ++it) body[it.key()] = it.value();
  // The service holds a wait open while nothing happens, so the shorter action limit would cut off
  // waits in a quiet match.
  const double timeout = c->kind == Kind::Wait ? opt_.wait_timeout_s : opt_.action_timeout_s;
  std::weak_ptr<bool> alive = alive_;
  // The callback needs the request's id, which exists only once http_.post returns; both sides
  // share this cell.
  auto id = std::make_shared<uint64_t>(0);
  *id = http_.post(
      opt_.base + path, write_ascii(body), kContentType,
      [this, alive, id, c](const eng::HttpResponse& r) {
        // Has to come before any member is touched, as `this` may be gone.
        if (alive.expired()) return;
        in_flight_.erase(std::remove(in_flight_.begin(), in_flight_.end(), *id), in_flight_.end());
        if (!r.ok) return c->fail(r.error.empty() ? "no answer" : r.error);
        // Any other status, 204 for instance, goes on to the refusal parser and ends in fail if
        // its body is no refusal.
        if (r.status == 200) return c->ok(r.body);
        Refusal no;
        if (!parse_refusal(r.body, &no).empty()) {
          // Not the service's own refusal (a proxy's error page, say): as if
          // nothing answered.
          return c->fail("HTTP " + std::to_string(r.status));
        }
        // parse_refusal() reads only the body, so the status is added here for token_trouble() and
        // busy().
        no.http = r.status;
        // One registration per call: `retried` is set first, so a refusal of the new token goes to
        // the caller instead of looping. If registering fails, the caller gets the first refusal.
        if (token_trouble(no) && !c->retried && id_.reregister) {
          c->retried = true;
          id_.reregister([this, alive, c, no](bool ok) {
            if (alive.expired()) return;
            if (ok) return send(c->path, c);
            c->no(no);
          });
          return;
        }
        c->no(no);
      },
      timeout);
  in_flight_.push_back(*id);
}

// ------------------------------------------------------------------ finding

void OnlineClient::reset_match() {
  // stage_, link_ and offset_ms_ are not reset: each caller sets the stage next, and the other two
  // concern the service rather than one match.
  for (uint64_t id : in_flight_) http_.cancel(id);
  in_flight_.clear();
  match_.clear();
  code_.clear();
  kind_.clear();
  capacity_ = 0;
  slot_ = seat_ = -1;
  players_.clear();
  events_.clear();
  last_ = 0;
  next_.reset();
  commitment_.clear();
  seeds_digest_.clear();
  revealed_seed_.clear();
  start_state_.clear();
  view_.reset();
  wait_id_ = action_id_ = 0;
  waiting_ = leave_on_entry_ = false;
  retry_at_ = -1;
  backoff_s_ = 0;
  failures_ = 0;
}

// The reset comes before the post because it cancels everything in flight, which would include the
// new request.
void OnlineClient::enter(const std::string& path, const std::string& fields_json) {
  reset_match();
  stage_ = Stage::Finding;
  post(
      path, fields_json, Kind::Other, [this](const std::string& body) { entered(body); },
      [this](const Refusal& no) {
        stage_ = Stage::Idle;
        if (on_refused) on_refused(no);
      },
      [this](const std::string& why) {
        stage_ = Stage::Idle;
        set_link(Link::Lost);
        // A lost line during entry is shaped as a refusal with http 0 and code "network", so the
        // screen learns of it through the same callback as a real one.
        if (on_refused) on_refused(Refusal{0, "network", why});
      });
}

void OnlineClient::entered(const std::string& body) {
  Answer a;
  std::string why = parse_answer(body, &a);
  if (!why.empty()) {
    stage_ = Stage::Idle;
    if (on_bad_answer) on_bad_answer(why);
    return;
  }
  set_link(Link::Up);
  // These are set before take(), which drops answers about any match but match_. The events in the
  // answer may then move the stage on or clear waiting_, and setting them afterwards would undo
  // that.
  match_ = a.match;
  stage_ = Stage::Lobby;
  waiting_ = true;
  std::weak_ptr<bool> alive = alive_;
  take(a);
  if (alive.expired()) return;
  // leave() came while there was no match id to send. Now match_ is set and the stage is no longer
  // Finding, so calling it again posts the request.
  if (leave_on_entry_) {
    leave_on_entry_ = false;
    leave();
    return;
  }
  if (on_entered) on_entered();
  if (alive.expired()) return;
  start_wait();
}

bool OnlineClient::quick(int seats) {
  if ((seats != 2 && seats != 4) || (stage_ != Stage::Idle && stage_ != Stage::Done)) return false;
  Json f = fields({{"seats", seats}, {"name", id_.name ? id_.name() : ""}, {"seed", opt_.fresh()}});
  enter("/quick", write_ascii(f));
  return true;
}

bool OnlineClient::create_room() {
  if (stage_ != Stage::Idle && stage_ != Stage::Done) return false;
  Json f = fields({{"name", id_.name ? id_.name() : ""}, {"seed", opt_.fresh()}});
  enter("/room/create", write_ascii(f));
  return true;
}

bool OnlineClient::join_room(const std::string& code) {
  if (stage_ != Stage::Idle && stage_ != Stage::Done) return false;
  Json f = fields({{"code", code}, {"name", id_.name ? id_.name() : ""}, {"seed", opt_.fresh()}});
  enter("/room/join", write_ascii(f));
  return true;
}

void OnlineClient::action_answered(const std::string& body) {
  // Cleared even if the answer proves unreadable; otherwise act() and start_room() would refuse
  // from then on.
  action_id_ = 0;
  Answer a;
  const std::string why = parse_answer(body, &a);
  if (!why.empty()) {
    if (on_bad_answer) on_bad_answer(why);
    return;
  }
  take(a);
}

bool OnlineClient::start_room() {
  if (stage_ != Stage::Lobby || !is_creator() || action_id_) return false;
  // The stage stays Lobby until a `started` event is applied, whether this answer or the wait
  // brings it first.
  action_id_ = post(
      "/room/start", write_ascii(fields({{"match", match_}})), Kind::Action,
      [this](const std::string& body) { action_answered(body); },
      [this](const Refusal& no) {
        action_id_ = 0;
        if (on_refused) on_refused(no);
      },
      [this](const std::string&) { action_id_ = 0; });
  return true;
}

bool OnlineClient::leave() {
  if (stage_ == Stage::Finding) {
    leave_on_entry_ = true;
    return true;
  }
  if (match_.empty() || stage_ == Stage::Idle) return false;
  const std::string m = match_;
  // Nothing of this match matters any more, whatever the answer.
  waiting_ = false;
  // The wait's own handler normally clears wait_id_; as the request is cancelled here, its traces
  // are removed by hand.
  if (wait_id_) http_.cancel(wait_id_);
  in_flight_.erase(std::remove(in_flight_.begin(), in_flight_.end(), wait_id_), in_flight_.end());
  wait_id_ = 0;
  retry_at_ = -1;
  // Everything is emptied before on_left runs, so its handler can start a new search at once.
  auto gone = [this] {
    reset_match();
    stage_ = Stage::Idle;
    if (on_left) on_left();
  };
  post(
      "/leave", write_ascii(fields({{"match", m}})), Kind::Other, [gone](const std::string&) { gone(); },
      [gone](const Refusal&) { gone(); },  // left, over, unknown: out either way
      [gone](const std::string&) { gone(); });
  return true;
}

// Takes the state from one snapshot instead of replaying events, so events() starts empty and the
// wait asks only for what follows last_. For a match already started, the seeds digest, start
// state and players' seeds stay empty, since only the `started` and `joined` events carry them.
bool OnlineClient::rejoin(const std::string& match_id) {
  if (stage_ != Stage::Idle && stage_ != Stage::Done) return false;
  reset_match();
  stage_ = Stage::Finding;
  post(
      "/match", write_ascii(fields({{"match", match_id}})), Kind::Other,
      [this](const std::string& body) {
        MatchView v;
        std::string why = parse_match_view(body, &v);
        if (!why.empty()) {
          stage_ = Stage::Idle;
          if (on_bad_answer) on_bad_answer(why);
          return;
        }
        set_link(Link::Up);
        match_ = v.match;
        kind_ = v.kind;
        code_ = v.code;
        capacity_ = v.seats;
        commitment_ = v.commitment;
        slot_ = v.slot;
        seat_ = v.seat;
        last_ = v.last;
        next_ = v.next;
        revealed_seed_ = v.seed;
        players_.clear();
        // A lobby row has a slot and no seat, a player row a seat and no slot; -1 fills the
        // missing one.
        for (const LobbySlot& l : v.lobby) players_.push_back({-1, l.slot, l.name, "", false, false, false, ""});
        for (const PlayerRow& p : v.players)
          players_.push_back({p.seat, -1, p.name, p.colour, p.computer, p.away, p.left, ""});
        stage_ = v.stage == "lobby" ? Stage::Lobby : v.stage == "playing" ? Stage::Playing : Stage::Done;
        // Moves v away, so whatever is copied from it has to be copied above.
        view_ = std::move(v);
        waiting_ = stage_ != Stage::Done;
        std::weak_ptr<bool> alive = alive_;
        if (on_entered) on_entered();
        if (alive.expired()) return;
        start_wait();
      },
      [this](const Refusal& no) {
        stage_ = Stage::Idle;
        if (on_refused) on_refused(no);
      },
      [this](const std::string& why) {
        stage_ = Stage::Idle;
        set_link(Link::Lost);
        if (on_refused) on_refused(Refusal{0, "network", why});
      });
  return true;
}

// ----------------------------------------------------------------- actions

bool OnlineClient::act(const std::string& path, const std::string& fields_json, Next::Action want) {
  // my_turn() also proves that next_ holds a value, so it must stay ahead of next_->action.
  if (stage_ != Stage::Playing || !my_turn() || next_->action != want || action_id_) return false;
  action_id_ = post(
      path, fields_json, Kind::Action,
      [this](const std::string& body) { action_answered(body); },
      [this](const Refusal& no) {
        action_id_ = 0;
        if (!just_wait(no.code) && !busy(no) && on_refused) on_refused(no);
      },
      // The wait loop tells of the line; the player taps again once it is back.
      [this](const std::string&) { action_id_ = 0; });
  return true;
}

bool OnlineClient::roll() {
  // The arguments are built before act() checks the turn, so a nonce is drawn even when nothing is
  // sent.
  return act("/roll", write_ascii(fields({{"match", match_}, {"seq", last_}, {"nonce", opt_.fresh()}})),
             Next::Action::Roll);
}

bool OnlineClient::move(int piece) {
  // `legal` is filled only when a move is due, so a tap while a roll is awaited already fails
  // here.
  if (!next_ || std::find(next_->legal.begin(), next_->legal.end(), piece) == next_->legal.end()) return false;
  return act("/move", write_ascii(fields({{"match", match_}, {"seq", last_}, {"piece", piece}})),
             Next::Action::Move);
}

bool OnlineClient::back() {
  if (stage_ != Stage::Playing || seat_ < 0) return false;
  // The result shows up as a `back` event, which clears the away mark. The empty handlers are
  // still needed: send() calls them untested, and an empty std::function would throw.
  post("/back", write_ascii(fields({{"match", match_}})), Kind::Other, [](const std::string&) {}, [](const Refusal&) {},
       [](const std::string&) {});
  return true;
}

// ---------------------------------------------------------------- the wait

void OnlineClient::start_wait() {
  // May be called freely, as it sends only when a wait is wanted and none is open. Without the
  // retry_at_ test a call during backoff would cut the pause short.
  if (!waiting_ || wait_id_ || match_.empty() || retry_at_ >= 0) return;
  wait_id_ = post(
      "/wait", write_ascii(fields({{"match", match_}, {"after", last_}})), Kind::Wait,
      [this](const std::string& body) {
        wait_id_ = 0;
        Answer a;
        std::string why = parse_answer(body, &a);
        // The parser checks events only against each other; here they are held against this
        // client's position. With last_ at 7, a list beginning at 8 or lower is fine, as take()
        // skips repeats, but one beginning at 9 means 8 was missed.
        if (why.empty() && a.match != match_) why = "an answer about another match";
        if (why.empty() && !a.events.empty() && a.events.front().seq > last_ + 1)
          why = "events after " + std::to_string(last_) + " begin at " + std::to_string(a.events.front().seq);
        if (!why.empty()) {
          if (on_bad_answer) on_bad_answer(why);
          return wait_failed(why);
        }
        failures_ = 0;
        backoff_s_ = 0;
        std::weak_ptr<bool> alive = alive_;
        set_link(Link::Up);
        if (alive.expired()) return;
        take(a);
        if (alive.expired()) return;
        // Keeps the chain going; after a `closed` or `over` event waiting_ is false and the call
        // does nothing.
        start_wait();
      },
      [this](const Refusal& no) {
        wait_id_ = 0;
        // A busy service is treated like a lost line and retried with backoff; other refusals end
        // the waiting.
        if (busy(no)) return wait_failed(no.error);
        // The match is gone or was never ours: nothing to wait for.
        waiting_ = false;
        if (on_refused) on_refused(no);
      },
      [this](const std::string& why) {
        wait_id_ = 0;
        wait_failed(why);
      });
}

void OnlineClient::wait_failed(const std::string&) {
  ++failures_;
  // With the default options the pauses run 0.5, 1, 2, 4, 8 and then stay at 8 seconds until an
  // answered wait sets backoff_s_ back to 0.
  backoff_s_ = backoff_s_ <= 0 ? opt_.backoff_first_s : std::min(opt_.backoff_max_s, backoff_s_ * 2);
  // Up to a quarter either way, so clients cut off together come back apart.
  jitter_ = jitter_ * 6364136223846793005ULL + 1442695040888963407ULL;
  // The top 53 bits, as many as a double holds exactly, give a fraction from 0 up to but not
  // including 1. The factor below then lies between 0.75 and 1.25, so a pause of 8 s becomes 6 to
  // 10 s.
  const double spread = static_cast<double>(jitter_ >> 11) / static_cast<double>(1ULL << 53);
  retry_at_ = now() + backoff_s_ * (0.75 + 0.5 * spread);
  set_link(Link::Lost);
}

void OnlineClient::tick() {
  if (retry_at_ >= 0 && now() >= retry_at_) {
    // Cleared first, because start_wait() refuses while a retry is pending.
    retry_at_ = -1;
    start_wait();
  }
}

void OnlineClient::set_link(Link l) {
  // Only a change is reported, so a row of failed retries tells the screen once.
  if (link_ == l) return;
  link_ = l;
  if (on_link) on_link(l);
}

// ------------------------------------------------------------------ events

void OnlineClient::take(const Answer& a) {
  if (a.match != match_) return;
  std::weak_ptr<bool> alive = alive_;
  // With last_ at 5, an answer holding 4 to 7 applies just 6 and 7, whichever request brought it.
  for (const Event& e : a.events) {
    if (e.seq <= last_) continue;     // had it already (a wait and an action crossed)
    if (e.seq != last_ + 1) break;    // a gap: the next wait asks from last_ again
    apply(e);
    if (alive.expired()) return;
  }
  // The answer's `next` describes the match as of a.last. If last_ is already 9, a late answer
  // ending at 7 would bring back a turn that is over, so its fields are ignored.
  if (a.last == last_) {
    next_ = a.next;
    if (a.slot >= 0) slot_ = a.slot;
    if (a.seat >= 0) seat_ = a.seat;
    if (!a.code.empty()) code_ = a.code;
  }
}

void OnlineClient::apply(const Event& e) {
  events_.push_back(e);
  last_ = e.seq;
  const int64_t off = wall_ms() - e.at;  // the server's clock plus the trip
  // Each sample is the clock difference plus the time the event took to arrive, so the smallest is
  // nearest the truth: 1300, 1080 and 1450 leave 1080.
  if (!offset_ms_ || off < *offset_ms_) offset_ms_ = off;
  // What was awaited is done; the answer's `next` says what is now.
  next_.reset();
  auto seat_row = [this](int seat) -> Player* {
    for (Player& p : players_)
      if (p.seat == seat) return &p;
    return nullptr;
  };
  // Events without a branch here, such as `rolled` or `moved`, change no further fields and are
  // simply passed on.
  if (const auto* c = e.as<Created>()) {
    kind_ = c->kind;
    capacity_ = c->seats;
    if (!c->code.empty()) code_ = c->code;
    commitment_ = c->commitment;
  } else if (const auto* j = e.as<Joined>()) {
    // A row already in that slot is dropped first, so a slot never has two; the sort is needed
    // because a freed slot can be filled after higher ones.
    players_.erase(std::remove_if(players_.begin(), players_.end(), [&](const Player& p) { return p.slot == j->slot; }),
                   players_.end());
    players_.push_back({-1, j->slot, j->name, "", false, false, false, j->seed});
    std::sort(players_.begin(), players_.end(), [](const Player& x, const Player& y) { return x.slot < y.slot; });
  } else if (const auto* u = e.as<Unjoined>()) {
    players_.erase(std::remove_if(players_.begin(), players_.end(), [&](const Player& p) { return p.slot == u->slot; }),
                   players_.end());
  } else if (const auto* cl = e.as<Closed>()) {
    revealed_seed_ = cl->seed;
    stage_ = Stage::Done;
    waiting_ = false;
  } else if (const auto* s = e.as<Started>()) {
    players_.clear();
    for (const StartedSeat& x : s->seats) {
      players_.push_back({x.seat, x.slot, x.name, x.colour, x.computer, false, false, x.seed});
      // The slot is how this device finds its seat, as the two numbers may differ. The test for >=
      // 0 keeps a seat without a slot from matching a slot_ that is still -1.
      if (x.slot >= 0 && x.slot == slot_) seat_ = x.seat;
    }
    seeds_digest_ = s->seeds_digest;
    start_state_ = s->state;
    stage_ = Stage::Playing;
  } else if (const auto* aw = e.as<Away>()) {
    if (Player* p = seat_row(aw->seat)) p->away = true;
  } else if (const auto* b = e.as<Back>()) {
    if (Player* p = seat_row(b->seat)) p->away = false;
  } else if (const auto* l = e.as<Left>()) {
    if (Player* p = seat_row(l->seat)) p->left = true;
  } else if (const auto* o = e.as<Over>()) {
    revealed_seed_ = o->seed;
    stage_ = Stage::Done;
    waiting_ = false;
  }
  // Last, so the handler sees the updated state, and because it may destroy the client no member
  // is touched after it.
  if (on_event) on_event(e);
}

int64_t OnlineClient::local_deadline_ms() const {
  if (!next_) return 0;
  // A deadline of 50000 with an offset of 1080 falls at 51080 on this clock. Until an event has
  // been applied, the offset counts as 0.
  return next_->deadline + offset_ms_.value_or(0);
}

double OnlineClient::seconds_left() const {
  if (!next_) return 0;
  return std::max(0.0, static_cast<double>(local_deadline_ms() - wall_ms()) / 1000.0);
}

}  // namespace online
