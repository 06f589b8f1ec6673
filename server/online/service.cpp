/*
 * Runs the online matches: requests, clocks and waiting clients all meet here. A change goes
 * through input(), which applies it to the match in memory, queues it in pending_ and holds back
 * the reply; drain() then commits everything queued as one batch, and only after that sends the
 * replies and wakes the waiters through publish(). mu_ guards the matches and their indexes and is
 * free during that commit, while drain_mu_ keeps batches in order. With threads started, one
 * commits and one ticks; without them handle() and tick() drain by themselves. With shared_ set,
 * requests take dispatch_shared() and clocks are claimed through claim_due().
 */
#include "online/service.h"

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <future>
#include <pthread.h>
#include <set>
#include <tuple>

#include "online/elo.h"
#include "online/room_code.h"
#include "rules/moves.h"
#include "storage.h"

namespace ludo_server::online {

namespace {

// Events in one answer at most; the client asks again for the rest.
constexpr size_t kMaxEventsPerAnswer = 500;
constexpr int64_t kMaxSeq = 2147483647;

// Compact, with all beyond ASCII escaped, so the text is plain ASCII on one line.
std::string dump(const ojson& j) { return j.dump(-1, ' ', true); }

// Notes, as the lock is let go (declared after it), whether inputs wait for
// the committer: only then is it woken.
template <class Queue>
struct QueuedMark {
  const Queue& pending;
  bool& queued;
  ~QueuedMark() { queued = !pending.empty(); }
};

// Status 0 marks a refusal; the answers below carry status 1.
Reply refuse(const Refusal& r) {
  return {r.http, dump(ojson{{"status", 0}, {"error", r.message}, {"code", r.code}}), r.retry_after};
}

// Rounds the wait up to whole seconds, so a client that obeys does not come back too early: 1 ms
// gives 1, 2001 ms gives 3.
[[noreturn]] void too_many(int64_t wait_ms, const char* who) {
  throw BadRequest{Refusal{429, "rate_limited", std::string("too many requests ") + who,
                           static_cast<int>(std::max<int64_t>(1, (wait_ms + 999) / 1000))}};
}
[[noreturn]] void refuse_now(int http, const char* code, const std::string& message) {
  throw BadRequest{Refusal{http, code, message}};
}

// Eight random bytes as 16 hex digits after "m": the form match_field() accepts, so both must
// change together.
std::string fresh_match_id() {
  Seed s = fresh_seed();
  return "m" + to_hex(s.data(), 8);
}

}  // namespace

// Wall time, since these times go into the stored log and are compared with the clock again after
// a restart.
int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A null store is allowed: matches then live in memory only, and tick() does not drop finished
// ones.
OnlineService::OnlineService(Settings settings, MatchStore* store, TokenCheck& tokens, NowMs now)
    : settings_(settings),
      store_(store),
      tokens_(tokens),
      now_(std::move(now)),
      by_address_(settings.rate_per_address, settings.burst_per_address),
      by_device_(settings.rate_per_device, settings.burst_per_device) {}

OnlineService::~OnlineService() { stop_threads(); }

// Replays the open matches at start, so that their clocks run on without waiting for a request.
void OnlineService::restore() {
  // Shared: a match is read when a request or a clock needs it.
  if (!store_ || shared_) return;
  std::vector<std::string> ids = store_->open_matches();
  std::lock_guard<AdaptiveMutex> lock(mu_);
  for (const std::string& id : ids) find(id);
}

void OnlineService::start_threads() {
  if (threads_) return;
  threads_ = true;
  stopping_ = false;
  committer_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "online-commit");
    commit_loop();
  });
  clock_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "online-clock");
    clock_loop();
  });
  // The second callback refreshes each match somebody waits on. The ids are copied under the lock,
  // which is released before the refreshes; a match that fails does not stop the others, and the
  // replies go out last.
  if (shared_) shared_->listen([this](const std::vector<Notice>& n) { heard(n); }, [this] {
    std::vector<std::string> held;
    {
      std::lock_guard<AdaptiveMutex> lock(mu_);
      for (const auto& [id, l] : matches_)
        if (!l->waiters.empty()) held.push_back(id);
    }
    Calls calls;
    for (const std::string& id : held) {
      try {
        refresh(id, calls);
      } catch (const std::exception&) {
      }
    }
    for (auto& c : calls) c();
  });
}

void OnlineService::stop_threads() {
  if (!threads_) return;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    // Set under the lock: otherwise a thread that had just found it false could go to sleep after
    // the notify and miss it.
    stopping_ = true;
  }
  work_.notify_all();
  clock_cv_.notify_all();
  committer_.join();
  clock_.join();
  if (shared_) shared_->stop();
  threads_ = false;
  // The committer returns on stopping_ without looking at pending_, so what is still queued is
  // written here, after both threads have ended.
  drain();
}

// Inputs that arrive while drain() is writing gather in pending_ and make up the next batch.
void OnlineService::commit_loop() {
  for (;;) {
    {
      std::unique_lock<AdaptiveMutex> lock(mu_);
      work_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (stopping_) return;
    }
    drain();
  }
}

void OnlineService::clock_loop() {
  std::unique_lock<AdaptiveMutex> lock(mu_);
  while (!stopping_) {
    clock_cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; });
    if (stopping_) return;
    // tick() takes mu_ itself, so it must be free here.
    lock.unlock();
    tick();
    if (shared_) {
      try {
        flush_seen();
        // At most 16 claims in one turn, so a long backlog does not keep tick() from running.
        for (int more = 0; more < 16 && claim_due(); ++more) {
        }
      } catch (const std::exception&) {
        // The database is away: the next turn of the loop tries again.
      }
    }
    lock.lock();
  }
}

size_t OnlineService::live_matches() const {
  std::lock_guard<AdaptiveMutex> lock(mu_);
  return matches_.size();
}

// Answers from a copy of the ratings in memory under board_mu_, without taking mu_. The sorted
// list is rebuilt only when something changed since the last call.
OnlineList OnlineService::online_list(const std::string& player, size_t top) {
  std::lock_guard<std::mutex> lock(board_mu_);
  // Other processes credit too: their credits are read again now and then.
  if (shared_ && board_loaded_ && now_() - board_read_at_ >= 1000) {
    board_loaded_ = false;
    board_.clear();
  }
  // The limit asked for is INT64_MAX because SQL counts rows in signed 64 bits. emplace() leaves
  // an entry that is already on the board as it is.
  if (!board_loaded_) {
    board_read_at_ = now_();
    // Credits made before this load are newer than the store's rows.
    if (store_)
      for (Rating& r : store_->top_ratings(static_cast<size_t>(INT64_MAX))) board_.emplace(r.player, std::move(r));
    board_loaded_ = true;
    board_dirty_ = true;
  }
  // Rating and wins are swapped between the sides, so they sort downwards, while matches and
  // player sort upwards. The player id comes last so that no two entries tie and the order is
  // stable from call to call.
  auto order = [](const Rating& a, const Rating& b) {
    return std::tie(b.rating, b.wins, a.matches, a.player) < std::tie(a.rating, a.wins, b.matches, b.player);
  };
  if (board_dirty_) {
    board_sorted_.clear();
    board_sorted_.reserve(board_.size());
    for (const auto& [id, r] : board_) board_sorted_.push_back(r);
    std::sort(board_sorted_.begin(), board_sorted_.end(), order);
    board_dirty_ = false;
  }
  OnlineList out;
  for (size_t i = 0; i < board_sorted_.size() && i < top; ++i) {
    const Rating& r = board_sorted_[i];
    out.top.push_back({r.name, 0, r.rating, r.wins, r.matches});
  }
  if (auto it = board_.find(player); it != board_.end()) {
    const Rating& own = it->second;
    // Sorted by rating first: the ones above are those before the first of this rating.
    auto first = std::partition_point(board_sorted_.begin(), board_sorted_.end(),
                                      [&](const Rating& r) { return r.rating > own.rating; });
    // Equal ratings share a place: with 1600, 1550, 1550, 1500 both players at 1550 are second and
    // the last is fourth.
    const int64_t above = first - board_sorted_.begin();
    out.own = OnlineRow{own.name, above + 1, own.rating, own.wins, own.matches};
  }
  return out;
}

// Gives the match from memory, or rebuilds it from its stored log and enters it in the indexes and
// deadlines; null when neither has it. May read the database, and changes the maps, so the caller
// holds mu_. The pointer is good until the match is erased from matches_, as drain() and tick()
// do.
OnlineService::Live* OnlineService::find(const std::string& id) {
  auto it = matches_.find(id);
  if (it != matches_.end()) return it->second.get();
  if (!store_) return nullptr;
  std::optional<StoredMatch> stored = store_->load(id);
  if (!stored) return nullptr;
  auto live = std::make_unique<Live>(id, settings_);
  for (const std::string& text : stored->inputs) {
    json in = json::parse(text, nullptr, false);
    if (!live->match.apply(in)) break;  // a log this server cannot follow ends there
  }
  if (live->match.inputs() == 0) return nullptr;
  // All that was replayed came from the store, so it counts as durable at once and may be shown.
  live->committed = live->match.last_seq();
  live->match.durable_to(live->committed);
  live->stored = live->match.inputs();
  Live& l = *live;
  matches_.emplace(id, std::move(live));
  index_after(l);
  schedule(l);
  return &l;
}

// Makes a match and queues its first input without a reply; the caller queues the join that
// follows. The match is in matches_ before input() runs, so the indexes can refer to it.
OnlineService::Live& OnlineService::create(Kind kind, int seats) {
  std::string id;
  // The store is asked as well: a finished match may have left memory while its log still holds
  // the id.
  do id = fresh_match_id();
  while (matches_.count(id) || (store_ && store_->load(id)));
  std::string code;
  if (kind == Kind::Room) {
    // Codes need to differ only among rooms not yet done, since index_after() frees a code at the
    // end.
    do code = fresh_room_code();
    while (rooms_.count(code));
  }
  auto live = std::make_unique<Live>(id, settings_);
  Live& l = *live;
  matches_.emplace(id, std::move(live));
  // The dice seed is part of the logged input, so a replay rolls the same dice.
  json in{{"k", "create"}, {"at", now_()}, {"kind", kind_name(kind)}, {"seats", seats}, {"seed", to_hex(fresh_seed())}};
  if (kind == Kind::Room) in["code"] = code;
  input(l, in, nullptr, 0, "");
  return l;
}

void OnlineService::see(Live& l, const std::string& player) { l.presence[player].last_seen = now_(); }

// Works out the earliest time at which tick() has something to do for this match: a rule clock,
// the end of a wait, a player going away, or forgetting a finished match. To be called after each
// change to any of these, or the match is looked at too late.
void OnlineService::schedule(Live& l) {
  const Match& m = l.match;
  int64_t t = INT64_MAX;
  // Shared, the clocks and the away marks are the claiming process's.
  if (int64_t d = m.next_deadline(); d && !shared_) t = d;
  for (const Waiter& w : l.waiters) t = std::min(t, w.until);
  if (m.stage() == Stage::Playing && !shared_) {
    for (const SeatInfo& s : m.seats()) {
      if (s.by_computer()) continue;
      // A held wait counts as presence, so the away time runs only with none held. Last seen at
      // 10000 with away_ms at 30000, the seat is due at 40000.
      auto p = l.presence.find(s.player.id);
      // A seat the clock has not seen yet (after a restart) is seen at the next tick.
      if (p == l.presence.end()) t = 0;
      else if (p->second.held == 0) t = std::min(t, p->second.last_seen + settings_.away_ms);
    }
  }
  if (m.stage() == Stage::Done && store_) t = std::min(t, m.done_at() + settings_.keep_done_ms);
  if (t != INT64_MAX) deadlines_.at(m.id(), t);
}

// Brings the lookup maps in line with the match's stage: active_ from player to match, quick_ from
// capacity to the lobby being filled, rooms_ from code to room. l.indexed remembers who was
// entered last time, so those who have gone can be taken out.
void OnlineService::index_after(Live& l) {
  const Match& m = l.match;
  const std::string& id = m.id();
  std::set<std::string> now_in;
  if (m.stage() == Stage::Lobby) {
    for (const auto& s : m.slots())
      if (s) now_in.insert(s->id);
  } else if (m.stage() == Stage::Playing) {
    // A player who is merely away stays bound to the match; one who left is free to join another.
    for (const SeatInfo& s : m.seats())
      if (!s.computer && !s.left) now_in.insert(s.player.id);
  }
  for (const std::string& p : l.indexed) {
    auto it = active_.find(p);
    // Erased only if it still names this match, as the player may have entered another since.
    if (!now_in.count(p) && it != active_.end() && it->second == id) active_.erase(it);
  }
  for (const std::string& p : now_in) active_[p] = id;
  l.indexed.assign(now_in.begin(), now_in.end());
  if (m.kind() == Kind::Quick) {
    auto q = quick_.find(m.capacity());
    // The first open lobby of a size keeps its entry; another does not push it out.
    if (m.stage() == Stage::Lobby && q == quick_.end()) quick_[m.capacity()] = id;
    else if (m.stage() != Stage::Lobby && q != quick_.end() && q->second == id) quick_.erase(q);
  } else {
    if (m.stage() == Stage::Done) rooms_.erase(m.code());
    else rooms_[m.code()] = id;
  }
}

// Adds the summary and the new ratings to the batch of the input that ended the match, so they are
// stored together or not at all.
void OnlineService::finished(Live& l, Batch& b) {
  const Match& m = l.match;
  ojson summary{{"match", m.id()}, {"kind", kind_name(m.kind())}, {"reason", m.end_reason()}};
  ojson players = ojson::array();
  for (size_t i = 0; i < m.seats().size(); ++i) {
    const SeatInfo& s = m.seats()[i];
    players.push_back(ojson{{"seat", i}, {"name", s.player.name}, {"player", s.player.id}, {"computer", s.computer}, {"left", s.left}});
  }
  summary["players"] = std::move(players);
  summary["rolls"] = m.roll_values();
  if (!m.seats().empty()) summary["order"] = m.final_order();
  summary["seed"] = m.seed_hex();
  b.finished.push_back({m.id(), m.done_at(), dump(summary)});
  // A lobby closed before the start has no seats, so nobody is rated.
  if (m.seats().empty()) return;
  // Rated among the people only, in finishing order.
  std::vector<int> before;
  std::vector<Rating*> rows;
  const std::vector<int> order = m.final_order();
  for (int seat : order) {
    const SeatInfo& s = m.seats()[static_cast<size_t>(seat)];
    if (s.computer) continue;
    // rows keeps pointers into ratings_, so its elements must stay where they are while this loop
    // adds more. A player who left is rated too, at the place final_order() gives.
    auto it = ratings_.find(s.player.id);
    if (it == ratings_.end()) {
      std::optional<Rating> r = store_ ? store_->rating(s.player.id) : std::nullopt;
      it = ratings_.emplace(s.player.id, r ? *r : Rating{s.player.id, s.player.name, kStartRating, 0, 0}).first;
    }
    it->second.name = s.player.name;
    rows.push_back(&it->second);
    before.push_back(it->second.rating);
  }
  std::vector<int> after = elo_after(before);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i]->rating = after[i];
    rows[i]->matches += 1;
    b.ratings.push_back(*rows[i]);
  }
  // A win needs first place among all seats, the computer's included. With the order computer, A,
  // B, player A is rated above B but gets no win.
  const SeatInfo& first = m.seats()[static_cast<size_t>(order.front())];
  if (!first.computer) {
    // The batch already holds copies of the ratings, so the count is carried over to the winner's
    // copy below.
    ratings_[first.player.id].wins += 1;
    for (Rating& r : b.ratings)
      if (r.player == first.player.id) r.wins = ratings_[first.player.id].wins;
  }
  // tick() and dispatch() come here with mu_ held, so code that holds board_mu_ must not take mu_.
  std::lock_guard<std::mutex> board(board_mu_);
  for (const Rating& r : b.ratings) board_.insert_or_assign(r.player, r);
  board_dirty_ = true;
}

// The one way a change enters a match here: apply, queue for the store, update the indexes,
// reschedule. When the match refuses the input it returns false, with nothing queued and `done`
// still the caller's.
bool OnlineService::input(Live& l, const json& in, Done* done, int64_t reply_from, const std::string& asker) {
  if (!l.match.apply(in)) return false;
  Pending p;
  p.match = l.match.id();
  p.seq = l.match.last_seq();
  // inputs() was just raised by apply(), so it is this input's number in the log, starting at 1.
  p.batch.inputs.push_back({p.match, l.match.inputs(), in.dump()});
  l.stored = l.match.inputs();
  if (l.match.stage() == Stage::Done) finished(l, p.batch);
  index_after(l);
  // The answer is built now, because later inputs may change the match before the commit, but it
  // is sent only by drain(). Taking `done` from the caller keeps handle() from answering a second
  // time.
  if (done && *done) {
    p.reply = answer(l, reply_from, asker, p.seq);
    p.done = std::move(*done);
    *done = nullptr;
  }
  pending_.push_back(std::move(p));
  schedule(l);
  return true;
}

namespace {

// An answer is the asker's own head and a tail every seat shares (from
// "last" on), so the seats woken by one event share one tail.
std::string answer_head(const Match& m, const std::string& asker) {
  ojson a{{"status", 1}, {"match", m.id()}, {"stage", stage_name(m.stage())}};
  a["slot"] = m.slot_of(asker);
  a["seat"] = m.stage() == Stage::Lobby ? -1 : m.seat_of(asker);
  if (m.kind() == Kind::Room) a["code"] = m.code();
  std::string head = dump(a);
  head.pop_back();  // its closing brace: the tail closes it
  return head;
}

// Gives the events after `from` up to `upto`. Events count from 1, so number s sits at s - 1: from
// 3 up to 5 sends events()[3] and events()[4], with "last" 5. From 0 up to 700 it stops at 500
// with "more" true.
std::string answer_tail(const Match& m, int64_t from, int64_t upto) {
  // The events are kept as text: spliced in, not parsed again.
  std::string events = "[";
  int64_t last = from;
  for (int64_t s = from + 1; s <= upto && static_cast<size_t>(s - from) <= kMaxEventsPerAnswer; ++s) {
    if (s > from + 1) events += ',';
    events += m.events()[static_cast<size_t>(s - 1)];
    last = s;
  }
  events += ']';
  // "next" describes the match as it stands now, so it is given only when the answer reaches the
  // newest event; before that it would run ahead of what the client has seen.
  std::string tail = ",\"last\":" + std::to_string(last) + ",\"more\":" + (last < upto ? "true" : "false") +
                     ",\"next\":" + dump(last == m.last_seq() ? m.next_json() : ojson(nullptr));
  tail += ",\"events\":";
  tail += events;
  tail += '}';
  return tail;
}

}  // namespace

Reply OnlineService::answer(Live& l, int64_t from, const std::string& asker, int64_t upto) const {
  return {200, answer_head(l.match, asker) + answer_tail(l.match, from, upto)};
}

// Answers the waiters that a committed event has passed. The replies are collected, not sent,
// because the caller holds mu_.
void OnlineService::publish(Live& l, Calls& calls) {
  const int64_t now = now_();
  std::vector<std::pair<int64_t, std::string>> tails;  // by "after": the seats mostly share one
  for (auto it = l.waiters.begin(); it != l.waiters.end();) {
    if (it->after < l.committed) {
      Presence& p = l.presence[it->player];
      // The wait is over, so the away time starts to count from now unless the player holds
      // another.
      p.held = std::max(0, p.held - 1);
      p.last_seen = now;
      auto t = std::find_if(tails.begin(), tails.end(), [&](const auto& x) { return x.first == it->after; });
      if (t == tails.end()) t = tails.emplace(tails.end(), it->after, answer_tail(l.match, it->after, l.committed));
      calls.push_back([d = std::move(it->done), r = Reply{200, answer_head(l.match, it->player) + t->second}] { d(r); });
      it = l.waiters.erase(it);
    } else {
      ++it;
    }
  }
  schedule(l);
}

// Writes what is queued as one batch, then answers. Inputs keep arriving meanwhile, since mu_ is
// not held during the commit.
void OnlineService::drain() {
  // One drain at a time: two at once could store a match's later input before an earlier one.
  std::lock_guard<std::mutex> dl(drain_mu_);
  std::vector<Pending> work;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    work.swap(pending_);
  }
  if (work.empty()) return;
  Batch all;
  for (Pending& p : work) all.append(std::move(p.batch));
  bool ok = true;
  if (store_) {
    try {
      store_->commit(all);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  Calls calls;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    std::set<std::string> touched;
    for (Pending& p : work) {
      touched.insert(p.match);
      if (ok) {
        auto it = matches_.find(p.match);
        if (it != matches_.end()) {
          // Moves forward only, so a view does not go back to an older event.
          it->second->committed = std::max(it->second->committed, p.seq);
          it->second->match.durable_to(it->second->committed);
        }
        if (p.done) calls.push_back([d = std::move(p.done), r = std::move(p.reply)] { d(r); });
      } else if (p.done) {
        calls.push_back([d = std::move(p.done)] { d(refuse(Refusal{503, "storage", "storage unavailable"})); });
      }
    }
    if (!ok) {
      // Inputs queued since, for the same matches, followed the forgotten ones.
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (!touched.count(it->match)) {
          ++it;
          continue;
        }
        if (it->done)
          calls.push_back([d = std::move(it->done)] { d(refuse(Refusal{503, "storage", "storage unavailable"})); });
        it = pending_.erase(it);
      }
    }
    for (const std::string& id : touched) {
      auto it = matches_.find(id);
      if (it == matches_.end()) continue;
      if (!ok) {
        // What was not written did not happen: the match is read back as stored.
        for (Waiter& w : it->second->waiters)
          calls.push_back([d = std::move(w.done)] { d(refuse(Refusal{503, "storage", "storage unavailable"})); });
        // Must go before find(), which would otherwise return the copy in memory with the lost
        // inputs. The indexes are swept by match id, as a match whose first input was lost is not
        // found again and would leave its entries behind.
        matches_.erase(it);
        deadlines_.forget(id);
        for (auto a = active_.begin(); a != active_.end();) a = a->second == id ? active_.erase(a) : std::next(a);
        for (auto q = quick_.begin(); q != quick_.end();) q = q->second == id ? quick_.erase(q) : std::next(q);
        for (auto r = rooms_.begin(); r != rooms_.end();) r = r->second == id ? rooms_.erase(r) : std::next(r);
        find(id);
        continue;
      }
      publish(*it->second, calls);
    }
  }
  // mu_ is free here but drain_mu_ is still held, so a callback must not lead back into drain().
  for (auto& c : calls) c();
}

// Answers all waits at once with what is committed. releasing_ stays set, so a wait that comes
// later is answered immediately instead of being held.
void OnlineService::release_waits() {
  Calls calls;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    releasing_ = true;
    for (auto& [id, l] : matches_) {
      for (Waiter& w : l->waiters)
        calls.push_back([d = std::move(w.done), r = answer(*l, w.after, w.player, l->committed)] { d(r); });
      l->waiters.clear();
    }
  }
  for (auto& c : calls) c();
}

// Looks only at matches whose deadline has come: makes the clock's inputs, marks silent players
// away, ends overdue waits and drops old finished matches.
void OnlineService::tick() {
  Calls calls;
  bool queued = false;
  // Shared: matches whose waits end empty now, read again from the database
  // after (a notice lost with a process killed after its commit shows up so).
  std::vector<std::string> ending;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    QueuedMark<decltype(pending_)> mark{pending_, queued};
    const int64_t now = now_();
    for (const std::string& id : deadlines_.take_due(now)) {
      auto found = matches_.find(id);
      if (found == matches_.end()) continue;
      Live& l = *found->second;
      // Shared, the clocks are acted on by whichever process claims them.
      for (int guard = 0; guard < 8 && !shared_; ++guard) {
        // due() gives one input at a time, and applying it may make the next one due. The bound of
        // eight keeps one match from holding the lock for long.
        std::optional<json> in = l.match.due(now);
        if (!in || !input(l, *in, nullptr, 0, "")) break;
      }
      if (l.match.stage() == Stage::Playing && !shared_) {
        for (size_t i = 0; i < l.match.seats().size(); ++i) {
          const SeatInfo& s = l.match.seats()[i];
          if (s.by_computer()) continue;
          // Presence is not stored, so after a restart a player is first entered here and gets the
          // full away time from now.
          auto [pit, fresh] = l.presence.try_emplace(s.player.id);
          if (fresh) pit->second.last_seen = now;
          const Presence& p = pit->second;
          if (p.held == 0 && now - p.last_seen >= settings_.away_ms)
            input(l, json{{"k", "away"}, {"at", now}, {"seat", i}}, nullptr, 0, "");
        }
      }
      for (auto it = l.waiters.begin(); it != l.waiters.end();) {
        if (it->until > now) {
          ++it;
          continue;
        }
        Presence& p = l.presence[it->player];
        p.held = std::max(0, p.held - 1);
        p.last_seen = now;
        // With nothing new this is an empty answer: at event 12 it has no events, "last" 12 and
        // "more" false, and the client asks again.
        calls.push_back([d = std::move(it->done), r = answer(l, it->after, it->player, l.committed)] { d(r); });
        it = l.waiters.erase(it);
        // Waits are handled match by match, so comparing with the last id is enough to list each
        // match once.
        if (shared_ && (ending.empty() || ending.back() != id)) ending.push_back(id);
      }
      // Dropped from memory only when its last event is durable, nobody waits and a store exists,
      // since find() must be able to read it back. The `continue` matters: `l` is gone, so
      // schedule() must not see it.
      if (l.match.stage() == Stage::Done && l.committed == l.match.last_seq() && l.waiters.empty() &&
          now - l.match.done_at() >= settings_.keep_done_ms && store_) {
        matches_.erase(found);
        deadlines_.forget(id);
        continue;
      }
      // Whatever is still due (more than the guard, or not yet durable) comes up at the next tick.
      schedule(l);
    }
  }
  // The replies in hand go out before the refreshes, so these do not delay them.
  for (auto& c : calls) c();
  calls.clear();
  for (const std::string& id : ending) {
    try {
      refresh(id, calls);
    } catch (const std::exception&) {
    }
  }
  for (auto& c : calls) c();
  if (!threads_) drain();
  else if (queued) work_.notify_one();
}

// No peer address given, so the limit per address does not apply.
void OnlineService::handle(OnlineEndpoint e, const std::string& body, Done done) {
  handle(e, body, std::string(), std::move(done));
}

// The checks run from cheap to costly: the address limit before parsing, the device limit once the
// player is known, then the token. Whatever is thrown on the way becomes a reply.
void OnlineService::handle(OnlineEndpoint e, const std::string& body, const std::string& peer, Done done) {
  Calls calls;
  Reply now;
  bool queued = false;
  try {
    if (!peer.empty()) {
      // take() gives the milliseconds to wait, 0 to pass.
      if (int64_t wait = by_address_.take(peer)) too_many(wait, "from this address");
    }
    const json req = parse_request(body);
    const std::string player = player_field(req);
    if (int64_t wait = by_device_.take(player)) too_many(wait, "for this device");
    // Outside the lock: the check may read the player store.
    switch (tokens_.check(player, token_field(req))) {
      case Access::granted:
        break;
      case Access::unknown_player:
      case Access::no_token_stored:
        // refuse_now() does not return, so this case does not run on into the next.
        refuse_now(401, "unregistered", "register this device first: its registration answers the token");
      case Access::wrong_token:
        refuse_now(403, "bad_token", "the token is not this device's");
    }
    if (shared_) {
      now = dispatch_shared(e, req, done, calls);
    } else {
      std::lock_guard<AdaptiveMutex> lock(mu_);
      QueuedMark<decltype(pending_)> mark{pending_, queued};
      now = dispatch(e, req, done, calls);
    }
  } catch (const BadRequest& b) {
    now = refuse(b.refusal);
  } catch (const StorageError&) {
    now = refuse(Refusal{503, "storage", "storage unavailable"});
  } catch (const std::exception&) {
    now = refuse(Refusal{500, "internal", "internal error"});
  }
  // Still set only if no input or wait has taken it; those answer later, and `now` is then an
  // empty reply to ignore.
  if (done) done(now);
  for (auto& c : calls) c();
  if (!threads_) drain();
  else if (queued) work_.notify_one();
}

// Carries out one request with mu_ held. Fields are read and rights checked before an input is
// made, because apply() does not check who may act. The reply counts only while `done` is still
// set.
Reply OnlineService::dispatch(OnlineEndpoint e, const json& req, Done& done, Calls&) {
  const std::string player = player_field(req);
  const int64_t now = now_();

  // The match named in the request, provided the player has a slot or seat in it. Also counts as a
  // sign of life, which puts off the away mark.
  auto mine = [&](const char* what) -> Live& {
    Live* l = find(match_field(req));
    if (!l) refuse_now(404, "unknown_match", "no such match");
    if (l->match.slot_of(player) < 0 && l->match.seat_of(player) < 0)
      refuse_now(403, "not_yours", std::string("you may not ") + what + " in a match you do not play in");
    see(*l, player);
    return *l;
  };
  // `from` is the last event the asker is taken to know: the reply holds those after it.
  auto queue = [&](Live& l, const json& in, int64_t from) {
    if (!input(l, in, &done, from, player)) refuse_now(409, "refused", "the match cannot take this now");
    return Reply{};
  };
  auto already = [&]() -> Live* {
    auto it = active_.find(player);
    if (it == active_.end()) return nullptr;
    return find(it->second);
  };

  switch (e) {
    case OnlineEndpoint::quick: {
      const int seats = static_cast<int>(int_field(req, "seats", 2, 4));
      // The range check above lets 3 through, so it is refused here.
      if (seats == 3) refuse_now(400, "bad_request", "\"seats\" must be 2 or 4");
      const std::string name = name_field(req), seed = seed_field(req, "seed");
      if (Live* l = already()) {
        // Asking again for the same kind of match gives the whole answer from event 0, so a client
        // that lost the first reply can simply repeat the request.
        if (l->match.kind() == Kind::Quick && l->match.capacity() == seats) return answer(*l, 0, player, l->committed);
        refuse_now(409, "already_in_match", "you are in match " + l->match.id() + ": leave it first");
      }
      Live* l = nullptr;
      if (auto q = quick_.find(seats); q != quick_.end()) l = find(q->second);
      // The lobby in the index may have gone, started or filled up; a new one is opened then.
      if (!l || l->match.stage() != Stage::Lobby || l->match.free_slot() < 0) l = &create(Kind::Quick, seats);
      see(*l, player);
      const int slot = l->match.free_slot();
      json join{{"k", "join"}, {"at", now}, {"slot", slot}, {"player", player}, {"name", name}, {"seed", seed}};
      int empty = 0;
      for (const auto& s : l->match.slots()) empty += s ? 0 : 1;
      // Counted before this join. For two seats the first player sees 2 and waits in the lobby;
      // the second sees 1 and goes on to the start.
      if (empty > 1) return queue(*l, join, 0);
      // The last seat: the match starts at once.
      input(*l, join, nullptr, 0, player);
      // Only the start carries the reply, so it covers the events of the join as well.
      return queue(*l, json{{"k", "start"}, {"at", now}}, 0);
    }
    case OnlineEndpoint::room_create: {
      const std::string name = name_field(req), seed = seed_field(req, "seed");
      if (Live* l = already()) refuse_now(409, "already_in_match", "you are in match " + l->match.id() + ": leave it first");
      Live& l = create(Kind::Room, 4);
      see(l, player);
      // Slot 0 marks the creator: starting and closing the room depend on it.
      return queue(l, json{{"k", "join"}, {"at", now}, {"slot", 0}, {"player", player}, {"name", name}, {"seed", seed}}, 0);
    }
    case OnlineEndpoint::room_join: {
      const std::string code = code_field(req);
      const std::string name = name_field(req), seed = seed_field(req, "seed");
      auto it = rooms_.find(code);
      Live* l = it == rooms_.end() ? nullptr : find(it->second);
      if (!l) refuse_now(404, "unknown_room", "no room has this code");
      // Must come before the stage and already() checks, or a member repeating the request would
      // be refused for being in this very room.
      if (l->match.slot_of(player) >= 0 || l->match.seat_of(player) >= 0) return answer(*l, 0, player, l->committed);
      if (l->match.stage() != Stage::Lobby) refuse_now(409, "started", "this room's match has started");
      if (Live* other = already()) refuse_now(409, "already_in_match", "you are in match " + other->match.id() + ": leave it first");
      const int slot = l->match.free_slot();
      if (slot < 0) refuse_now(409, "room_full", "the room is full");
      see(*l, player);
      return queue(*l, json{{"k", "join"}, {"at", now}, {"slot", slot}, {"player", player}, {"name", name}, {"seed", seed}}, 0);
    }
    case OnlineEndpoint::room_start: {
      Live& l = mine("start");
      if (l.match.kind() != Kind::Room) refuse_now(409, "not_a_room", "a quick match starts by itself");
      if (l.match.stage() != Stage::Lobby) refuse_now(409, "started", "the match has started");
      if (l.match.slot_of(player) != 0) refuse_now(403, "not_creator", "only the room's creator starts it");
      int joined = 0;
      for (const auto& s : l.match.slots()) joined += s ? 1 : 0;
      if (joined < 2) refuse_now(409, "too_few", "a match needs two players or more");
      return queue(l, json{{"k", "start"}, {"at", now}}, l.committed);
    }
    case OnlineEndpoint::leave: {
      Live& l = mine("leave");
      const Match& m = l.match;
      if (m.stage() == Stage::Done) refuse_now(409, "over", "the match is over");
      if (m.stage() == Stage::Lobby) {
        const int slot = m.slot_of(player);
        int others = 0;
        for (const auto& s : m.slots()) others += s && s->id != player ? 1 : 0;
        // A creator who leaves closes the room for everybody, and the last player out closes a
        // lobby of either kind. Others only give up their slot.
        if ((m.kind() == Kind::Room && slot == 0) || others == 0) {
          return queue(l, json{{"k", "close"}, {"at", now}}, l.committed);
        }
        return queue(l, json{{"k", "unjoin"}, {"at", now}, {"slot", slot}}, l.committed);
      }
      const int seat = m.seat_of(player);
      if (m.seats()[static_cast<size_t>(seat)].left) refuse_now(409, "left", "you left this match");
      return queue(l, json{{"k", "leave"}, {"at", now}, {"seat", seat}}, l.committed);
    }
    case OnlineEndpoint::back: {
      Live& l = mine("come back");
      const int seat = l.match.seat_of(player);
      // The stage is tested first, since in a lobby there may be no seat to index. A player who is
      // not away needs no input and gets an answer without events.
      if (l.match.stage() != Stage::Playing || !l.match.seats()[static_cast<size_t>(seat)].away)
        return answer(l, l.committed, player, l.committed);
      return queue(l, json{{"k", "back"}, {"at", now}, {"seat", seat}}, l.committed);
    }
    case OnlineEndpoint::roll:
    case OnlineEndpoint::move: {
      const bool roll = e == OnlineEndpoint::roll;
      const int64_t seq = int_field(req, "seq", 0, kMaxSeq);
      const std::string nonce = roll ? seed_field(req, "nonce") : std::string();
      const int piece = roll ? 0 : static_cast<int>(int_field(req, "piece", 0, 3));
      Live& l = mine(roll ? "roll" : "move");
      const int seat = l.match.seat_of(player);
      // `seq` names the event being answered, so a late or repeated tap is refused here rather
      // than taken as the next action.
      if (auto r = l.match.check_play(seat, seq, roll)) throw BadRequest{*r};
      // legal_moves() has one bit for each piece: with binary 0101 piece 2 may move, as 5 >> 2 is
      // 1, while piece 1 may not, as 5 >> 1 is 2.
      if (!roll && !(rules::legal_moves(l.match.state()) >> piece & 1u))
        refuse_now(409, "illegal_move", "piece " + std::to_string(piece) + " cannot move " + std::to_string(l.match.state().die));
      json in{{"k", roll ? "roll" : "move"}, {"at", now}, {"seat", seat}, {"by", "player"}};
      if (roll) in["nonce"] = nonce;
      else in["piece"] = piece;
      return queue(l, in, seq);
    }
    case OnlineEndpoint::wait: {
      const int64_t after = int_field(req, "after", 0, kMaxSeq);
      Live& l = mine("wait");
      // Measured against committed events: newer ones may exist in memory but could still be
      // undone by a failed write.
      if (after > l.committed)
        refuse_now(400, "bad_request", "\"after\" is beyond the last event, " + std::to_string(l.committed));
      // Nothing follows the last event of a finished match, so a wait there is answered at once
      // rather than held to its time limit.
      const bool ended = l.match.stage() == Stage::Done && l.committed == l.match.last_seq();
      if (after < l.committed || ended || releasing_) return answer(l, after, player, l.committed);
      // A count, not a flag, because a player may hold several waits at once.
      l.presence[player].held += 1;
      l.waiters.push_back(Waiter{player, after, now + settings_.wait_ms, std::move(done)});
      // A moved-from function need not be empty, and handle() would answer at once if it still
      // looked set.
      done = nullptr;
      schedule(l);
      return Reply{};
    }
    case OnlineEndpoint::match: {
      Live& l = mine("look");
      // Drawn as of the committed event, so a client does not see a state that a failed write
      // could take back.
      ojson v = l.match.view(l.committed);
      v["status"] = 1;
      v["slot"] = l.match.slot_of(player);
      v["seat"] = l.match.stage() == Stage::Lobby ? -1 : l.match.seat_of(player);
      return {200, dump(v)};
    }
    case OnlineEndpoint::rating: {
      auto it = ratings_.find(player);
      std::optional<Rating> r;
      // With shared_ set, other processes rate players too, so the copy in memory may be old and
      // the store is asked instead.
      if (it != ratings_.end() && !shared_) r = it->second;
      else if (store_) r = store_->rating(player);
      // A player without a rated match is shown the starting rating; nothing is stored for it.
      Rating x = r ? *r : Rating{player, "", kStartRating, 0, 0};
      return {200, dump(ojson{{"status", 1}, {"rating", x.rating}, {"wins", x.wins}, {"matches", x.matches}})};
    }
  }
  refuse_now(404, "no_endpoint", "no such endpoint");
}

}  // namespace ludo_server::online
