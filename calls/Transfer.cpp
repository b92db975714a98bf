/*
 * Blocks in a modal prompt, then passes the typed target on with the zero-based call number: call
 * 0 is titled "Transfer Call 1".
 */
#include "calls/Transfer.h"

#include <wx/intl.h>
#include <wx/textdlg.h>

#include "app/EngineText.h"
#include "iaxc.h"

bool AskAndTransfer(wxWindow* parent, int call) {
  wxTextEntryDialog dialog(parent, _("Target Extension:"),
                           wxString::Format(_("Transfer Call %d"), call + 1), wxString(),
                           wxOK | wxCANCEL);
  if (dialog.ShowModal() == wxID_CANCEL) return false;
  iaxc_blind_transfer_call(call, EngineText(dialog.GetValue()).c_str());
  return true;
}
