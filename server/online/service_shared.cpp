// The online service's requests when several processes share one
// PostgreSQL database. Each process keeps copies of the matches it serves,
// brought up to date from the database's inputs under the match's row lock
// before anything is checked, so every action is applied by the same code on
// the same state wherever it arrives. The database is called outside mu_,
// but for a new match's id check and the look-up of an unknown match.
#include <algorithm>
#include <exception>

#include "online/elo.h"
#include "online/service.h"
#include "storage.h"

namespace ludo_server::online {

namespace {

// Whether the matchmaking index counts `player` as playing or waiting in `m`.
bool holds(const Match& m, const std::string& player) {
  if (m.stage() == Stage::Lobby) return m.slot_of(player) >= 0;
  if (m.stage() != Stage::Playing) return false;
  const int seat = m.seat_of(player);
  if (seat < 0) return false;
  const SeatInfo& s = m.seats()[static_cast<size_t>(seat)];
  return !s.computer && !s.left;
}

Reply storage_down() {
  return {503, "{\"status\":0,\"error\":\"storage unavailable\",\"code\":\"storage\"}"};
}

constexpr int kClaimsAtOnce = 16;
constexpr size_t kMaxHeard = 100000;

}  // namespace

void OnlineService::share(PgShared* shared) { shared_ = shared; }

void OnlineService::forget(const std::string& id, Calls& calls) {
  auto it = matches_.find(id);
  if (it == matches_.end()) return;
  for (Waiter& w : it->second->waiters) calls.push_back([d = std::move(w.done)] { d(storage_down()); });
  matches_.erase(it);
  for (auto a = active_.begin(); a != active_.end();) a = a->second == id ? active_.erase(a) : std::next(a);
  for (auto q = quick_.begin(); q != quick_.end();) q = q->second == id ? quick_.erase(q) : std::next(q);
  for (auto r = rooms_.begin(); r != rooms_.end();) r = r->second == id ? rooms_.erase(r) : std::next(r);
}

void OnlineService::catch_up(const std::string& id, int64_t have, const std::vector<std::string>& inputs,
                             Calls& calls) {
  auto it = matches_.find(id);
  Live* l = it == matches_.end() ? nullptr : it->second.get();
  if (!l) {
    // Only a whole log makes a copy.
    if (have != 0 || inputs.empty()) return;
    auto live = std::make_unique<Live>(id, settings_);
    l = live.get();
    matches_.emplace(id, std::move(live));
  }
  int64_t n = have;
  bool applied = false;
  for (const std::string& text : inputs) {
    ++n;
    if (n <= l->stored) continue;  // this copy has it already
    if (n > l->stored + 1) break;
    if (!l->match.apply(json::parse(text, nullptr, false))) {
      // A log this copy cannot follow: read whole at the next use.
      forget(id, calls);
      return;
    }
    l->stored = l->match.inputs();
    applied = true;
  }
  if (l->match.inputs() == 0) {
    matches_.erase(id);
    return;
  }
  if (auto h = heard_.find(id); h != heard_.end() && h->second <= l->stored) heard_.erase(h);
  if (!applied) return;
  // Read from the database, so committed; an action of this process that
  // is not yet holds the row lock, and no newer input exists meanwhile.
  l->committed = l->match.last_seq();
  l->match.durable_to(l->committed);
  index_after(*l);
  publish(*l, calls);
}

int64_t OnlineService::stored_of(const std::string& id) const {
  std::lock_guard<AdaptiveMutex> lock(mu_);
  auto it = matches_.find(id);
  return it == matches_.end() ? 0 : it->second->stored;
}

void OnlineService::lock_and_catch_up(PgShared::Tx& tx, const std::string& id, Calls& calls) {
  const int64_t have = stored_of(id);
  std::vector<std::string> inputs;
  if (!tx.lock(id, have, inputs) || inputs.empty()) return;
  std::lock_guard<AdaptiveMutex> lock(mu_);
  catch_up(id, have, inputs, calls);
}

void OnlineService::refresh(const std::string& id, Calls& calls) {
  const int64_t have = stored_of(id);
  std::vector<std::string> inputs = shared_->inputs_after(id, have);
  if (inputs.empty()) return;
  std::lock_guard<AdaptiveMutex> lock(mu_);
  catch_up(id, have, inputs, calls);
}

void OnlineService::heard(const std::vector<Notice>& notices) {
  Calls calls;
  // Matches held here whose notice did not carry what the copy lacks.
  std::map<std::string, int64_t> fetch;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    for (const Notice& n : notices) {
      const int64_t last = n.first + n.count - 1;
      auto it = matches_.find(n.match);
      if (it == matches_.end()) {
        // Not held here (or not yet): a wait that comes for it reads it first.
        if (heard_.size() >= kMaxHeard) heard_.clear();
        int64_t& h = heard_[n.match];
        h = std::max(h, last);
        continue;
      }
      Live& l = *it->second;
      if (last <= l.stored) continue;
      // Until the copy has them, a wait here reads the database first.
      int64_t& h = heard_[n.match];
      h = std::max(h, last);
      if (fetch.count(n.match)) continue;  // read below, with this one
      if (!n.inputs.empty() && n.first <= l.stored + 1) catch_up(n.match, n.first - 1, n.inputs, calls);
      else fetch.emplace(n.match, l.stored);
    }
  }
  for (const auto& [id, after] : fetch) {
    try {
      std::vector<std::string> inputs = shared_->inputs_after(id, after);
      std::lock_guard<AdaptiveMutex> lock(mu_);
      catch_up(id, after, inputs, calls);
    } catch (const std::exception&) {
      // The next notice or request reads it.
    }
  }
  for (auto& c : calls) c();
}

Reply OnlineService::dispatch_shared(OnlineEndpoint e, const json& req, Done& done, Calls& calls) {
  const std::string player = player_field(req);
  if (e == OnlineEndpoint::rating) {
    // Other processes credit too: the stored row, read outside the lock.
    std::optional<Rating> r = store_ ? store_->rating(player) : std::nullopt;
    const Rating x = r ? *r : Rating{player, "", kStartRating, 0, 0};
    return {200, ojson{{"status", 1}, {"rating", x.rating}, {"wins", x.wins}, {"matches", x.matches}}.dump(-1, ' ', true)};
  }
  if (e == OnlineEndpoint::wait || e == OnlineEndpoint::match) {
    const std::string id = match_field(req);
    bool current = false;
    if (e == OnlineEndpoint::wait) {
      // Every commit is told to this process too: a copy it holds is
      // current unless the client knows of more, or a notice said so.
      const int64_t after = int_field(req, "after", 0, INT32_MAX);
      std::lock_guard<AdaptiveMutex> lock(mu_);
      auto it = matches_.find(id);
      auto h = heard_.find(id);
      current = it != matches_.end() && after <= it->second->committed &&
                (h == heard_.end() || h->second <= it->second->stored);
      if (current) return dispatch(e, req, done, calls);
    }
    refresh(id, calls);
    for (int again = 0;; ++again) {
      {
        std::lock_guard<AdaptiveMutex> lock(mu_);
        auto h = heard_.find(id);
        auto it = matches_.find(id);
        const bool behind = h != heard_.end() && it != matches_.end() && h->second > it->second->stored;
        // Checked and held under one lock: a notice after it finds the wait.
        if (!behind || again >= 3) return dispatch(e, req, done, calls);
      }
      refresh(id, calls);
    }
  }

  if (e == OnlineEndpoint::quick) return quick_shared(req, done, calls);

  PgShared::Tx tx(*shared_);
  std::vector<std::string> locked;
  std::optional<std::string> active, lobby, room;
  int seats = 0;
  std::string code;
  const bool matchmaking =
      e == OnlineEndpoint::quick || e == OnlineEndpoint::room_create || e == OnlineEndpoint::room_join;
  if (matchmaking) {
    tx.lock_matchmaking();
    active = tx.active_of(player);
    if (e == OnlineEndpoint::quick) {
      seats = static_cast<int>(int_field(req, "seats", 2, 4));
      lobby = tx.quick_lobby(seats);
    }
    if (e == OnlineEndpoint::room_join) {
      code = code_field(req);
      room = tx.room(code);
    }
    for (const std::optional<std::string>* id : {&active, &lobby, &room}) {
      if (!*id || std::find(locked.begin(), locked.end(), **id) != locked.end()) continue;
      locked.push_back(**id);
      lock_and_catch_up(tx, **id, calls);
    }
  } else {
    locked.push_back(match_field(req));
    lock_and_catch_up(tx, locked.back(), calls);
  }

  std::vector<Pending> work;
  std::map<std::string, Indexed> before;
  Reply now;
  std::exception_ptr refused;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    if (matchmaking) {
      // The database's index, not this process's view of it.
      active_.erase(player);
      if (active) {
        auto it = matches_.find(*active);
        if (it != matches_.end() && holds(it->second->match, player)) active_[player] = *active;
      }
      if (e == OnlineEndpoint::quick) {
        quick_.erase(seats);
        if (lobby) quick_[seats] = *lobby;
      }
      if (e == OnlineEndpoint::room_join) {
        rooms_.erase(code);
        if (room) rooms_[code] = *room;
      }
    }
    for (const std::string& id : locked)
      if (auto it = matches_.find(id); it != matches_.end())
        before[id] = Indexed{it->second->indexed, it->second->match.stage()};
    try {
      now = dispatch(e, req, done, calls);
    } catch (...) {
      refused = std::current_exception();
    }
    work.swap(pending_);
  }
  // A refusal after an input (the last seat's join, then its start) keeps
  // the input, as without sharing.
  if (!work.empty()) commit_shared(tx, work, before, {}, calls);
  if (refused) std::rethrow_exception(refused);
  return now;
}

Reply OnlineService::quick_shared(const json& req, Done& done, Calls& calls) {
  int_field(req, "seats", 2, 4);  // a malformed request waits for no one
  QuickJoin me;
  me.req = &req;
  me.done = &done;
  std::unique_lock<std::mutex> lock(quick_mu_);
  quick_queue_.push_back(&me);
  while (!me.finished) {
    if (quick_busy_) {
      quick_cv_.wait(lock);
      continue;
    }
    // No batch runs: this request takes every one that waits.
    quick_busy_ = true;
    std::vector<QuickJoin*> batch;
    batch.swap(quick_queue_);
    lock.unlock();
    quick_batch(batch, calls);
    lock.lock();
    for (QuickJoin* q : batch) q->finished = true;
    quick_busy_ = false;
    quick_cv_.notify_all();
  }
  lock.unlock();
  if (me.error) std::rethrow_exception(me.error);
  return me.now;
}

void OnlineService::quick_batch(const std::vector<QuickJoin*>& batch, Calls& calls) {
  try {
    PgShared::Tx tx(*shared_);
    tx.lock_matchmaking();
    std::map<std::string, std::optional<std::string>> actives;
    std::map<int, std::optional<std::string>> lobbies;
    std::vector<std::string> locked;
    auto lock_one = [&](const std::optional<std::string>& id) {
      if (!id || std::find(locked.begin(), locked.end(), *id) != locked.end()) return;
      locked.push_back(*id);
      lock_and_catch_up(tx, *id, calls);
    };
    for (QuickJoin* q : batch) {
      const std::string player = player_field(*q->req);
      const int seats = static_cast<int>(int_field(*q->req, "seats", 2, 4));
      if (!actives.count(player)) lock_one(actives[player] = tx.active_of(player));
      if (!lobbies.count(seats)) lock_one(lobbies[seats] = tx.quick_lobby(seats));
    }
    std::vector<Pending> work;
    std::map<std::string, Indexed> before;
    {
      std::lock_guard<AdaptiveMutex> lock(mu_);
      // The database's index, not this process's view of it; after the
      // first join of the batch, what the batch did.
      for (const auto& [player, id] : actives) {
        active_.erase(player);
        if (!id) continue;
        auto it = matches_.find(*id);
        if (it != matches_.end() && holds(it->second->match, player)) active_[player] = *id;
      }
      for (const auto& [seats, id] : lobbies) {
        quick_.erase(seats);
        if (id) quick_[seats] = *id;
      }
      for (const std::string& id : locked)
        if (auto it = matches_.find(id); it != matches_.end())
          before[id] = Indexed{it->second->indexed, it->second->match.stage()};
      for (QuickJoin* q : batch) {
        try {
          q->now = dispatch(OnlineEndpoint::quick, *q->req, *q->done, calls);
        } catch (...) {
          q->error = std::current_exception();
        }
      }
      work.swap(pending_);
    }
    if (!work.empty()) commit_shared(tx, work, before, {}, calls);
  } catch (...) {
    // Before any join was made: all of them fail alike.
    for (QuickJoin* q : batch)
      if (!q->error) q->error = std::current_exception();
  }
}

void OnlineService::commit_shared(PgShared::Tx& tx, std::vector<Pending>& work,
                                  const std::map<std::string, Indexed>& before, const std::vector<std::string>& claimed,
                                  Calls& calls) {
  struct Credit {
    std::vector<std::pair<std::string, std::string>> order;
    bool first_won = false;
  };
  std::vector<MatchWrite> writes;
  std::vector<Credit> credits;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    std::map<std::string, size_t> at;
    auto slot = [&](const std::string& id) -> MatchWrite& {
      auto [it, fresh] = at.try_emplace(id, writes.size());
      if (fresh) writes.emplace_back().match = id;
      return writes[it->second];
    };
    for (const std::string& id : claimed) slot(id);
    for (Pending& p : work) {
      for (Batch::Input& in : p.batch.inputs) {
        MatchWrite& w = slot(in.match);
        if (w.inputs.empty()) w.first = in.n;
        w.inputs.push_back(std::move(in.body));
      }
      for (Batch::Finished& f : p.batch.finished) slot(f.match).finished = std::move(f);
    }
    for (MatchWrite& w : writes) {
      auto it = matches_.find(w.match);
      if (it == matches_.end()) continue;  // unreadable: its clock is turned off
      const Live& l = *it->second;
      const Match& m = l.match;
      if (w.inputs.empty()) w.first = l.stored + 1;
      w.due = m.next_deadline();
      auto b = before.find(w.match);
      w.reindex = b == before.end() || b->second.players != l.indexed || b->second.stage != m.stage();
      w.players = l.indexed;
      if (m.kind() == Kind::Quick && m.stage() == Stage::Lobby) w.quick_seats = m.capacity();
      if (m.kind() == Kind::Room && m.stage() != Stage::Done) w.room = m.code();
      w.room_created = w.first == 1;
      if (w.finished && !m.seats().empty()) {
        Credit c;
        const std::vector<int> order = m.final_order();
        for (int seat : order) {
          const SeatInfo& s = m.seats()[static_cast<size_t>(seat)];
          if (!s.computer) c.order.emplace_back(s.player.id, s.player.name);
        }
        c.first_won = !m.seats()[static_cast<size_t>(order.front())].computer;
        if (!c.order.empty()) credits.push_back(std::move(c));
      }
    }
  }
  bool ok = true;
  std::vector<Rating> credited;
  try {
    for (const MatchWrite& w : writes) tx.write(w);
    for (const Credit& c : credits)
      for (Rating& r : tx.credit(c.order, c.first_won)) credited.push_back(std::move(r));
    tx.commit();
  } catch (const std::exception&) {
    ok = false;
  }
  std::lock_guard<AdaptiveMutex> lock(mu_);
  if (!ok) {
    // What was not written did not happen: the copies are read again.
    for (Pending& p : work)
      if (p.done) calls.push_back([d = std::move(p.done)] { d(storage_down()); });
    for (const MatchWrite& w : writes) forget(w.match, calls);
    return;
  }
  for (Pending& p : work) {
    auto it = matches_.find(p.match);
    if (it != matches_.end()) {
      it->second->committed = std::max(it->second->committed, p.seq);
      it->second->match.durable_to(it->second->committed);
    }
    if (p.done) calls.push_back([d = std::move(p.done), r = std::move(p.reply)] { d(r); });
  }
  shared_->notify(writes);
  for (const MatchWrite& w : writes)
    if (auto it = matches_.find(w.match); it != matches_.end()) publish(*it->second, calls);
  if (credited.empty()) return;
  std::lock_guard<std::mutex> board(board_mu_);
  for (const Rating& r : credited) {
    ratings_.insert_or_assign(r.player, r);
    board_.insert_or_assign(r.player, r);
  }
  board_dirty_ = true;
}

void OnlineService::flush_seen() {
  const int64_t now = now_();
  if (now - seen_flushed_ < std::max<int64_t>(10, settings_.away_ms / 3)) return;
  const int64_t since = seen_flushed_;
  seen_flushed_ = now;
  std::vector<PgShared::Seen> seen;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    for (const auto& [id, l] : matches_) {
      if (l->match.stage() != Stage::Playing) continue;
      for (const auto& [player, p] : l->presence) {
        if (p.held > 0) seen.push_back({id, player, now});
        else if (p.last_seen > since) seen.push_back({id, player, p.last_seen});
      }
    }
  }
  shared_->mark_seen(seen);
}

bool OnlineService::claim_due() {
  PgShared::Tx tx(*shared_);
  const int64_t now = now_();
  const std::vector<std::string> ids = tx.claim_due(now, kClaimsAtOnce);
  if (ids.empty()) return false;
  Calls calls;
  for (const std::string& id : ids) lock_and_catch_up(tx, id, calls);
  // Who was heard from, for the matches with a person still playing.
  std::map<std::string, std::map<std::string, int64_t>> heard_from;
  {
    std::vector<std::string> playing;
    {
      std::lock_guard<AdaptiveMutex> lock(mu_);
      for (const std::string& id : ids) {
        auto it = matches_.find(id);
        if (it == matches_.end() || it->second->match.stage() != Stage::Playing) continue;
        for (const SeatInfo& s : it->second->match.seats())
          if (!s.by_computer()) {
            playing.push_back(id);
            break;
          }
      }
    }
    for (const std::string& id : playing)
      for (auto& [player, at] : tx.seen(id)) heard_from[id][player] = at;
  }
  std::vector<PgShared::Seen> first_seen;
  std::vector<Pending> work;
  std::map<std::string, Indexed> before;
  {
    std::lock_guard<AdaptiveMutex> lock(mu_);
    for (const std::string& id : ids) {
      auto it = matches_.find(id);
      if (it == matches_.end()) continue;
      Live& l = *it->second;
      before[id] = Indexed{l.indexed, l.match.stage()};
      for (int guard = 0; guard < 8; ++guard) {
        std::optional<json> in = l.match.due(now);
        if (!in || !input(l, *in, nullptr, 0, "")) break;
      }
      if (l.match.stage() != Stage::Playing) continue;
      const std::map<std::string, int64_t>& db = heard_from[id];
      for (size_t i = 0; i < l.match.seats().size(); ++i) {
        const SeatInfo& s = l.match.seats()[i];
        if (s.by_computer()) continue;
        // The latest any process knows of: the database's, or this one's.
        std::optional<int64_t> last;
        if (auto d = db.find(s.player.id); d != db.end()) last = d->second;
        if (auto p = l.presence.find(s.player.id); p != l.presence.end())
          last = std::max(last.value_or(0), p->second.held > 0 ? now : p->second.last_seen);
        if (!last) first_seen.push_back({id, s.player.id, now});  // counted from now, as one process does
        else if (now - *last >= settings_.away_ms)
          input(l, json{{"k", "away"}, {"at", now}, {"seat", i}}, nullptr, 0, "");
      }
    }
    work.swap(pending_);
  }
  commit_shared(tx, work, before, ids, calls);
  for (auto& c : calls) c();
  shared_->mark_seen(first_seen);
  return ids.size() == static_cast<size_t>(kClaimsAtOnce);
}

}  // namespace ludo_server::online
