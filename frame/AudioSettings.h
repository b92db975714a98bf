// The audio settings of the Filters and Codecs pages: one row per setting
// names its settings group and key, its default and the main window's member
// that holds it. The dialog's control for a row carries the row's key as name.
#pragma once

#include <vector>

class MyFrame;
class wxFileConfig;

namespace audio_settings {

enum class Page { Filters, Codecs };

struct Setting {
  Page page;
  const char* group;
  const char* key;
  long fallback;
  // Exactly one of the two is set: a check box or a number control.
  bool MyFrame::*flag;
  int MyFrame::*number;
  // The preferred format is chosen by radio buttons, not by a control named
  // after its key.
  bool hasControl;
};

const std::vector<Setting>& Table();

// Reads every row into the window, the default where the file has none.
void Read(wxFileConfig& config, MyFrame& frame);

}  // namespace audio_settings
