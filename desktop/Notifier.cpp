#include "desktop/Notifier.h"

#include <wx/intl.h>
#include <wx/log.h>

#include "desktop/SessionBus.h"
#include "rc/AppIcon.h"

namespace {

constexpr int kAnswerAction = 101;
constexpr int kRejectAction = 102;
constexpr int kNoticeIconSize = 64;  // sent as the notice's image, installed or not

// A notification's body is markup wherever the server reads markup:
// caller-supplied text ("Bob <201>", "A & B") must not be taken for it.
wxString ForBody(const wxString& text) {
  return NotificationServerHas("body-markup") ? EscapeMarkup(text) : text;
}

}  // namespace

wxString EscapeMarkup(const wxString& text) {
  wxString escaped;
  escaped.reserve(text.length());
  for (const wxUniChar c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else
      escaped += c;
  }
  return escaped;
}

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
  CallSettled(callNo);  // one per appearance: an earlier one there goes first
  auto message = std::make_unique<wxNotificationMessage>(
      _("Incoming call"), ForBody(wxString::Format(_("%s is calling"), Caller(name, number))));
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
  ++missedCount_;
  const wxString title =
      missedCount_ == 1 ? wxString(_("Missed call")) : wxString(_("Missed calls"));
  const wxString body =
      ForBody(missedCount_ == 1 ? wxString::Format(_("Missed call from %s"), Caller(name, number))
                                : wxString::Format(_("%d missed calls, last from %s"), missedCount_,
                                                   Caller(name, number)));
  wxLogNull quiet;
  if (missed_) {
    // Shown again, the same notification is updated in place.
    missed_->SetTitle(title);
    missed_->SetMessage(body);
  } else {
    missed_ = std::make_unique<wxNotificationMessage>(title, body);
    missed_->SetIcon(AppIcon(kNoticeIconSize));
  }
  // Kept until the history is opened where the server keeps notifications
  // (a notification centre); elsewhere it would stay on the screen for good.
  missed_->Show(NotificationServerHas("persistence") ? wxNotificationMessage::Timeout_Never
                                                     : wxNotificationMessage::Timeout_Auto);
}

void Notifier::MissedCallsSeen() {
  missedCount_ = 0;
  if (!missed_) return;
  wxLogNull quiet;
  missed_->Close();
  missed_.reset();
}

int Notifier::Open() const {
  return static_cast<int>(ringing_.size()) + (missed_ ? 1 : 0) + (told_ ? 1 : 0);
}

void Notifier::Tell(const wxString& title, const wxString& message) {
  if (!Enabled()) return;
  told_ = std::make_unique<wxNotificationMessage>(title, ForBody(message));
  told_->SetIcon(AppIcon(kNoticeIconSize));
  wxLogNull quiet;
  told_->Show();
}
