/*
 * Decides the fate of each datagram and carries it out, using the caller's rule if one is set and
 * seeded random draws otherwise. process() hands back what goes on immediately and puts delayed
 * datagrams into held_, which both directions share. They leave it only through release_due(), so
 * the caller has to keep asking, and next_due_ms() tells it when. Time comes solely from the
 * caller, so all calls must use the same clock.
 */
#include "tests/support/fault_filter.h"

#include <algorithm>

namespace kalvane::transport {

FaultFilter::FaultFilter(uint64_t seed, Rates rates, int64_t delay_ms)
    : random_(seed), rates_(rates), delay_ms_(delay_ms) {}

// rates_ stays at zero here, so an empty rule falls back to random_action() and passes everything.
FaultFilter::FaultFilter(uint64_t seed, FaultRule rule, int64_t delay_ms)
    : random_(seed), rule_(std::move(rule)), delay_ms_(delay_ms) {}

// Each rate applies only to what the earlier checks let through. With drop 0.2 and duplicate 0.2,
// the share duplicated is 0.8 * 0.2 = 0.16. The number of draws depends on the outcome, so
// reordering the checks changes the sequence a seed produces.
FaultAction FaultFilter::random_action() {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (chance(random_) < rates_.drop) return FaultAction::kDrop;
  if (chance(random_) < rates_.duplicate) return FaultAction::kDuplicate;
  if (chance(random_) < rates_.delay) return FaultAction::kDelay;
  if (chance(random_) < rates_.corrupt) return FaultAction::kCorrupt;
  return FaultAction::kPass;
}

void FaultFilter::corrupt(std::vector<uint8_t>& bytes) {
  // Without this return, the upper bound below would wrap around to a huge position for an empty
  // datagram.
  if (bytes.empty()) return;
  std::uniform_int_distribution<size_t> position(0, bytes.size() * 8 - 1);
  std::uniform_int_distribution<int> flips(1, 3);
  for (int n = flips(random_); n > 0; --n) {
    const size_t bit = position(random_);
    // Positions count bits across the whole datagram: bit 13 is in byte 1, with mask 1 << 5.
    bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  }
}

std::vector<Datagram> FaultFilter::process(Direction direction, Datagram datagram, int64_t now_ms) {
  const FaultAction action = rule_ ? rule_(direction, datagram) : random_action();
  std::vector<Datagram> out;
  switch (action) {
    case FaultAction::kPass:
      ++counts_.passed;
      out.push_back(std::move(datagram));
      break;
    case FaultAction::kDrop:
      ++counts_.dropped;
      break;
    case FaultAction::kDuplicate:
      ++counts_.duplicated;
      // The first push must copy, since the second one moves the datagram away.
      out.push_back(datagram);
      out.push_back(std::move(datagram));
      break;
    case FaultAction::kDelay:
      ++counts_.delayed;
      held_.push_back({direction, now_ms + delay_ms_, std::move(datagram)});
      break;
    case FaultAction::kCorrupt:
      ++counts_.corrupted;
      corrupt(datagram.bytes);
      out.push_back(std::move(datagram));
      break;
  }
  return out;
}

std::vector<Datagram> FaultFilter::release_due(Direction direction, int64_t now_ms) {
  std::vector<Datagram> out;
  // held_ is in order of arrival and every hold is equally long, so the due
  // ones of a direction come first among that direction's.
  auto keep = std::stable_partition(held_.begin(), held_.end(), [&](const Held& h) {
    return !(h.direction == direction && h.due_ms <= now_ms);
  });
  for (auto it = keep; it != held_.end(); ++it) out.push_back(std::move(it->datagram));
  held_.erase(keep, held_.end());
  return out;
}

std::optional<int64_t> FaultFilter::next_due_ms() const {
  if (held_.empty()) return std::nullopt;
  int64_t due = held_.front().due_ms;
  // Looks at both directions, so the result may belong to a direction the caller is not about to
  // release.
  for (const auto& h : held_) due = std::min(due, h.due_ms);
  return due;
}

}  // namespace kalvane::transport
