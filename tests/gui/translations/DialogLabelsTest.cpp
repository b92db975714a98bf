// Every dialog as keyboard and screen-reader users meet it, in each language:
// each input has a name, each label's mnemonic reaches its field, no two
// controls of a page answer the same mnemonic, and the Codecs page's rows
// line up.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textentry.h>
#include <wx/uiaction.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "accounts/AccountsDialog.h"
#include "accounts/AddAccountDialog.h"
#include "app/CodecTable.h"
#include "app/Language.h"
#include "audio/DevicesDialog.h"
#include "dialogs/FieldLabels.h"
#include "directory/AddOTListDialog.h"
#include "directory/AddPhoneListDialog.h"
#include "directory/DirectoryDialog.h"
#include "frame/MyFrame.h"
#include "history/HistoryDialog.h"
#include "prefs/PrefsDialog.h"
#include "tests/gui/dialogs/dialog_helpers.h"

using namespace dialogs_test;

namespace {

// Holds a builder instead of a dialog, because the dialog may only be made once the test has set
// the language, the settings and the frame.
struct DialogCase {
  const char* name;
  std::function<std::unique_ptr<wxDialog>(wxWindow*)> build;
};

// The names end up in the test names, so they must be unique and made of letters and digits.
// "office" is the account that the fixture writes to the settings; an empty name opens the editor
// for a new entry.
const DialogCase kDialogs[] = {
    {"Preferences", [](wxWindow* p) { return std::make_unique<PrefsDialog>(p); }},
    {"Accounts", [](wxWindow* p) { return std::make_unique<AccountsDialog>(p); }},
    {"AddAccount", [](wxWindow* p) { return std::make_unique<AddAccountDialog>(p, ""); }},
    {"EditAccount", [](wxWindow* p) { return std::make_unique<AddAccountDialog>(p, "office"); }},
    {"Devices", [](wxWindow* p) { return std::make_unique<DevicesDialog>(p); }},
    {"PhoneBook", [](wxWindow* p) { return std::make_unique<DirectoryDialog>(p); }},
    {"AddOneTouch", [](wxWindow* p) { return std::make_unique<AddOTListDialog>(p, ""); }},
    {"AddPhoneBookEntry", [](wxWindow* p) { return std::make_unique<AddPhoneListDialog>(p, ""); }},
    {"History", [](wxWindow* p) { return std::make_unique<HistoryDialog>(p); }},
};

// The controls that need an accessible name. wxTextEntry is a base class beside wxWindow, not
// below it, so the dynamic_cast goes across the hierarchy and finds text fields and editable combo
// boxes alike.
bool IsInput(const wxWindow* w) {
  return dynamic_cast<const wxTextEntry*>(w) || dynamic_cast<const wxChoice*>(w) ||
         dynamic_cast<const wxSpinCtrl*>(w) || dynamic_cast<const wxSlider*>(w) ||
         dynamic_cast<const wxCheckBox*>(w) || dynamic_cast<const wxRadioButton*>(w) ||
         dynamic_cast<const wxButton*>(w) || dynamic_cast<const wxListCtrl*>(w);
}

// A field typed or chosen in, whose label must lead to it by a mnemonic.
bool IsField(const wxWindow* w) {
  // Check boxes, radio buttons and buttons carry their own label, so they are left out. Search
  // fields and sliders are not required to have a mnemonic either, but IsInput still demands a
  // name for them.
  return (dynamic_cast<const wxTextEntry*>(w) && !dynamic_cast<const wxSearchCtrlBase*>(w)) ||
         dynamic_cast<const wxChoice*>(w) || dynamic_cast<const wxSpinCtrl*>(w);
}

// The mnemonic letter of a label, 0 without one ("&&" is a plain "&").
wxChar Mnemonic(const wxString& label) {
  // Writing the test as i + 1 < size() keeps an empty label from wrapping around and ignores a
  // lone "&" at the end. In "Fish && &Chips" the pair at 5 and 6 is skipped and the "&" at 8 gives
  // "c". Lower case makes "&Name" and "&name" count as the same key.
  for (size_t i = 0; i + 1 < label.size(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    return wxTolower(label[i + 1]);
  }
  return 0;
}

// Only these kinds take part in the check for duplicate mnemonics.
bool HasLabel(const wxWindow* w) {
  return dynamic_cast<const wxStaticText*>(w) || dynamic_cast<const wxButton*>(w) ||
         dynamic_cast<const wxCheckBox*>(w) || dynamic_cast<const wxRadioButton*>(w);
}

// The windows under `top` in layout order, each page of a notebook apart:
// `pages[0]` holds what every page shares (outside the notebook).
void Collect(wxWindow* top, std::vector<std::vector<wxWindow*>>& pages, size_t page) {
  // Walks the tree depth first. A notebook is not listed itself; each of its pages opens a new
  // group, which also holds everything nested in that page.
  for (wxWindow* child : top->GetChildren()) {
    if (auto* book = dynamic_cast<wxNotebook*>(child)) {
      for (size_t p = 0; p < book->GetPageCount(); ++p) {
        pages.emplace_back();
        // The group is passed on as an index, not a reference, because a notebook nested in this
        // page would grow the vector and could move its elements.
        const size_t index = pages.size() - 1;
        Collect(book->GetPage(p), pages, index);
      }
      continue;
    }
    pages[page].push_back(child);
    Collect(child, pages, page);
  }
}

// The label whose mnemonic leads to `field`, nullptr when none does.
wxStaticText* LabelOf(wxWindow* field, const std::vector<wxWindow*>& windows) {
  // Asks GTK which widget the label activates instead of comparing texts. For a combo box with an
  // entry, that widget is the entry inside it, so the comparison uses the inner child. A null
  // handle is passed through unchanged.
  GtkWidget* handle = field->GetHandle();
  GtkWidget* entry =
      handle && GTK_IS_COMBO_BOX(handle) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(handle))
          ? gtk_bin_get_child(GTK_BIN(handle))
          : handle;
  for (wxWindow* w : windows)
    if (auto* label = dynamic_cast<wxStaticText*>(w))
      if (GTK_IS_LABEL(label->GetHandle()) &&
          gtk_label_get_mnemonic_widget(GTK_LABEL(label->GetHandle())) == entry)
        return label;
  return nullptr;
}

struct LabelCase {
  DialogCase dialog;
  const char* language;
};

// googletest finds this by argument-dependent lookup and prints "Devices/de" for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.dialog.name << "/" << c.language; }

// Four languages times nine dialogs give 36 cases. kDialogs stands above in the same file, so it
// is initialised before the test registration below can need it.
std::vector<LabelCase> LabelCases() {
  std::vector<LabelCase> cases;
  for (const char* language : {"en", "de", "fr", "es"})
    for (const DialogCase& dialog : kDialogs) cases.push_back({dialog, language});
  return cases;
}

// The language is set before the frame and dialogs are built, since labels get their text when
// they are created. UseLanguage must report the language it loaded, or an empty string for
// English, so a missing translation fails here instead of silently testing English.
class DialogLabels : public testing::TestWithParam<LabelCase> {
 protected:
  void SetUp() override {
    const wxString loaded = UseLanguage(GetParam().language);
    ASSERT_EQ(loaded, GetParam().language == std::string("en") ? "" : GetParam().language);
    // Supplies the account that the EditAccount case opens, and gives the phone book and one-touch
    // list an entry each.
    harness::WriteSettingsFile(
        "[Accounts/office]\nHost=pbx.example\nUsername=201\nPassword=pw\n"
        "[PhoneBook/Bob]\nExtension=302\n[OT/0]\nName=Desk\nExtension=201\n");
    frame = harness::BuildFrame();
  }
  MyFrame* frame = nullptr;
};

TEST_P(DialogLabels, EveryInputIsNamedAndEveryMnemonicIsUniqueAndReachesItsField) {
  harness::ModalRecorder boxes;
  const std::string name = std::string(GetParam().dialog.name) + "/" + GetParam().language;
  std::unique_ptr<wxDialog> dialog = GetParam().dialog.build(frame);
  ASSERT_TRUE(dialog);
  // Group 0 must exist before the call, as Collect adds to the group it is given without creating
  // it.
  std::vector<std::vector<wxWindow*>> pages(1);
  Collect(dialog.get(), pages, 0);
  size_t inputs = 0, mnemonics = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    std::vector<wxWindow*> windows = pages[p];
    // Controls outside the notebook are visible with every page, so they are checked together with
    // each one. Two pages may therefore use the same letter, but a page and a shared button may
    // not.
    if (p > 0) windows.insert(windows.end(), pages[0].begin(), pages[0].end());
    std::map<wxChar, wxString> taken;
    for (wxWindow* w : windows) {
      if (IsInput(w)) {
        ++inputs;
        EXPECT_FALSE(AccessibleName(*w).empty())
            << name << ": " << w->GetClassInfo()->GetClassName() << " \"" << w->GetName()
            << "\" has no accessible name";
      }
      if (IsField(w)) {
        wxStaticText* label = LabelOf(w, windows);
        // Both halves are needed: a label can be tied to a field and still have no letter to
        // press.
        EXPECT_TRUE(label && Mnemonic(label->GetLabel()))
            << name << ": no label's mnemonic reaches \"" << w->GetName() << "\"";
      }
      if (!HasLabel(w)) continue;
      const wxChar key = Mnemonic(w->GetLabel());
      if (!key) continue;
      ++mnemonics;
      // emplace keeps the earlier entry on a clash, so `at` names the first label with this letter
      // and the message can show both.
      const auto [at, fresh] = taken.emplace(key, w->GetLabel());
      EXPECT_TRUE(fresh) << name << ", page " << p << ": \"" << w->GetLabel() << "\" and \""
                         << at->second << "\" share the mnemonic " << wxString(key);
    }
  }
  // An empty walk would pass every check above, so each dialog must have yielded at least one
  // input and one mnemonic. Shared controls count once per group, which is why only zero is ruled
  // out.
  EXPECT_GT(inputs, 0u) << name;
  EXPECT_GT(mnemonics, 0u) << name << " has no mnemonics";
}

// googletest allows only letters, digits and underscores in these names, hence "_" where PrintTo
// uses "/".
INSTANTIATE_TEST_SUITE_P(DialogsAndLanguages, DialogLabels, testing::ValuesIn(LabelCases()),
                         [](const auto& param) {
                           return std::string(param.param.dialog.name) + "_" + param.param.language;
                         });

// LabelAsName turns a visible label into a spoken name: single "&" signs vanish, "&&" becomes "&",
// and outer spaces and the closing colon go. A label of only spaces and a colon leaves an empty
// name.
TEST(LabelText, ReadsWithoutMnemonicSpacesOrColon) {
  const struct {
    const char* label;
    const char* name;
  } cases[] = {
      {"_Account Name:  ", "_Account Name"},  // GTK's underscore is no mnemonic here
      {"&Account Name:  ", "Account Name"},
      {" &Input Device:  ", "Input Device"},
      {"Bit &Rate (kbps)", "Bit Rate (kbps)"},
      {"Fish && Chips:", "Fish & Chips"},
      {"", ""},
      {" : ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelAsName(c.label), c.name) << c.label;
}

class CodecsPage : public testing::Test {
 protected:
  void SetUp() override { frame = harness::BuildFrame(); }
  MyFrame* frame = nullptr;
};

// A longer translation of one label moves the whole column of fields.
class FieldColumns : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const wxString loaded = UseLanguage(GetParam());
    ASSERT_EQ(loaded, GetParam() == std::string("en") ? "" : GetParam());
    frame = harness::BuildFrame();
  }
  MyFrame* frame = nullptr;
};

// Each row of the table is one column of fields, and every field is compared with the first of its
// row. GetPosition is relative to the parent window, so the fields of a row need to share a
// parent, and different rows may start at different places.
TEST_P(FieldColumns, FieldsBehindTheLabelsOfAPageStartInOneColumn) {
  PrefsDialog prefs(frame);
  AddAccountDialog editor(frame, "");
  const struct {
    wxDialog* dialog;
    std::vector<const char*> fields;
  } pages[] = {
      {&prefs, {"UseSkin", "DefaultAccount", "Language", "IntercomPass", "nCalls", "LocalPort"}},
      {&prefs, {"RingBack", "RingTone", "Intercom"}},
      {&prefs, {"AGC", "AAGC", "NoiseReduce", "CN", "EchoCancel"}},
      {&editor, {"AccountName", "HostName", "UserName", "Password", "Confirm", "Encryption"}},
  };
  for (const auto& page : pages) {
    wxWindow* first = page.dialog->FindWindow(page.fields.front());
    ASSERT_NE(first, nullptr) << page.fields.front();
    for (const char* name : page.fields) {
      wxWindow* field = page.dialog->FindWindow(name);
      ASSERT_NE(field, nullptr) << name;
      EXPECT_EQ(field->GetPosition().x, first->GetPosition().x)
          << GetParam() << ": " << name << " is out of line with " << page.fields.front();
    }
  }
}

// A box's label, however long its translation, stays clear of the box's
// right edge ("Bevorzugter Codec" once ran into it).
TEST_P(FieldColumns, EveryBoxHasRoomForItsLabel) {
  PrefsDialog prefs(frame);
  std::vector<wxStaticBox*> boxes;
  // A std::function, because the lambda calls itself by name. It also descends into the boxes it
  // finds, so nested ones are collected.
  std::function<void(wxWindow*)> collect = [&](wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
      if (auto* box = dynamic_cast<wxStaticBox*>(child)) boxes.push_back(box);
      collect(child);
    }
  };
  collect(&prefs);
  ASSERT_GE(boxes.size(), 3u) << "the Codecs page has three boxes";
  for (wxStaticBox* box : boxes) {
    const wxString label = box->GetLabelText();
    if (label.empty()) continue;
    // The box must be at least 12 pixels wider than its text: a label 100 pixels wide needs a box
    // of 112.
    EXPECT_GE(box->GetSize().x, box->GetTextExtent(label).x + 12)
        << GetParam() << ": \"" << label << "\" in a box " << box->GetSize().x << " wide";
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, FieldColumns, testing::Values("en", "de", "fr", "es"),
                         [](const auto& param) { return std::string(param.param); });

// Compares the vertical middles of the two controls for each codec. The dialog is shown and pumped
// first so that the positions read are those of the finished layout.
TEST_F(CodecsPage, EachPreferredRowIsInLineWithItsAllowedRow) {
  PrefsDialog dialog(frame);
  auto* book = Control<wxNotebook>(&dialog, "PrefsNotebook");
  for (size_t p = 0; p < book->GetPageCount(); ++p)
    if (book->GetPageText(p) == "Codecs") book->SetSelection(p);
  dialog.Show();
  harness::Pump();
  size_t rows = 0;
  for (const codec_table::Codec* codec : codec_table::PageRows()) {
    const wxString name = wxString::FromUTF8(codec->page);
    wxWindow* prefer = dialog.FindWindow("Prefer" + name);
    wxWindow* allow = dialog.FindWindow("Allow" + name);
    // A codec without both controls has nothing to line up and is skipped; the row count at the
    // end keeps this from hiding a page where the names no longer match.
    if (!prefer || !allow) continue;
    ++rows;
    // Screen coordinates make the two comparable even when their parents differ, and middles allow
    // for unequal heights: a top of 100 with height 25 and a top of 101 with height 22 both give
    // 112. Halving rounds down, hence the tolerance of one pixel.
    const int preferMiddle = prefer->GetScreenRect().GetTop() + prefer->GetSize().y / 2;
    const int allowMiddle = allow->GetScreenRect().GetTop() + allow->GetSize().y / 2;
    EXPECT_LE(std::abs(preferMiddle - allowMiddle), 1)
        << name << ": preferred at " << preferMiddle << ", allowed at " << allowMiddle;
  }
  EXPECT_GE(rows, 8u);
}

}  // namespace

namespace {

// The account editor by the keyboard: Tab walks the fields in the layout's
// order, and each label's Alt key lands in its field.
class AccountEditorKeys : public testing::Test {
 protected:
  void SetUp() override { frame = harness::BuildFrame(); }

  // True when the window's keyboard focus is in `target` (a choice's focus
  // is on a button inside it).
  static bool Focused(wxWindow* target) {
    // Asks the top-level window for its focus widget, which is null when nothing in it has the
    // focus. Accepting descendants covers controls built from several GTK widgets.
    GtkWidget* window = wxGetTopLevelParent(target)->GetHandle();
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    GtkWidget* handle = target->GetHandle();
    return focus && (focus == handle || gtk_widget_is_ancestor(focus, handle));
  }

  // True once `target` has the focus; presses `key` with `modifiers` first.
  static bool FocusAfter(int key, int modifiers, wxWindow* target) {
    // The key is sent once, as simulated input to whatever has the keyboard, and its effect
    // arrives later through the event loop; hence the wait instead of an immediate check.
    wxUIActionSimulator().Char(key, modifiers);
    return harness::PumpUntil([&] { return Focused(target); }, 10000);
  }

  MyFrame* frame = nullptr;
};

TEST_F(AccountEditorKeys, TabFollowsTheLayoutAndMnemonicsReachTheirFields) {
  AddAccountDialog editor(frame, "");
  editor.Show();
  wxWindow* first = editor.FindWindow("AccountName");
  ASSERT_NE(first, nullptr);
  first->SetFocus();
  // The Tab walk starts from this field, so the test stops here if it never gets the focus.
  ASSERT_TRUE(harness::PumpUntil([&] { return Focused(first); }, 10000));
  const char* order[] = {"HostName", "UserName",   "Password",
                         "Confirm",  "Encryption", "NeverPlaintext"};
  // Each Tab continues from where the last one landed, so the list must name every stop in order;
  // one extra or missing stop shifts all that follow.
  for (const char* name : order)
    EXPECT_TRUE(FocusAfter(WXK_TAB, wxMOD_NONE, editor.FindWindow(name)))
        << "Tab did not reach " << name;

  const struct {
    char key;
    const char* field;
  } mnemonics[] = {{'h', "HostName"}, {'u', "UserName"}, {'a', "AccountName"},
                   {'f', "Confirm"},  {'p', "Password"}, {'e', "Encryption"}};
  // The focus starts on NeverPlaintext and no field comes twice, so each key has to move the focus
  // to pass.
  for (const auto& m : mnemonics)
    EXPECT_TRUE(FocusAfter(m.key, wxMOD_ALT, editor.FindWindow(m.field)))
        << "Alt+" << m.key << " did not reach " << m.field;
}

}  // namespace
