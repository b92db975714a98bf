// Desktop notifications: an incoming call with Answer and Reject (one per
// call appearance), the missed calls (one notification that counts them
// until the call history is opened), and one-off messages (registration
// trouble, the tray hint). However many calls come, no more than one per
// appearance, one for missed calls and one message are open at a time.
#pragma once

#include <wx/event.h>
#include <wx/notifmsg.h>

#include <functional>
#include <map>
#include <memory>

// Text with "&", "<" and ">" written as entities, for a markup body.
wxString EscapeMarkup(const wxString& text);

class Notifier : public wxEvtHandler {
 public:
  using CallAction = std::function<void(int callNo)>;
  Notifier(CallAction answer, CallAction reject);
  ~Notifier() override;

  // Off: nothing is shown (the Preferences setting).
  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_ && available_; }

  void IncomingCall(int callNo, const wxString& name, const wxString& number);
  // The ringing is over (answered, refused, ended): its notification goes.
  void CallSettled(int callNo);
  // Counts one more missed call into the one missed-call notification.
  void MissedCall(const wxString& name, const wxString& number);
  // The missed calls have been seen (the history was opened): it goes.
  void MissedCallsSeen();
  // Notifications open now (shown and not yet closed by the program).
  int Open() const;
  void Tell(const wxString& title, const wxString& message);

  // "Name <number>", or whichever of the two there is.
  static wxString Caller(const wxString& name, const wxString& number);

 private:
  void OnAction(int callNo, int actionId);

  CallAction answer_;
  CallAction reject_;
  bool enabled_ = true;
  bool available_ = false;
  std::map<int, std::unique_ptr<wxNotificationMessage>> ringing_;
  // Shown notifications stay alive until replaced, so that their server side
  // is not closed with them.
  std::unique_ptr<wxNotificationMessage> missed_;
  int missedCount_ = 0;  // since the history was last opened
  std::unique_ptr<wxNotificationMessage> told_;
};
