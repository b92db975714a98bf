/*
 * Feeds menu changes and the polled Ctrl key into the TalkMode state machine, then carries each
 * TalkSettings it returns to the engine and the status bar in Apply.
 */
#include "audio/PushToTalk.h"

#include <wx/utils.h>

#include <utility>

#include "iaxc.h"

namespace {
constexpr int kKeyPollMs = 100;
}  // namespace

PushToTalk::PushToTalk(std::function<void(const wxString&)> showField1)
    : showField1_(std::move(showField1)) {}

bool PushToTalk::CtrlDown() {
  // The display's keyboard state: no window of ours needs the focus.
  return wxGetKeyState(WXK_CONTROL);
}

void PushToTalk::SetPushToTalk(bool on) {
  Apply(mode_.OnPTTChange(on, CtrlDown()));
  // A repeated switch-on keeps the running timer, so its interval isn't restarted.
  if (on && !keyTimer_.IsRunning())
    keyTimer_.Start(kKeyPollMs, wxTIMER_CONTINUOUS);
  else if (!on)
    keyTimer_.Stop();
}

void PushToTalk::SetSilence(bool on) {
  if (auto settings = mode_.OnSilenceChange(on)) Apply(*settings);
}

void PushToTalk::SetMute(bool on) { Apply(mode_.OnMuteChange(on)); }

void PushToTalk::CheckKey() {
  if (auto settings = mode_.CheckPTT(CtrlDown())) Apply(*settings);
}

void PushToTalk::Apply(const TalkSettings& settings) {
  iaxc_set_silence_threshold(settings.silenceThreshold);
  // An unset audioOutput leaves the engine's received-audio switch where the last change put it.
  if (settings.audioOutput) iaxc_set_audio_output(*settings.audioOutput);
  if (showField1_) showField1_(settings.field1);
}
