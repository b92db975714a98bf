// The Save / Apply / close-button pattern shared by the preferences pages and
// the devices dialog: a change enables Save and Apply and turns the close
// button into "Cancel"; Apply settles it back to "Done"; Save also disables
// Save. The state is plain data so that the pattern is testable on its own.
#pragma once

#include <wx/button.h>
#include <wx/intl.h>

struct ButtonState {
  bool saveEnabled = false;
  bool applyEnabled = false;
  bool closeSaysCancel = false;  // false: "Done"

  static ButtonState Opened() { return {}; }
  ButtonState Changed() const { return {true, true, true}; }
  // Apply leaves Save as it was, so an applied page can still be saved.
  ButtonState Applied() const { return {saveEnabled, false, false}; }
  ButtonState Saved() const { return {false, applyEnabled, closeSaysCancel}; }

  bool operator==(const ButtonState& o) const {
    return saveEnabled == o.saveEnabled && applyEnabled == o.applyEnabled &&
           closeSaysCancel == o.closeSaysCancel;
  }
};

// Keeps three buttons of a page in step with a ButtonState.
class PageButtons {
 public:
  PageButtons() = default;
  PageButtons(wxButton* save, wxButton* apply, wxButton* close)
      : save_(save), apply_(apply), close_(close) {
    Show(state_);
  }

  void Changed() { Show(state_.Changed()); }
  void Applied() { Show(state_.Applied()); }
  void Saved() { Show(state_.Saved()); }
  void Reset() { Show(ButtonState::Opened()); }
  const ButtonState& State() const { return state_; }

 private:
  void Show(const ButtonState& s) {
    state_ = s;
    if (apply_) apply_->Enable(s.applyEnabled);
    if (save_) save_->Enable(s.saveEnabled);
    if (close_) close_->SetLabel(s.closeSaysCancel ? _("&Cancel") : _("&Done"));
  }

  wxButton* save_ = nullptr;
  wxButton* apply_ = nullptr;
  wxButton* close_ = nullptr;
  ButtonState state_;
};
