// Call quality through the UDP impairment relay: a call's voice from the
// test peer crosses the relay without loss and with a tenth lost; the call
// list's mark differs and its loss figure matches what the relay dropped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "E2eSupport.h"
#include "calls/CallList.h"
#include "frame/MyFrame.h"
#include "iaxpeer/peer_process.h"
#include "iaxpeer/wait_scale.h"

namespace {

using kalvane::test::JsonField;
using kalvane::test::PeerProcess;

constexpr int kFrames = 750;  // 15 s of voice

struct Relayed {
  QualityMark mark;
  double engineLoss;  // percent, from the call list's figures
  double relayLoss;   // percent of what the relay passed towards the engine
  std::string figures;
};

// The relay's count `key` of direction `dir` in its final stats line.
double StatOf(const std::string& stats, const std::string& dir, const std::string& key) {
  const size_t at = stats.find("\"" + dir + "\"");
  if (at == std::string::npos) return -1;
  const std::string part = stats.substr(at, stats.find('}', at) - at + 1);
  return std::atof(JsonField(part, key).c_str());
}

Relayed CallThroughRelay(int lossPct) {
  Relayed r{QualityMark::Unknown, -1, -1, ""};
  e2e::Peer peer({"--on-new", "answer", "--answer-delay", "100"});
  EXPECT_GT(peer.port(), 0);
  PeerProcess relay({"python3", RELAY_PY, "--target", "127.0.0.1:" + std::to_string(peer.port()),
                     "--loss", std::to_string(lossPct), "--seed", "11", "--duration", "110"});
  const std::string listening = relay.WaitFor("\"listening\"", kalvane::test::ScaledWaitMs(10000));
  EXPECT_FALSE(listening.empty()) << "the relay did not start";
  const std::string port = JsonField(listening, "port");

  MyFrame* frame = e2e::StartKalvane(
      "[Prefs]\nDefaultAccount=peer\nnCalls=2\n[Accounts/peer]\nHost=127.0.0.1:" + port +
      "\nUsername=alice\nPassword=secret\n");
  EXPECT_NE(frame, nullptr);
  if (!frame) return r;
  CallList* list = frame->calls;
  frame->extensionCombo->ChangeValue("2001");
  wxCommandEvent dial;
  frame->OnDialDirect(dial);
  EXPECT_FALSE(peer.WaitFor({"\"answered_sent\""}, 20000).empty()) << "the call was not answered";
  EXPECT_TRUE(
      e2e::PumpUntil([&] { return e2e::StateWord(list->GetItemText(0, 1)) == "active"; }, 20000));
  peer.Send(R"({"cmd": "send_voice", "tone": 440, "frames": )" + std::to_string(kFrames) + "}");
  EXPECT_FALSE(peer.WaitFor({"\"voice_sent\""}, 60000).empty()) << "the voice did not go";
  // The next reports count the last frames too.
  e2e::PumpUntil([] { return false; }, 3500);
  const CallQuality& q = list->QualityOf(0);
  r.mark = q.mark;
  r.engineLoss = q.lossPct;
  r.figures = std::string(list->GetItemText(0, 3).utf8_str()) + " " +
              std::string(FiguresText(q).utf8_str());
  e2e::Screenshot("quality-" + std::to_string(lossPct));

  relay.Send(R"({"cmd": "quit"})");
  const std::string stats = relay.WaitFor("\"stats\"", kalvane::test::ScaledWaitMs(10000));
  const double received = StatOf(stats, "down", "received");
  const double lost = StatOf(stats, "down", "lost");
  if (received > 0) r.relayLoss = 100.0 * lost / received;
  return r;
}

TEST(QualityE2e, NoLossMarksTheCallGood) {
  const Relayed r = CallThroughRelay(0);
  EXPECT_EQ(r.mark, QualityMark::Good) << r.figures;
  EXPECT_NEAR(r.engineLoss, 0.0, 0.5) << r.figures;
  EXPECT_EQ(r.relayLoss, 0.0);
}

TEST(QualityE2e, TenthLostMarksThePoorCallAndCountsTheLoss) {
  const Relayed r = CallThroughRelay(10);
  EXPECT_EQ(r.mark, QualityMark::Poor) << r.figures;
  ASSERT_GT(r.relayLoss, 5.0) << "the relay lost too little to judge";
  EXPECT_NEAR(r.engineLoss, r.relayLoss, 3.0) << r.figures << " relay " << r.relayLoss;
  std::fprintf(stderr, "quality at 10%%: %s; relay lost %.1f %%\n", r.figures.c_str(), r.relayLoss);
}

}  // namespace
