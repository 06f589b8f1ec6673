/*
 * Holds delayed calls in an unsorted list and runs the due ones by time, then by order of adding.
 * The earliest due time is cached in next_, and removals mark it stale so that next_due() works it
 * out again.
 */
#include "engine/scheduler.h"

#include <algorithm>

#include "engine/engine.h"

namespace eng {

void Scheduler::add(uint64_t obj, Behaviour* b, const std::string& op, double due, double every) {
  // Elements of an unordered_set keep their address when it grows, so the name pointer stays
  // valid.
  calls_.push_back({obj, b, &*names_.insert(op).first, due, every, seq_++});
  if (!next_stale_) next_ = std::min(next_, due);
}

void Scheduler::cancel(const Behaviour* b, const std::string& op) {
  auto gone = std::remove_if(calls_.begin(), calls_.end(),
                             [&](const Call& c) { return c.b == b && (op.empty() || *c.op == op); });
  if (gone == calls_.end()) return;
  calls_.erase(gone, calls_.end());
  next_stale_ = true;
}

bool Scheduler::pending(const Behaviour* b, const std::string& op) const {
  for (auto& c : calls_)
    if (c.b == b && *c.op == op) return true;
  return false;
}

double Scheduler::next_due() const {
  if (next_stale_) {
    next_ = std::numeric_limits<double>::infinity();
    for (auto& c : calls_) next_ = std::min(next_, c.due);
    next_stale_ = false;
  }
  return next_;
}

void Scheduler::run_due(Engine& e, double now) {
  if (next_due() > now + kEps) return;
  due_.clear();
  for (auto& c : calls_)
    if (c.due <= now + kEps) due_.push_back({c.due, c.seq});
  std::sort(due_.begin(), due_.end(),
            [](const Due& a, const Due& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
  next_stale_ = true;
  // Operations may add or cancel calls, which moves the entries of calls_, so each one is found
  // afresh by its number.
  for (size_t k = 0; k < due_.size(); ++k) {
    const uint64_t seq = due_[k].seq;
    auto it = std::find_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.seq == seq; });
    if (it == calls_.end()) continue;  // cancelled by an earlier call
    if (!e.alive(it->obj)) {
      calls_.erase(it);
      continue;
    }
    Behaviour* b = it->b;
    const std::string* op = it->op;  // its call may be erased meanwhile
    // Moved on before the call, so the operation can cancel its own repeat. The step counts from
    // the old due time, so late frames cause no drift.
    if (it->every > 0)
      it->due += it->every;
    else
      calls_.erase(it);
    // A call due while its object is inactive is skipped, not postponed.
    if (b->object()->active()) b->call(*op);
    next_stale_ = true;
  }
}

void Scheduler::drop_dead(const Engine& e) {
  auto gone = std::remove_if(calls_.begin(), calls_.end(), [&](const Call& c) { return !e.alive(c.obj); });
  if (gone == calls_.end()) return;
  calls_.erase(gone, calls_.end());
  next_stale_ = true;
}

void Scheduler::clear() {
  calls_.clear();
  next_stale_ = true;
}

}  // namespace eng
