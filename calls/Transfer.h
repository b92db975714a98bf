// Asks for a target and blind-transfers a call appearance to it.
#pragma once

class wxWindow;

// Shows "Transfer Call <n>" (the appearance counted from 1, as its row); OK hands the
// target, cut to one engine field (kMaxFieldBytes), to the engine and returns
// true; Cancel does nothing and returns false.
bool AskAndTransfer(wxWindow* parent, int call);
