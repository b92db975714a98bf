// Asks for a target and blind-transfers a call appearance to it.
#pragma once

class wxWindow;

// Shows "Transfer Call <call>" (the appearance counted from 0); OK hands the
// target, cut to one engine field (kMaxFieldBytes), to the engine; Cancel does nothing.
void AskAndTransfer(wxWindow* parent, int call);
