/*
 * Keeps the menu state in PttState and works out which threshold, audio switch and status text
 * follow from each change. Mute outranks push-to-talk, which outranks silence suppression; an
 * overruled mode is still recorded and takes effect once the others are off.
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

TalkSettings TalkMode::Muted() const { return TalkSettings{kSendNothing, 0, "MUTED"}; }

TalkSettings TalkMode::OnMuteChange(bool muted) {
  state_.muted = muted;
  if (muted) return Muted();
  if (state_.pttMode) return SetPTT(state_.pttTalking);
  TalkSettings settings = Open();
  settings.audioOutput = 0;
  return settings;
}

TalkSettings TalkMode::OnPTTChange(bool checked, bool ctrlDown) {
  state_.pttMode = checked;
  if (state_.muted) {
    state_.pttTalking = checked && ctrlDown;
    return Muted();
  }
  if (checked) return SetPTT(ctrlDown);
  TalkSettings settings = Open();
  // Talking had set the switch to 1; without this 0, received audio would stay silenced after
  // push-to-talk ends.
  settings.audioOutput = 0;
  return settings;
}

std::optional<TalkSettings> TalkMode::OnSilenceChange(bool checked) {
  state_.silenceMode = checked;
  if (state_.pttMode || state_.muted) return std::nullopt;
  return Open();
}

std::optional<TalkSettings> TalkMode::CheckPTT(bool ctrlDown) {
  // Acts on key changes only: of ten ticks after Ctrl goes down, just the first yields settings.
  if (!state_.pttMode || ctrlDown == state_.pttTalking) return std::nullopt;
  if (state_.muted) {
    state_.pttTalking = ctrlDown;  // heard once the microphone is unmuted
    return std::nullopt;
  }
  return SetPTT(ctrlDown);
}

TalkSettings TalkMode::SetPTT(bool talk) {
  state_.pttTalking = talk;
  return talk ? TalkSettings{kSendAll, 1, "TALK"} : TalkSettings{kSendNothing, 0, "MUTE"};
}
