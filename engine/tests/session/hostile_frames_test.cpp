// Frames a confused or hostile peer may send, in every phase of a call and a
// registration: nothing may crash, and only a real ending may end the call.
#include <gtest/gtest.h>

#include <random>

#include "call_fixture.h"
#include "session/registration.h"

namespace kalvane::session {
namespace {

namespace sub = proto::iax_subclass;
namespace ft = proto::frame_type;

// Mostly in sequence (so that the frames get acted on), sometimes not.
proto::FullFrame random_frame(std::mt19937& rng, uint16_t dest, uint8_t& next_oseqno) {
  proto::FullFrame f;
  f.source_call = 4000;
  f.dest_call = dest;
  f.timestamp = rng();
  f.oseqno = rng() % 4 ? next_oseqno : static_cast<uint8_t>(rng());
  f.iseqno = static_cast<uint8_t>(rng());
  const uint8_t types[] = {ft::kIax,     ft::kControl, ft::kVoice, ft::kCng, ft::kText,
                           ft::kDtmfEnd, ft::kVideo,   0x0D,       0x7F};
  f.type = types[rng() % std::size(types)];
  f.subclass = rng() % 0x80;
  if (f.type == ft::kIax) {
    // Well-formed elements with random contents, so the frame is not
    // discarded as undecodable.
    proto::IeList ies;
    for (size_t i = rng() % 5; i > 0; --i) {
      std::vector<uint8_t> data(rng() % 12);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      ies.add_bytes(static_cast<uint8_t>(rng() % 0x40), data);
    }
    f.payload = proto::encode_ies(ies);
  } else {
    for (size_t i = rng() % 40; i > 0; --i) f.payload.push_back(static_cast<uint8_t>(rng()));
  }
  if (f.oseqno == next_oseqno && !is_unsequenced(f)) ++next_oseqno;
  return f;
}

bool is_ending(const proto::FullFrame& f) {
  if (f.type == ft::kIax) {
    // AUTHREQ loops and an ACCEPT of a codec we cannot use end a call too.
    return f.subclass == sub::kHangup || f.subclass == sub::kReject || f.subclass == sub::kInval ||
           f.subclass == sub::kAuthReq || f.subclass == sub::kAccept;
  }
  return f.type == ft::kControl && (f.subclass == 1 || f.subclass == 5 || f.subclass == 8);
}

TEST(HostileFrames, RandomFramesNeverCrashACallInAnyPhase) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    testing::CallRecorder rec;
    auto call = Call::place(rec, 300, testing::request_to("u:p@h/1"), 0);
    Millis now = 0;
    uint8_t next = 0;
    for (int i = 0; i < 200 && !call->ended(); ++i) {
      proto::FullFrame f = random_frame(rng, 300, next);
      const bool ends = is_ending(f);
      call->on_frame(f, now);
      if (!ends && rec.ends) {
        // Only a frame processed in sequence may end the call, and then only
        // an ending one (or a setup the engine had to give up).
        ADD_FAILURE() << "seed " << seed << ": ended by type " << int(f.type) << " subclass "
                      << f.subclass;
        break;
      }
      proto::MiniFrame m;
      m.source_call = f.source_call;
      m.timestamp = static_cast<uint16_t>(rng());
      m.payload.assign(rng() % 200, 0x55);
      call->on_mini(m, now);
      call->poll(now += 7);
    }
  }
}

struct NullRegistrationListener : RegistrationListener {
  void transmit(const Datagram&) override {}
  void reply(int, int) override {}
  void text(int, const std::string&) override {}
  uint16_t new_call_number() override { return 42; }
};

TEST(HostileFrames, RandomFramesNeverCrashARegistration) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    NullRegistrationListener listener;
    Registration reg(listener, Account{"u", "p", "h"});
    reg.address_ready(0);
    uint8_t next = 0;
    for (int i = 0; i < 200; ++i) {
      reg.on_frame(random_frame(rng, 42, next), i * 11);
      reg.poll(i * 11);
      if (reg.state() == Registration::State::kResolve) reg.address_ready(i * 11);
    }
    EXPECT_FALSE(reg.done()) << "only a release ends a registration";
  }
}

}  // namespace
}  // namespace kalvane::session
