// The main window in German, French and Spanish, in every layout and with a
// call ringing and answered: no text the catalogue translates is shown in
// English, and the labels still get the room they need. In English, every
// text the window shows is one of the template's, so a text left out of the
// catalogues shows up here.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/regex.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textentry.h>
#include <wx/translation.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Language.h"
#include "calls/CallList.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;

struct Shown {
  wxString where;
  wxString text;
};

// The text of a catalogue line's quoted string, escapes resolved.
std::string Unquote(const std::string& line) {
  const size_t open = line.find('"'), close = line.rfind('"');
  std::string text;
  for (size_t i = open + 1; i < close; ++i) {
    if (line[i] != '\\' || i + 1 == close) {
      text += line[i];
      continue;
    }
    const char c = line[++i];
    text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return text;
}

// The template's texts by their form without mnemonics ("&File" is shown
// as "File").
std::map<wxString, wxString> TemplateTexts() {
  std::map<wxString, wxString> texts;
  std::ifstream in(KALVANE_TEXT_TEMPLATE);
  std::string line, msgid;
  bool inMsgid = false;
  const auto keep = [&texts](const std::string& text) {
    if (text.empty()) return;
    const wxString original = wxString::FromUTF8(text);
    texts[wxStripMenuCodes(original, wxStrip_Mnemonics)] = original;
  };
  while (std::getline(in, line)) {
    if (line.rfind("msgid \"", 0) == 0) {
      inMsgid = true;
      msgid = Unquote(line);
    } else if (inMsgid && line.rfind('"', 0) == 0) {
      msgid += Unquote(line);  // a continued msgid
    } else if (inMsgid) {
      inMsgid = false;
      keep(msgid);
    }
  }
  return texts;
}

void CollectMenu(const wxMenu& menu, const wxString& where, std::vector<Shown>& out) {
  for (const wxMenuItem* item : menu.GetMenuItems()) {
    if (item->IsSeparator()) continue;
    const wxString name = where + " > " + item->GetItemLabelText();
    out.push_back({name, item->GetItemLabelText()});
    out.push_back({name + " (help)", item->GetHelp()});
    if (item->GetSubMenu()) CollectMenu(*item->GetSubMenu(), name, out);
  }
}

void CollectWindow(wxWindow* w, std::vector<Shown>& out) {
  const wxString where = w->GetClassInfo()->GetClassName() + wxString(" ") + w->GetName();
  // Entry fields and lists of choices hold the user's data, not texts.
  const bool entry = dynamic_cast<wxTextEntry*>(w) != nullptr;
  if (auto* control = dynamic_cast<wxControl*>(w); control && !entry)
    out.push_back({where, control->GetLabelText()});
  out.push_back({where + " (tooltip)", w->GetToolTipText()});
  if (auto* list = dynamic_cast<wxListCtrl*>(w); list && list->InReportView()) {
    for (int c = 0; c < list->GetColumnCount(); ++c) {
      wxListItem column;
      column.SetMask(wxLIST_MASK_TEXT);
      list->GetColumn(c, column);
      out.push_back({where + " column", column.GetText()});
    }
    for (long row = 0; row < list->GetItemCount(); ++row)
      for (int c = 0; c < list->GetColumnCount(); ++c)
        out.push_back({where + " cell", list->GetItemText(row, c)});
  }
  if (auto* book = dynamic_cast<wxNotebook*>(w))
    for (size_t p = 0; p < book->GetPageCount(); ++p)
      out.push_back({where + " page", book->GetPageText(p)});
  if (auto* bar = dynamic_cast<wxStatusBar*>(w))
    for (int f = 0; f < bar->GetFieldsCount(); ++f)
      out.push_back({where + " field", bar->GetStatusText(f)});
  for (wxWindow* child : w->GetChildren()) CollectWindow(child, out);
}

std::vector<Shown> TextsOf(MyFrame* frame) {
  std::vector<Shown> out{{"title", frame->GetTitle()}};
  if (wxMenuBar* bar = frame->GetMenuBar()) {
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
      out.push_back({"menu", bar->GetMenuLabelText(m)});
      CollectMenu(*bar->GetMenu(m), bar->GetMenuLabelText(m), out);
    }
  }
  CollectWindow(frame, out);
  return out;
}

// The toolkit's regular expressions: <regex> draws a warning from the
// compiler under AddressSanitizer, where warnings are errors.
struct Format {
  wxString msgid;
  std::shared_ptr<wxRegEx> pattern;
};

// The template's formats with words of their own, as patterns of the texts
// they give: %s any text, %d and %ld a number.
std::vector<Format> FormatsOf(const std::map<wxString, wxString>& texts) {
  std::vector<Format> formats;
  for (const auto& [shown, msgid] : texts) {
    if (!shown.Contains("%")) continue;
    std::string pattern, letters;
    const std::string text = shown.utf8_string();
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '%' && text.compare(i, 2, "%s") == 0) {
        pattern += ".+";
        ++i;
      } else if (c == '%' && text.compare(i, 2, "%d") == 0) {
        pattern += "-?[0-9]+";
        ++i;
      } else if (c == '%' && text.compare(i, 3, "%ld") == 0) {
        pattern += "-?[0-9]+";
        i += 2;
      } else {
        if (std::isalpha(static_cast<unsigned char>(c))) letters += c;
        if (std::strchr("\\^$.|?*+()[]{}", c)) pattern += '\\';
        pattern += c;
      }
    }
    if (letters.size() >= 2)
      formats.push_back({msgid, std::make_shared<wxRegEx>("^" + wxString::FromUTF8(pattern) + "$",
                                                          wxRE_EXTENDED)});
  }
  return formats;
}

// The form without mnemonics of the format that gives the text, or "".
wxString FormatOf(const wxString& text, const std::vector<Format>& formats) {
  for (const Format& format : formats)
    if (format.pattern->IsValid() && format.pattern->Matches(text))
      return wxStripMenuCodes(format.msgid, wxStrip_Mnemonics);
  return wxString();
}

// Only letters make a text a text: digits, keypad signs and blanks read
// the same in every language.
bool HasLetters(const wxString& text) {
  for (wxUniChar c : text)
    if (wxIsalpha(c)) return true;
  return false;
}

void Report(MyFrame* frame, int state) {
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  e.ev.call = Make(0, state, IAXC_FORMAT_ULAW, "2001", "Front Desk");
  frame->HandleIAXEvent(&e);
  harness::Pump();
}

// Labels get at least the size they ask for (or carry their whole text in
// a tooltip); buttons show their labels whole.
void ExpectLabelsWhole(wxWindow* parent, const std::string& what) {
  for (wxWindow* child : parent->GetChildren()) {
    ExpectLabelsWhole(child, what);
    if (!child->IsShown()) continue;
    if (auto* list = dynamic_cast<wxListCtrl*>(child); list && list->InReportView()) {
      for (int c = 0; c < list->GetColumnCount(); ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, column);
        EXPECT_LE(list->GetTextExtent(column.GetText()).x + 8, list->GetColumnWidth(c))
            << what << ": the column '" << column.GetText() << "' cuts its header";
      }
    }
    if (auto* button = dynamic_cast<wxButton*>(child)) {
      // The label and the button's padding within its width.
      const wxString label = button->GetLabelText();
      EXPECT_LE(button->GetTextExtent(label).x + 8, button->GetSize().x)
          << what << ": the button '" << label << "' cuts its label";
      continue;
    }
    if (!dynamic_cast<wxStaticText*>(child)) continue;
    const wxSize best = child->GetBestSize(), size = child->GetSize();
    EXPECT_TRUE((size.x >= best.x && size.y >= best.y) || !child->GetToolTipText().empty())
        << what << ": '" << child->GetLabel() << "' is " << size.x << "x" << size.y << ", needs "
        << best.x << "x" << best.y;
  }
}

const char* const kLayouts[] = {"default", "compact", "logo", "micro"};

struct Case {
  const char* language;
  const char* layout;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.language << "/" << c.layout; }

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const char* language : {"de", "fr", "es", "en"})
    for (const char* layout : kLayouts) cases.push_back({language, layout});
  return cases;
}

class WindowTexts : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    fake::reset();
    wxGetApp().nCalls = 2;
    // A One Touch key without a name is labelled by its number.
    harness::WriteSettingsFile(std::string("[Prefs]\nUseSkin=") + GetParam().layout +
                               "\n[OT/3]\nExtension=600\n");
  }
  void TearDown() override { harness::CloseFrame(); }
};

TEST_P(WindowTexts, EveryTextIsInTheLanguage) {
  const std::string language = GetParam().language;
  const std::string what = language + "/" + GetParam().layout;
  const wxString loaded = UseLanguage(language);
  if (language == "en") {
    EXPECT_EQ(loaded, "") << "English needs no catalogue";
  } else {
    ASSERT_EQ(loaded, language) << "the " << language << " catalogue was not found";
  }
  MyFrame* frame = harness::BuildFrame();
  // A call rings in (the Dial button says Answer) and is answered: the call
  // list shows its state texts.
  std::vector<Shown> texts;
  for (int state : {A | R, A | C | S}) {
    Report(frame, state);
    const std::string when = what + (state & R ? " ringing" : " answered");
    ExpectLabelsWhole(frame, when);
    for (Shown shown : TextsOf(frame)) {
      shown.where = when + ": " + shown.where;
      texts.push_back(shown);
    }
  }

  const std::map<wxString, wxString> english = TemplateTexts();
  ASSERT_GT(english.size(), 100u) << "template " << KALVANE_TEXT_TEMPLATE << " not read";
  const std::vector<Format> formats = FormatsOf(english);
  ASSERT_GT(formats.size(), 10u);
  int translated = 0;
  for (const Shown& shown : texts) {
    const wxString text = shown.text.Strip(wxString::both);
    if (!HasLetters(text)) continue;
    // The call's remote is the caller's own text.
    if (text.Contains("Front Desk")) continue;
    // A text the window composed from a format ("OT%s" gives "OT3") stands
    // for that format.
    auto original = english.find(text);
    if (original == english.end()) original = english.find(FormatOf(text, formats));
    if (language == "en") {
      EXPECT_NE(original, english.end())
          << shown.where << " shows '" << text << "', a text not in the template";
      continue;
    }
    if (original == english.end()) {
      ++translated;
      continue;
    }
    // An English original is shown: right only where the catalogue gives the
    // same word ("Audio", "Codec").
    const wxString* translation =
        wxTranslations::Get()->GetTranslatedString(original->second, "kalvane");
    if (!translation) {
      ADD_FAILURE() << shown.where << " shows '" << text
                    << "', which the catalogue does not translate";
    } else {
      EXPECT_EQ(*translation, original->second)
          << shown.where << " shows the English '" << text << "' for '" << *translation << "'";
    }
  }
  if (language != "en") {
    EXPECT_GT(translated, 15) << what << ": too few translated texts found";
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.language) + "_" + info.param.layout;
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndLayouts, WindowTexts, ::testing::ValuesIn(AllCases()),
                         CaseName);

// The Preferences choice is stored as the language code, and a stored
// value that names no language falls back to the system's with a reason.
TEST(LanguageSetting, StoredValuesAreReadAsTheyAreOffered) {
  const struct {
    const char* stored;
    const char* read;
    bool problem;
  } kRows[] = {{"", "", false},     {"de", "de", false}, {"fr", "fr", false}, {"es", "es", false},
               {"en", "en", false}, {"xx", "", true},    {"DE", "", true},    {"de_DE", "", true}};
  for (const auto& row : kRows) {
    wxString problem;
    EXPECT_EQ(KnownLanguage(row.stored, &problem), row.read) << row.stored;
    EXPECT_EQ(!problem.empty(), row.problem) << row.stored << ": " << problem;
    if (row.problem) {
      EXPECT_TRUE(problem.Contains(row.stored)) << problem;
    }
  }
}

}  // namespace
