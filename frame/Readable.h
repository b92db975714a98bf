// Keeps the texts of a layout whole: a label or slider that a layout makes
// smaller than it needs gets the size it asks for.
#pragma once

class wxFrame;
class wxWindow;

void GiveControlsTheirSize(wxWindow* parent);
// Status field 1 as wide as its widest text ("MUTE", "TALK") needs.
void FitStatusFields(wxFrame& frame);
