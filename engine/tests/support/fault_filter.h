// A hook between the socket and the session for tests: every datagram in
// either direction passes a rule that may drop, duplicate, delay or corrupt
// it. The random rule is seeded, so a run can be repeated exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "transport/address.h"

namespace kalvane::transport {

enum class Direction { kOutgoing, kIncoming };

enum class FaultAction { kPass, kDrop, kDuplicate, kDelay, kCorrupt };

struct Datagram {
  SocketAddress peer;  // destination when outgoing, source when incoming
  std::vector<uint8_t> bytes;
};

// Decides what happens to one datagram.
using FaultRule = std::function<FaultAction(Direction, const Datagram&)>;

class FaultFilter {
 public:
  struct Rates {  // probabilities, each 0..1, applied in this order
    double drop = 0;
    double duplicate = 0;
    double delay = 0;
    double corrupt = 0;
  };

  // A random rule with `rates`, seeded with `seed`.
  FaultFilter(uint64_t seed, Rates rates, int64_t delay_ms = 100);
  // A rule of the test's own; corruption still uses the seeded generator.
  FaultFilter(uint64_t seed, FaultRule rule, int64_t delay_ms = 100);

  // Runs `datagram` through the rule at time `now_ms`. Returns what is to be
  // delivered now: nothing, the datagram, a corrupted copy, or two copies.
  // Delayed datagrams are held until release_due().
  std::vector<Datagram> process(Direction direction, Datagram datagram, int64_t now_ms);
  // Held datagrams of `direction` whose time has come, oldest first.
  std::vector<Datagram> release_due(Direction direction, int64_t now_ms);
  // When the next held datagram is due, if any is held.
  std::optional<int64_t> next_due_ms() const;

  struct Counts {
    int passed = 0, dropped = 0, duplicated = 0, delayed = 0, corrupted = 0;
  };
  const Counts& counts() const { return counts_; }

 private:
  struct Held {
    Direction direction;
    int64_t due_ms;
    Datagram datagram;
  };

  FaultAction random_action();
  void corrupt(std::vector<uint8_t>& bytes);

  std::mt19937_64 random_;
  Rates rates_;
  FaultRule rule_;
  int64_t delay_ms_;
  std::vector<Held> held_;
  Counts counts_;
};

}  // namespace kalvane::transport
