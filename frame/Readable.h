// Keeps the texts of a layout whole: a label or slider that a layout makes
// smaller than it needs gets the size it asks for.
#pragma once

class wxWindow;

void GiveControlsTheirSize(wxWindow* parent);
