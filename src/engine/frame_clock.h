// Time moved in frames: `frames` of `dt` after `base`. Frames of one length
// then read the same whether they are stepped one at a time or jumped over
// at once, so a headless run that jumps lands every end on its own frame.
#pragma once

#include <cstdint>

namespace eng {

struct FrameClock {
  // Further ahead than any run goes, with room to add to it.
  static constexpr int64_t kNever = INT64_MAX / 4;

  double base = 0, dt = 0;
  int64_t frames = 0;
  double per_second = 0;  // 1 / dt, for a first guess without a division

  // The time `ahead` frames from now.
  double at(int64_t ahead) const { return base + static_cast<double>(frames + ahead) * dt; }
  double now() const { return at(0); }

  // Frames of another length count on from where it stands; true if the
  // length changed.
  bool rebase(double length) {
    if (length == dt) return false;
    base = now(), frames = 0, dt = length;
    per_second = length > 0 ? 1 / length : 0;
    return true;
  }
  void step(double length, int64_t n) {
    rebase(length);
    frames += n;
  }

  // The first frame ahead (1, 2, ...) at whose end the time reaches
  // `target`, `eps` short of it counting as reached. The length is set
  // with rebase() first.
  int64_t frames_to(double target, double eps) const {
    auto reached = [&](int64_t k) { return at(k) + eps >= target; };
    if (!(dt > 0)) return reached(1) ? 1 : kNever;
    // Near the answer (the rounding of the guess does not matter: the
    // loops settle on the first frame that reaches it).
    const double guess = (target - eps - base) * per_second - static_cast<double>(frames);
    if (!(guess <= 1e15)) return kNever;
    int64_t k = guess < 1 ? 1 : static_cast<int64_t>(guess) + 1;
    while (k > 1 && reached(k - 1)) --k;
    while (!reached(k)) ++k;
    return k;
  }
};

}  // namespace eng
