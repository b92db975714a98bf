/*
 * Transitions update the caller's PttState and return settings for the caller to apply, with
 * push-to-talk taking precedence over silence mode.
 */
#include "audio/TalkMode.h"

namespace {
constexpr float kSendAll = -99.0f;
constexpr float kSendNothing = 0.0f;
constexpr float kDetectVoice = 1.0f;
}  // namespace

TalkSettings TalkMode::Open() const {
  return state_.silenceMode ? TalkSettings{kDetectVoice, std::nullopt, "VOX"}
                            : TalkSettings{kSendAll, std::nullopt, ""};
}

TalkSettings TalkMode::OnPTTChange(bool checked, bool ctrlDown) {
  state_.pttMode = checked;
  if (checked) return SetPTT(ctrlDown);
  TalkSettings settings = Open();
  // Open leaves the output unset, so received audio silenced by talking would stay silenced
  // without this.
  settings.audioOutput = 0;
  return settings;
}

std::optional<TalkSettings> TalkMode::OnSilenceChange(bool checked) {
  state_.silenceMode = checked;
  // The choice is stored all the same and takes effect through Open once push-to-talk ends.
  if (state_.pttMode) return std::nullopt;
  return Open();
}

std::optional<TalkSettings> TalkMode::CheckPTT(bool ctrlDown) {
  if (!state_.pttMode || ctrlDown == state_.pttTalking) return std::nullopt;
  return SetPTT(ctrlDown);
}

TalkSettings TalkMode::SetPTT(bool talk) {
  state_.pttTalking = talk;
  return talk ? TalkSettings{kSendAll, 1, "TALK"} : TalkSettings{kSendNothing, 0, "MUTE"};
}
