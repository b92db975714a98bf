#include "desktop/Notifier.h"

#include <wx/intl.h>
#include <wx/log.h>

#include "desktop/SessionBus.h"
#include "rc/AppIcon.h"

namespace {

constexpr int kAnswerAction = 101;
constexpr int kRejectAction = 102;
constexpr int kNoticeIconSize = 64;  // sent as the notice's image, installed or not

}  // namespace

Notifier::Notifier(CallAction answer, CallAction reject)
    : answer_(std::move(answer)), reject_(std::move(reject)), available_(HaveSessionBus()) {}

Notifier::~Notifier() {
  for (auto& [callNo, message] : ringing_) message->Close();
}

wxString Notifier::Caller(const wxString& name, const wxString& number) {
  if (name.empty()) return number.empty() ? wxString(_("an unknown caller")) : number;
  if (number.empty() || number == name) return name;
  return name + " <" + number + ">";
}

void Notifier::IncomingCall(int callNo, const wxString& name, const wxString& number) {
  if (!Enabled()) return;
  auto message = std::make_unique<wxNotificationMessage>(
      _("Incoming call"), wxString::Format(_("%s is calling"), Caller(name, number)));
  message->SetIcon(AppIcon(kNoticeIconSize));
  message->AddAction(kAnswerAction, _("Answer"));
  message->AddAction(kRejectAction, _("Reject"));
  message->Bind(wxEVT_NOTIFICATION_MESSAGE_ACTION,
                [this, callNo](wxCommandEvent& event) { OnAction(callNo, event.GetId()); });
  {
    wxLogNull quiet;  // a desktop without a notification server is no error
    message->Show(wxNotificationMessage::Timeout_Never);
  }
  ringing_[callNo] = std::move(message);
}

void Notifier::OnAction(int callNo, int actionId) {
  // The message that raised the event must outlive its handler: act later.
  CallAfter([this, callNo, actionId] {
    if (actionId == kAnswerAction && answer_) answer_(callNo);
    if (actionId == kRejectAction && reject_) reject_(callNo);
    CallSettled(callNo);
  });
}

void Notifier::CallSettled(int callNo) {
  auto it = ringing_.find(callNo);
  if (it == ringing_.end()) return;
  {
    wxLogNull quiet;
    it->second->Close();
  }
  ringing_.erase(it);
}

void Notifier::MissedCall(const wxString& name, const wxString& number) {
  if (!Enabled()) return;
  missed_ = std::make_unique<wxNotificationMessage>(
      _("Missed call"), wxString::Format(_("Missed call from %s"), Caller(name, number)));
  missed_->SetIcon(AppIcon(kNoticeIconSize));
  wxLogNull quiet;
  missed_->Show(wxNotificationMessage::Timeout_Never);
}

void Notifier::Tell(const wxString& title, const wxString& message) {
  if (!Enabled()) return;
  told_ = std::make_unique<wxNotificationMessage>(title, message);
  told_->SetIcon(AppIcon(kNoticeIconSize));
  wxLogNull quiet;
  told_->Show();
}
