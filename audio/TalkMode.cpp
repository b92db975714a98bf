#include "audio/TalkMode.h"

namespace {
constexpr float kSendAll = -99.0f;
constexpr float kSendNothing = 0.0f;
constexpr float kDetectVoice = 1.0f;
}  // namespace

TalkSettings TalkMode::Open() const {
  return silenceMode_ ? TalkSettings{kDetectVoice, std::nullopt, "VOX"}
                      : TalkSettings{kSendAll, std::nullopt, ""};
}

TalkSettings TalkMode::OnPTTChange(bool checked, bool ctrlDown) {
  pttMode_ = checked;
  if (checked) return SetPTT(ctrlDown);
  TalkSettings settings = Open();
  settings.audioOutput = 0;
  return settings;
}

std::optional<TalkSettings> TalkMode::OnSilenceChange(bool checked) {
  silenceMode_ = checked;
  if (pttMode_) return std::nullopt;
  return Open();
}

std::optional<TalkSettings> TalkMode::CheckPTT(bool ctrlDown) {
  if (!pttMode_ || ctrlDown == pttTalking_) return std::nullopt;
  return SetPTT(ctrlDown);
}

TalkSettings TalkMode::SetPTT(bool talk) {
  pttTalking_ = talk;
  return talk ? TalkSettings{kSendAll, 1, "TALK"} : TalkSettings{kSendNothing, 0, "MUTE"};
}
