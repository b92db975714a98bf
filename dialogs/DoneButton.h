// An editor that saves and stays open for the next entry: once something is
// saved, closing it no longer cancels anything, so its Cancel button says so.
#pragma once

#include <wx/dialog.h>

void ShowDoneAfterSave(wxDialog* dialog);
