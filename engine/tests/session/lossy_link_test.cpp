// A whole call between our caller and our callee over a simulated link that
// loses, duplicates and reorders datagrams, in virtual time: the reliable
// frames must still arrive once each and both ends must finish cleanly.
#include <gtest/gtest.h>

#include <random>

#include "call_fixture.h"

namespace kalvane::session {
namespace {

namespace ft = proto::frame_type;
namespace sub = proto::iax_subclass;

// One end of the simulated call. The callee starts without a call, and deliver() gives it one when
// the first NEW arrives.
struct Side : testing::CallRecorder {
  std::unique_ptr<Call> call;
  std::vector<int> flags;  // state after each change
  void state_changed() override {
    ++state_changes;
    // A change reported while Call::place or Call::take is still running comes before the pointer
    // is assigned, so it is counted but its flags are not recorded.
    if (call) flags.push_back(call->state_flags());
  }
};

class LossyLink {
 public:
  LossyLink(uint32_t seed, double loss, double duplicate, double reorder)
      : rng_(seed), loss_(loss), duplicate_(duplicate), reorder_(reorder) {}

  // Takes what `from` sent and schedules it towards the other side.
  void carry(Side& from, int to, Millis now) {
    for (Datagram& d : from.sent) {
      // Loss is drawn before duplication, so a lost datagram leaves no copy behind. The order of
      // draws is fixed, which lets a seed repeat the same run.
      if (chance(loss_)) continue;
      const int copies = chance(duplicate_) ? 2 : 1;
      for (int i = 0; i < copies; ++i) {
        // Each copy draws its own delay: 5 or 45 ms for the first, 8 or 48 ms for the second. A
        // datagram sent at 100 and held back is due at 145, so one sent at 120 and due at 125
        // overtakes it.
        const Millis delay = 5 + (chance(reorder_) ? 40 : 0) + i * 3;
        flight_.push_back({now + delay, to, d});
      }
    }
    // Without this the next step would send the same datagrams again.
    from.sent.clear();
  }
  // Datagrams due at `now` for side `to`.
  std::vector<Datagram> arrive(int to, Millis now) {
    std::vector<Datagram> due;
    // Datagrams that fall due in the same step come out in the order they were sent, not by due
    // time.
    for (auto it = flight_.begin(); it != flight_.end();) {
      if (it->to == to && it->at <= now) {
        due.push_back(std::move(it->bytes));
        it = flight_.erase(it);
      } else {
        ++it;
      }
    }
    return due;
  }

 private:
  struct InFlight {
    Millis at;
    int to;
    Datagram bytes;
  };
  // The draw lies in [0, 1) and the comparison is strict, so a probability of 0 never hits and the
  // first link case is a clean control run.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  std::mt19937 rng_;
  double loss_, duplicate_, reorder_;
  std::vector<InFlight> flight_;
};

void deliver(Side& side, const Datagram& d, Millis now, bool callee) {
  if (proto::classify(d) == proto::DatagramKind::kMini) {
    if (side.call) side.call->on_mini(*proto::decode_mini(d), now);
    return;
  }
  auto f = proto::decode_full(d);
  ASSERT_TRUE(f);
  // A side without a call accepts nothing but a NEW on the callee. A duplicate NEW finds the call
  // in place and goes to on_frame instead.
  if (!side.call) {
    if (callee && wire::is_iax(*f, sub::kNew)) {
      side.call =
          Call::take(side, 500, *f, CodecChoice{testing::kUlawAlawGsm, IAXC_FORMAT_GSM}, now);
    }
    return;
  }
  side.call->on_frame(*f, now);
}

TEST(LossyLink, WholeCallSurvivesLossDuplicationAndReordering) {
  struct Case {
    double loss, duplicate, reorder;
  };
  const Case links[] = {{0, 0, 0}, {0.1, 0.1, 0.1}, {0.2, 0.05, 0.3}, {0.05, 0.4, 0.4}};
  for (const Case& link_case : links) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(::testing::Message()
                   << "loss " << link_case.loss << " dup " << link_case.duplicate << " reorder "
                   << link_case.reorder << " seed " << seed);
      LossyLink link(seed, link_case.loss, link_case.duplicate, link_case.reorder);
      Side caller, callee;
      caller.call = Call::place(caller, 300, testing::request_to("u:p@peer/100"), 0);
      bool answered = false, dialled = false, hung_up = false;
      Millis up_at = -1;
      const uint8_t voice[33] = {};
      // Arrivals come first, then timers, user actions and sending. The shortest delay equals the
      // step of 5 ms, so what is sent in one step arrives in the next at the earliest.
      for (Millis now = 0; now < 40000; now += 5) {
        for (const Datagram& d : link.arrive(1, now)) deliver(callee, d, now, true);
        for (const Datagram& d : link.arrive(0, now)) deliver(caller, d, now, false);
        caller.call->poll(now);
        if (callee.call) callee.call->poll(now);
        if (callee.call && !answered && now >= 1000 && callee.call->ringing_in()) {
          callee.call->answer(now);
          answered = true;
        }
        // A second of voice once the caller knows the call is up, then a
        // digit, then the caller hangs up.
        if (up_at < 0 && (caller.call->state_flags() & IAXC_CALL_STATE_COMPLETE)) up_at = now;
        // The 5 ms steps are thinned to one packet per 20 ms, about 50 in the second.
        if (up_at >= 0 && now < up_at + 1000 && now % 20 == 0) {
          caller.call->send_voice(IAXC_FORMAT_GSM, voice, sizeof voice, false, now);
        }
        if (up_at >= 0 && !dialled && now >= up_at + 1000) {
          caller.call->send_dtmf('5', now);
          dialled = true;
        }
        // Counted from up_at, so the digit has two seconds to get through, resends included,
        // before the hangup.
        if (dialled && !hung_up && now >= up_at + 3000) {
          caller.call->hangup(now);
          hung_up = true;
        }
        link.carry(caller, 1, now);
        link.carry(callee, 0, now);
        if (hung_up && caller.call->finished() && callee.call && callee.call->finished()) break;
      }
      // The checks below dereference the callee's call, so this one has to stop the test.
      ASSERT_TRUE(callee.call) << "the NEW got through";
      EXPECT_TRUE(answered);
      EXPECT_TRUE(hung_up);
      EXPECT_EQ(callee.agreed, std::vector<int>{IAXC_FORMAT_GSM});
      EXPECT_EQ(caller.agreed, std::vector<int>{IAXC_FORMAT_GSM}) << "ACCEPT exactly once";
      ASSERT_FALSE(caller.flags.empty());
      EXPECT_TRUE(caller.flags.back() & IAXC_CALL_STATE_COMPLETE) << "the caller saw the answer";
      // Mini frames are not repeated when lost, so the bound stays well under the 50 or so that
      // were sent.
      EXPECT_GE(callee.voices.size(), 10u) << "most voice frames arrive";
      EXPECT_EQ(callee.ends, 1);
      EXPECT_TRUE(callee.texts_contain("ended"))
          << "the callee heard the hangup: " << (callee.texts.empty() ? "" : callee.texts.back());
      EXPECT_EQ(caller.ends, 1);
      EXPECT_TRUE(caller.call->finished());
      EXPECT_TRUE(callee.call->finished());
    }
  }
}

}  // namespace
}  // namespace kalvane::session
