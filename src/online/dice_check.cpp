/*
 * Walks a match's events to find its start, seats and revealed seed, then has dice::verify check
 * the rolls against them; missing events or an unfinished match leave the result Incomplete, with
 * a reason.
 */
#include "online/dice_check.h"

#if LUDO_DICE_CHECK
#include "dice/dice.h"
#endif

namespace online {

DiceCheck check_dice(const std::vector<Event>& events) {
  DiceCheck out;
  const Created* created = nullptr;
  const Started* started = nullptr;
  std::string seed;
  bool ended = false;
  int64_t expect = 1;
  for (const Event& e : events) {
    // Sequence numbers must run from 1 without a gap: given 1, 2, 4, the third event meets expect
    // 3 and the check stops.
    if (e.seq != expect++) {
      out.why = "events are missing";
      return out;
    }
    if (const auto* c = e.as<Created>()) created = c;
    if (const auto* s = e.as<Started>()) started = s;
    if (const auto* o = e.as<Over>()) seed = o->seed, ended = true;
    if (const auto* c = e.as<Closed>()) seed = c->seed, ended = true;
  }
  if (!created || !ended) {
    out.why = !created ? "the match's start was not seen" : "the match is not over";
    return out;
  }
#if LUDO_DICE_CHECK
  std::vector<std::string> seeds;
  std::vector<dice::Roll> rolls;
  if (started)
    for (const StartedSeat& s : started->seats) seeds.push_back(s.seed);
  for (const Event& e : events)
    if (const auto* r = e.as<Rolled>()) rolls.push_back({static_cast<uint32_t>(r->index), r->nonce, r->value});
  // With no Started event, the seed is checked against the commitment with no seats, no rolls and
  // the digest of an empty seed list.
  const dice::Verdict v =
      started ? dice::verify(created->commitment, seed, seeds, started->seeds_digest, rolls)
              : dice::verify(created->commitment, seed, {}, dice::to_hex(dice::seeds_digest({})), {});
  out.result = v.ok ? DiceCheck::Result::Verified : DiceCheck::Result::Mismatch;
  out.bad_roll = v.bad_roll;
  out.why = v.why;
#else
  (void)started;
  out.result = DiceCheck::Result::Unavailable;
  out.why = "this build cannot check the dice";
#endif
  return out;
}

}  // namespace online
