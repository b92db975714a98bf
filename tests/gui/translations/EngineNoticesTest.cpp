// The engine's notices in the status bar, in German: each form the
// catalogue knows is translated with its names and numbers kept; a text of
// no known form, or one that only starts like one, is shown as it came.
#include <gtest/gtest.h>
#include <wx/statusbr.h>

#include "app/EngineNotices.h"
#include "app/Language.h"
#include "gui/harness.h"

namespace {

TEST(EngineNotices, KnownFormsAreTranslatedWithTheirPartsKept) {
  ASSERT_EQ(UseLanguage("de"), "de");
  const struct {
    const char* engine;
    const char* shown;
  } kRows[] = {
      {"Audio runs on the silent null device", "Audio läuft auf dem stummen Nullgerät"},
      {"Cannot call: the dial string names no host",
       "Anruf nicht möglich: Die Wahlzeichenfolge nennt keinen Server"},
      // The specific form wins over the general one that also matches.
      {"Cannot call 192.0.2.7: no call can go to that address",
       "192.0.2.7 kann nicht angerufen werden: An diese Adresse kann kein Anruf gehen"},
      {"Cannot call pbx.example: timed out", "pbx.example kann nicht angerufen werden: timed out"},
      {"Cannot call: the dial string is longer than 255 characters",
       "Anruf nicht möglich: Die Wahlzeichenfolge ist länger als 255 Zeichen"},
      {"The preferred codec (Opus) is not one this engine can code; GSM is preferred instead",
       "Der bevorzugte Codec (Opus) ist keiner, den diese Engine kodieren kann; stattdessen wird "
       "GSM "
       "bevorzugt"},
      {"UDP port 4569 is in use; using port 40111",
       "UDP-Port 4569 ist belegt; Port 40111 wird verwendet"},
      {"Call ended: the server stopped answering", "Anruf beendet: the server stopped answering"},
      // The device role is translated, the device's own name kept.
      {"Microphone \"USB Headset: Mic\" back in use",
       "Mikrofon „USB Headset: Mic“ wieder in Gebrauch"},
      {"pbx.example no longer resolves (no usable address); still using its last address "
       "192.0.2.7:4569",
       "pbx.example lässt sich nicht mehr auflösen (no usable address); die letzte Adresse "
       "192.0.2.7:4569 wird weiter verwendet"},
      // Not of a known form: as it came.
      {"Welcome to the office PBX", "Welcome to the office PBX"},
      {"Call ended", "Call ended"},
      {"Call ended: ", "Call ended: "},
      {"Audio runs on the silent null device, twice",
       "Audio runs on the silent null device, twice"},
      {"", ""},
  };
  for (const auto& row : kRows)
    EXPECT_EQ(TranslateEngineNotice(wxString::FromUTF8(row.engine)), wxString::FromUTF8(row.shown))
        << row.engine;
}

TEST(EngineNotices, TheStatusBarShowsTheTranslation) {
  ASSERT_EQ(UseLanguage("fr"), "fr");
  MyFrame* frame = harness::BuildFrame();
  iaxc_event e{};
  e.type = IAXC_EVENT_TEXT;
  e.ev.text.type = IAXC_TEXT_TYPE_STATUS;
  e.ev.text.callNo = -1;
  std::snprintf(e.ev.text.message, sizeof e.ev.text.message, "%s",
                "The computer woke up; registering again");
  frame->HandleIAXEvent(&e);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
            wxString::FromUTF8("L'ordinateur s'est réveillé ; nouvel enregistrement en cours"));
  harness::CloseFrame();
}

}  // namespace
