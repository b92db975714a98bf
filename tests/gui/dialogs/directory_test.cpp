// The dialing directory and its editors on the real window, with the engine
// test double.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/srchctrl.h>
#include <wx/uiaction.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "audio/Tones.h"
#include "dialog_helpers.h"
#include "dialogs/ListColumns.h"
#include "directory/AddOTListDialog.h"
#include "directory/AddPhoneListDialog.h"
#include "directory/DirectoryDialog.h"

using namespace dialogs_test;

namespace {

// Runs the phone directory and its two entry editors against a settings file written by the test,
// and checks the lists, the file on disk, the main window and the calls dialled. One Touch keys
// are stored from 0 but shown from 1, so a number typed or read on screen is one more than its
// group in the file. SetUp writes the file before building the frame, because the frame reads it
// for its extension list. Editors and questions open inside a button click, so their recorder and
// its onShow handler must be in place before that click.
class DirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The groups are deliberately out of order here, so a list that merely copied the file's order
    // would fail. Key 10 holds a quoted name, which refers to a Phone Book entry instead of being
    // a number.
    harness::WriteSettingsFile(
        "[Accounts/office]\nHost=pbx\nUsername=u\nPassword=p\n"
        "[OT/2]\nName=Two\nExtension=202\n"
        "[OT/10]\nName=Ten\nExtension=\"\\\"bob\\\"\"\n"  // the file quotes a value in quotes
        "[OT/0]\nName=Zero\nExtension=200\n"
        "[OT/1]\nName=One\nExtension=201\n"
        "[PhoneBook/carol]\nExtension=303\nRingTone=/home/x/tones/carol.raw\n"
        "[PhoneBook/Bob]\nExtension=302\nRingTone=bob.raw\n"
        "[PhoneBook/alice]\nExtension=301\n");
    frame = harness::BuildFrame();
    fake::clear();
  }

  // Runs the directory modally; `act` runs inside the modal loop. Returns
  // whether the dialog ended by itself.
  bool RunModal(DirectoryDialog& dialog, std::function<void()> act) {
    bool ended = false;
    // Queued before ShowModal, so it runs once the modal loop is going. The captured locals stay
    // valid because ShowModal does not return before the callback has run.
    dialog.CallAfter([&] {
      act();
      if (dialog.IsModal()) {
        // Without this a dialog that stayed open would block the test for good. RunModal returns
        // false in that case.
        dialog.EndModal(wxID_ABORT);
      } else {
        ended = true;
      }
    });
    dialog.ShowModal();
    return ended;
  }

  // Gives the first argument of each recorded call, in order; at() throws if a call was recorded
  // without arguments.
  std::vector<std::string> Dialled() {
    std::vector<std::string> entries;
    for (const auto& args : Engine("iaxc_call")) entries.push_back(args.at(0));
    return entries;
  }

  MyFrame* frame = nullptr;
};

TEST_F(DirectoryTest, ListsFollowEnumerationOrder) {
  harness::LogRecorder log;
  DirectoryDialog dialog(frame);
  // An empty key opens an editor for a new entry.
  AddOTListDialog otEditor(frame, "");
  AddPhoneListDialog phoneEditor(frame, "");
  EXPECT_TRUE(log.messages.empty()) << "the built-in layouts are complete";
  EXPECT_EQ(dialog.GetTitle(), "Phone Book");
  wxListCtrl* ot = Control<wxListCtrl>(&dialog, "OTList");
  wxListCtrl* pb = Control<wxListCtrl>(&dialog, "PhoneList");
  // The groups sort as text, so the keys come as 0, 1, 10, 2, and adding one to each gives 1, 2,
  // 11, 3.
  EXPECT_EQ(Column(ot, 0), (std::vector<wxString>{"1", "2", "11", "3"})) << "numbered from 1";
  EXPECT_EQ(Column(ot, 1), (std::vector<wxString>{"Zero", "One", "Ten", "Two"}));
  EXPECT_EQ(Column(ot, 2), (std::vector<wxString>{"200", "201", "\"bob\"", "202"}));
  // Sorted without regard to letter case; a plain byte order would put Bob first.
  EXPECT_EQ(Column(pb, 0), (std::vector<wxString>{"alice", "Bob", "carol"}));
  EXPECT_EQ(Column(pb, 1), (std::vector<wxString>{"301", "302", "303"}));
  // Only the file name of a ring tone is shown: /home/x/tones/carol.raw appears as carol.raw. An
  // entry without a tone has an empty cell.
  EXPECT_EQ(Column(pb, 2), (std::vector<wxString>{"", "bob.raw", "carol.raw"}));

  const struct {
    wxListCtrl* list;
    int column, width;
  } widths[] = {{ot, 0, 40}, {ot, 1, 100}, {ot, 2, 100}, {pb, 0, 100}, {pb, 1, 100}, {pb, 2, 100}};
  for (const auto& w : widths)
    EXPECT_EQ(w.list->GetColumnWidth(w.column), w.width) << w.list->GetName() << " " << w.column;
}

TEST_F(DirectoryTest, LongListsScrollInsteadOfGrowingTheDialog) {
  std::string book;
  for (int i = 0; i < 300; ++i) book += "[PhoneBook/entry" + std::to_string(i) + "]\nExtension=1\n";
  // The 300 short entries press on the dialog's height, and this one, with 200 characters in each
  // column, on its width. Together they make the 301 rows expected below.
  book += "[PhoneBook/" + std::string(200, 'w') + "]\nExtension=" + std::string(200, '9') + "\n";
  harness::WriteSettingsFile(book);
  DirectoryDialog dialog(frame);
  EXPECT_EQ(Control<wxListCtrl>(&dialog, "PhoneList")->GetItemCount(), 301);
  EXPECT_LT(dialog.GetSize().GetHeight(), 700);
  EXPECT_LT(dialog.GetSize().GetWidth(), 900);
}

TEST_F(DirectoryTest, EditOneTouchUnderNewNumberKeepsBoth) {
  harness::WriteSettingsFile("[OT/3]\nName=Three\nExtension=333\n");
  DirectoryDialog dialog(frame);
  wxListCtrl* ot = Control<wxListCtrl>(&dialog, "OTList");
  SelectRow(ot, 0);
  harness::ModalRecorder modal;
  // Runs while the click on EditOTList is still inside the editor, so the editor's save is done
  // before the lists are compared.
  modal.onShow = [&](wxDialog* editor) {
    EXPECT_EQ(editor->GetTitle(), "Edit 4");
    EXPECT_EQ(Control<wxSpinCtrl>(editor, "OTNo")->GetValue(), 4) << "kept 3, shown from 1";
    EXPECT_EQ(Text(editor, "Name"), "Three");
    EXPECT_EQ(Text(editor, "Extension"), "333");
    // Showing 5 means key 4. The save therefore writes a second group and leaves /OT/3 alone: a
    // changed number copies the entry instead of moving it.
    Spin(editor, "OTNo", 5);
    Click(editor, "Add");
    EXPECT_EQ(Control<wxSpinCtrl>(editor, "OTNo")->GetValue(), 5) << "number stays";
    EXPECT_TRUE(Text(editor, "Name").empty());
    EXPECT_TRUE(Text(editor, "Extension").empty());
  };
  Click(&dialog, "EditOTList");
  ASSERT_EQ(modal.shown.size(), 1u);
  EXPECT_EQ(Column(ot, 0), (std::vector<wxString>{"4", "5"}));
  EXPECT_EQ(Column(ot, 1), (std::vector<wxString>{"Three", "Three"}));
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/OT/3/Name", ""), "Three") << "kept under the old key";
  EXPECT_EQ(saved->Read("/OT/4/Name", ""), "Three");
}

TEST_F(DirectoryTest, TwoSavesInOneEditorRunKeepBoth) {
  AddOTListDialog editor(frame, "");
  EXPECT_EQ(editor.GetTitle(), "Add a One Touch Key");
  EXPECT_EQ(Control<wxSpinCtrl>(&editor, "OTNo")->GetValue(), 1) << "the first key, shown from 1";
  // Shown 6 and 7 are saved as keys 5 and 6, as the paths read back below show.
  Spin(&editor, "OTNo", 6);
  Type(&editor, "Name", "Five");
  Type(&editor, "Extension", "555");
  Click(&editor, "Add");
  Spin(&editor, "OTNo", 7);
  Type(&editor, "Name", "Six");
  // Typed with its quotes, which have to survive being written to the file and read back.
  Type(&editor, "Extension", "\"Bob\"");
  Click(&editor, "Add");
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/OT/5/Name", ""), "Five");
  EXPECT_EQ(saved->Read("/OT/5/Extension", ""), "555");
  EXPECT_EQ(saved->Read("/OT/6/Name", ""), "Six");
  EXPECT_EQ(saved->Read("/OT/6/Extension", ""), "\"Bob\"");
  EXPECT_EQ(saved->Read("/OT/2/Name", ""), "Two");
}

// Entries written by hand under numbers the field cannot reach are saved under
// their own number and never overwrite another entry.
TEST_F(DirectoryTest, EditingHandMadeEntryKeepsItsNumber) {
  // The field can show a key only if it is a plain number and one more than it still fits an int:
  // 2147483646 becomes 2147483647, but the next key does not fit, so the field is disabled while
  // the title still counts on. "007" is not a plain number either, as turning it into 7 would lose
  // its own group name.
  const struct {
    const char* group;
    bool fieldShowsIt;
    const char* shown;  // counted from 1 where the key is a plain number
  } cases[] = {{"11", true, "12"},
               {"99", true, "100"},
               {"2147483646", true, "2147483647"},
               {"2147483647", false, "2147483648"},
               {"007", false, "007"},
               {"x", false, "x"},
               {"-1", false, "-1"}};
  for (const auto& c : cases) {
    // The three neighbours sit where a mangled number would land: 007 read as a number is key 7,
    // text read as a number could give 0, and a value cut to the field's usual maximum of 11 would
    // be saved as key 10.
    harness::WriteSettingsFile(
        std::string("[OT/10]\nName=Ten\nExtension=210\n") + "[OT/7]\nName=Seven\nExtension=207\n" +
        "[OT/0]\nName=Zero\nExtension=200\n" + "[OT/" + c.group + "]\nName=Hand\nExtension=299\n");
    {
      AddOTListDialog editor(frame, c.group);
      EXPECT_EQ(editor.GetTitle(), wxString("Edit ") + c.shown);
      wxSpinCtrl* number = Control<wxSpinCtrl>(&editor, "OTNo");
      if (c.fieldShowsIt) {
        EXPECT_EQ(wxString::Format("%d", number->GetValue()), c.shown);
      }
      // A disabled field is the sign that the entry will be saved under its original group name.
      EXPECT_EQ(number->IsEnabled(), c.fieldShowsIt) << c.group;
      EXPECT_EQ(Text(&editor, "Name"), "Hand") << c.group;
      // Only the name is changed, so the extension read back below must be the one loaded from the
      // file.
      Type(&editor, "Name", "Edited");
      Click(&editor, "Add");
    }
    auto saved = SettingsOnDisk();
    EXPECT_EQ(saved->Read(wxString("/OT/") + c.group + "/Name", ""), "Edited") << c.group;
    EXPECT_EQ(saved->Read(wxString("/OT/") + c.group + "/Extension", ""), "299") << c.group;
    const std::pair<const char*, const char*> untouched[] = {
        {"/OT/10/Name", "Ten"}, {"/OT/7/Name", "Seven"}, {"/OT/0/Name", "Zero"}};
    for (const auto& [key, value] : untouched) EXPECT_EQ(saved->Read(key, ""), value) << c.group;
  }
}

TEST_F(DirectoryTest, NumberFieldWrapsAround) {
  AddOTListDialog editor(frame, "");
  // The window has to be on screen, since focus and simulated key presses go through the real
  // display.
  editor.Show();
  wxSpinCtrl* number = Control<wxSpinCtrl>(&editor, "OTNo");
  EXPECT_EQ(number->GetMin(), 1) << "the keys 0 to 10, counted from 1";
  EXPECT_EQ(number->GetMax(), 11);
  number->SetFocus();
  // Focus arrives through the event loop, not at once. The simulated keys go to whichever control
  // has it, so the test cannot go on without it.
  ASSERT_TRUE(harness::PumpUntil([&] { return number->HasFocus(); }, 10000)) << "no focus";
  // One step past either end comes out at the other; the last row is an ordinary step inside the
  // range.
  const struct {
    int from, key, to;
  } cases[] = {{11, WXK_UP, 1}, {1, WXK_DOWN, 11}, {4, WXK_UP, 5}};
  for (const auto& c : cases) {
    number->SetValue(c.from);
    wxUIActionSimulator().Char(c.key);
    // The key press is also handled later by the event loop, hence the wait for the value.
    EXPECT_TRUE(harness::PumpUntil([&] { return number->GetValue() == c.to; }, 10000))
        << c.from << " -> " << number->GetValue();
  }
}

TEST_F(DirectoryTest, PhoneBookEditorSavesUnderExistingLetterCase) {
  // The entry in the file is named Bob. Opening it as "bob" must find it, and saving must change
  // that entry, not add a second one in lower case.
  AddPhoneListDialog editor(frame, "bob");
  EXPECT_EQ(editor.GetTitle(), "Edit bob");
  EXPECT_EQ(Text(&editor, "Extension"), "302");
  EXPECT_EQ(Text(&editor, "RingTone"), "bob.raw");
  Type(&editor, "Extension", "399");
  Click(&editor, "Add");
  for (const char* field : {"Name", "Extension", "RingTone"})
    EXPECT_TRUE(Text(&editor, field).empty()) << field;
  DirectoryDialog dialog(frame);
  wxListCtrl* pb = Control<wxListCtrl>(&dialog, "PhoneList");
  EXPECT_EQ(Column(pb, 0), (std::vector<wxString>{"alice", "Bob", "carol"}));
  EXPECT_EQ(Column(pb, 1), (std::vector<wxString>{"301", "399", "303"}));
}

TEST_F(DirectoryTest, DialingClosesTheDialog) {
  // Rows follow the sorted list, not the key numbers: row 1 is key 1, row 2 is key 10 and row 3 is
  // key 2. Key 10 holds "bob" in quotes, so it dials the number of Bob, 302.
  const struct {
    const char* list;
    long row;
    const char* button;  // nullptr: activate the row instead
    std::string dialled;
  } cases[] = {
      {"OTList", 1, "DialOTList", "201"},
      {"OTList", 2, "DialOTList", "302"},  // "bob" names the Phone Book entry Bob
      {"PhoneList", 2, "DialPhoneList", "303"},
      {"PhoneList", 0, nullptr, "301"},
      {"OTList", 3, nullptr, "202"},
  };
  // Names the account from SetUp as the one the calls go out through.
  wxGetApp().defaultAccount = "office";
  for (const auto& c : cases) {
    fake::clear();
    DirectoryDialog dialog(frame);
    wxListCtrl* list = Control<wxListCtrl>(&dialog, c.list);
    bool closed = RunModal(dialog, [&] {
      SelectRow(list, c.row);
      if (c.button) {
        Click(&dialog, c.button);
      } else {
        // Builds the event a double click would send. The handler may need the row and the sending
        // list, so both are filled in, and processing it from the list lets it travel up to the
        // dialog.
        wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
        activate.SetEventObject(list);
        activate.m_itemIndex = c.row;
        list->ProcessWindowEvent(activate);
      }
    });
    EXPECT_TRUE(closed) << c.dialled;
    ASSERT_EQ(Dialled().size(), 1u) << c.dialled;
    // Looks for the number inside the dialled string, which may hold more than the number.
    EXPECT_NE(Dialled()[0].find(c.dialled), std::string::npos) << Dialled()[0];
  }
}

TEST_F(DirectoryTest, DialWithoutSelectionStaysOpen) {
  for (const char* button : {"DialOTList", "DialPhoneList"}) {
    DirectoryDialog dialog(frame);
    // False means the click left the dialog open and RunModal had to end it.
    EXPECT_FALSE(RunModal(dialog, [&] { Click(&dialog, button); })) << button;
  }
  EXPECT_TRUE(Dialled().empty());
}

// A quoted name that is no Phone Book entry, or that would reach another
// group, dials nothing; the dialog still closes.
TEST_F(DirectoryTest, ReferenceToMissingPhoneBookEntryDialsNothingButCloses) {
  // Each name would lead somewhere if it were simply joined to the Phone Book's path: "../OT/1"
  // reaches the key with 201, and an empty name reaches the PhoneBook group itself, which is given
  // the extension 209 for this purpose.
  for (const char* quoted : {"nobody", "../OT/1", "..", ""}) {
    fake::clear();
    harness::WriteSettingsFile(std::string("[OT/0]\nName=Nobody\nExtension=\"\\\"") + quoted +
                               "\\\"\"\n[OT/1]\nName=One\nExtension=201\n"
                               "[PhoneBook]\nExtension=209\n");
    DirectoryDialog dialog(frame);
    EXPECT_TRUE(RunModal(dialog, [&] {
      SelectRow(Control<wxListCtrl>(&dialog, "OTList"), 0);
      Click(&dialog, "DialOTList");
    })) << quoted;
    EXPECT_TRUE(Dialled().empty()) << quoted;
  }
}

TEST_F(DirectoryTest, RemoveAsksAndOnlyOkRemoves) {
  // The question uses the number as shown, 11, while the group removed is the stored key, /OT/10.
  const struct {
    const char* list;
    const char* button;
    long row;
    const char* caption;
    const char* question;
    const char* group;
  } pages[] = {
      {"OTList", "RemoveOTList", 2, "Remove One Touch Key", "Remove One Touch key 11?", "/OT/10"},
      {"PhoneList", "RemovePhoneList", 1, "Remove from Phone Book",
       "Remove Bob from the Phone Book?", "/PhoneBook/Bob"},
  };
  for (const auto& p : pages) {
    // Cancel has to come first: it leaves everything as it was, so the OK pass can work on the
    // same row.
    for (int answer : {wxID_CANCEL, wxID_OK}) {
      const std::string before = harness::ReadSettingsFile();
      DirectoryDialog dialog(frame);
      wxListCtrl* list = Control<wxListCtrl>(&dialog, p.list);
      const int rows = list->GetItemCount();
      SelectRow(list, p.row);
      harness::ModalRecorder boxes(answer);
      Click(&dialog, p.button);
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].title, p.caption);
      EXPECT_EQ(boxes.shown[0].message, p.question);
      if (answer == wxID_CANCEL) {
        EXPECT_EQ(list->GetItemCount(), rows);
        // The whole file is compared, so a cancelled removal may not change anything in it.
        EXPECT_EQ(harness::ReadSettingsFile(), before);
      } else {
        EXPECT_EQ(list->GetItemCount(), rows - 1);
        EXPECT_FALSE(SettingsOnDisk()->HasGroup(p.group));
      }
    }
  }
  auto saved = SettingsOnDisk();
  EXPECT_TRUE(saved->HasGroup("/OT/2"));
  EXPECT_TRUE(saved->HasGroup("/PhoneBook/carol"));
}

// The main window's One Touch buttons follow every editor run and removal.
TEST_F(DirectoryTest, MainWindowOneTouchButtonsFollowTheList) {
  // The button is named after the stored key, 7, which the editor shows as 8.
  wxButton* key = dynamic_cast<wxButton*>(frame->FindWindow(XRCID("7")));
  ASSERT_NE(key, nullptr) << "the default layout has One Touch key 7";
  DirectoryDialog dialog(frame);
  harness::ModalRecorder modal(wxID_OK);
  modal.onShow = [&](wxDialog* editor) {
    // The handler runs for each modal dialog, including the question asked on removal, which has
    // none of these fields.
    if (editor->GetTitle() != "Add a One Touch Key") return;
    Spin(editor, "OTNo", 8);  // shown from 1: the button named "7"
    Type(editor, "Name", "Pizza");
    Type(editor, "Extension", "777");
    Click(editor, "Add");
  };
  Click(&dialog, "AddOTList");
  EXPECT_EQ(key->GetLabel(), "Pizza");
  wxListCtrl* ot = Control<wxListCtrl>(&dialog, "OTList");
  // The keys are now 0, 1, 10, 2 and 7 in text order, so the new one is in the last row.
  SelectRow(ot, long(Column(ot, 0).size()) - 1);  // "7" sorts last
  Click(&dialog, "RemoveOTList");
  EXPECT_NE(key->GetLabel(), "Pizza");
}

// The Extension box lists the Phone Book's names as they change here.
TEST_F(DirectoryTest, MainWindowExtensionListFollowsThePhoneBook) {
  // Reads the box afresh at each call, so the same helper shows its contents before and after a
  // change.
  auto names = [&] {
    std::vector<wxString> items;
    for (unsigned i = 0; i < frame->extensionCombo->GetCount(); ++i)
      items.push_back(frame->extensionCombo->GetString(i));
    return items;
  };
  ASSERT_EQ(names(), (std::vector<wxString>{"alice", "Bob", "carol"}));
  DirectoryDialog dialog(frame);
  harness::ModalRecorder modal(wxID_OK);
  modal.onShow = [&](wxDialog* editor) {
    // Skips the removal question further down, which passes through this handler too.
    if (editor->GetTitle() != "Add to Phone Book") return;
    Type(editor, "Name", "dave");
    Type(editor, "Extension", "304");
    Click(editor, "Add");
  };
  Click(&dialog, "AddPhoneList");
  EXPECT_EQ(names(), (std::vector<wxString>{"alice", "Bob", "carol", "dave"}));
  SelectRow(Control<wxListCtrl>(&dialog, "PhoneList"), 0);  // alice
  Click(&dialog, "RemovePhoneList");
  EXPECT_EQ(names(), (std::vector<wxString>{"Bob", "carol", "dave"}));
}

void Search(wxWindow* dialog, const wxString& text) {
  Control<wxSearchCtrl>(dialog, "PhoneSearch")->SetValue(text);  // raises the text event
}

// Each keystroke filters the Phone Book: names and numbers, any letter case,
// any part; taking letters back widens it again.
TEST_F(DirectoryTest, SearchFiltersNamesAndNumbersAsOneTypes) {
  harness::WriteSettingsFile(
      "[PhoneBook/alice]\nExtension=301\n[PhoneBook/Bob]\nExtension=302\n"
      "[PhoneBook/carol]\nExtension=303\n[PhoneBook/Dorothy]\nExtension=1303\n"
      "[PhoneBook/Zoe Carlton]\nExtension=*99#\n");
  DirectoryDialog dialog(frame);
  wxListCtrl* pb = Control<wxListCtrl>(&dialog, "PhoneList");
  const std::vector<wxString> all{"alice", "Bob", "carol", "Dorothy", "Zoe Carlton"};
  // The steps share one dialog, and each replaces the whole search text, so a list that could only
  // narrow would fail at the second "car". The asterisk is an ordinary character: "*99" finds the
  // number *99#. "n*" must find nothing, although Zoe Carlton ends in n and her number starts with
  // an asterisk.
  const struct {
    const char* typed;
    std::vector<wxString> names;
  } steps[] = {
      {"", all},
      {"c", {"alice", "carol", "Zoe Carlton"}},
      {"CA", {"carol", "Zoe Carlton"}},  // letter case aside
      {"Car", {"carol", "Zoe Carlton"}},
      {"carl", {"Zoe Carlton"}},
      {"car", {"carol", "Zoe Carlton"}},  // a letter taken back
      {"", all},
      {"30", {"alice", "Bob", "carol", "Dorothy"}},  // numbers
      {"303", {"carol", "Dorothy"}},
      {"1303", {"Dorothy"}},
      {"*99", {"Zoe Carlton"}},
      {"n*", {}},  // never across a name's end into its number
      {"x", {}},
      {"o", {"Bob", "carol", "Dorothy", "Zoe Carlton"}},
  };
  for (const auto& step : steps) {
    Search(&dialog, wxString::FromUTF8(step.typed));
    std::vector<wxString> expected;
    for (const wxString& name : step.names) expected.push_back(name);
    EXPECT_EQ(Column(pb, 0), expected) << step.typed;
  }
  Search(&dialog, "303");
  // The number column has to be filtered along with the names; 1303 is there because it contains
  // 303.
  EXPECT_EQ(Column(pb, 1), (std::vector<wxString>{"303", "1303"}));
}

// Edit, Remove and Dial act on the entry the filtered row shows, never on
// the entry at that row of the whole list.
TEST_F(DirectoryTest, FilteredRowsActOnTheirOwnEntry) {
  wxGetApp().defaultAccount = "office";
  {
    DirectoryDialog dialog(frame);
    wxListCtrl* pb = Control<wxListCtrl>(&dialog, "PhoneList");
    // Leaves carol alone in row 0. In the whole list row 0 is alice, so using the row number
    // without the filter would edit the wrong entry.
    Search(&dialog, "CAR");
    ASSERT_EQ(Column(pb, 0), (std::vector<wxString>{"carol"}));
    SelectRow(pb, 0);
    harness::ModalRecorder modal;
    modal.onShow = [&](wxDialog* editor) {
      EXPECT_EQ(editor->GetTitle(), "Edit carol");
      Type(editor, "Extension", "333");
      Click(editor, "Add");
    };
    Click(&dialog, "EditPhoneList");
    ASSERT_EQ(modal.shown.size(), 1u);
    auto saved = SettingsOnDisk();
    EXPECT_EQ(saved->Read("/PhoneBook/carol/Extension", ""), "333");
    EXPECT_EQ(saved->Read("/PhoneBook/alice/Extension", ""), "301") << "row 0 unfiltered";
    EXPECT_EQ(Column(pb, 0), (std::vector<wxString>{"carol"})) << "the search stays";
    EXPECT_EQ(Column(pb, 1), (std::vector<wxString>{"333"}));
  }
  {
    DirectoryDialog dialog(frame);
    wxListCtrl* pb = Control<wxListCtrl>(&dialog, "PhoneList");
    // Finds Bob by his number alone.
    Search(&dialog, "302");
    SelectRow(pb, 0);
    harness::ModalRecorder boxes(wxID_OK);
    Click(&dialog, "RemovePhoneList");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message, "Remove Bob from the Phone Book?");
    // The search still says 302 after the removal, and nobody else matches it, so the list is
    // empty until the search is cleared.
    EXPECT_TRUE(Column(pb, 0).empty());
    auto saved = SettingsOnDisk();
    EXPECT_FALSE(saved->HasGroup("/PhoneBook/Bob"));
    EXPECT_TRUE(saved->HasGroup("/PhoneBook/alice"));
    EXPECT_TRUE(saved->HasGroup("/PhoneBook/carol"));
    Search(&dialog, "");
    EXPECT_EQ(Column(pb, 0), (std::vector<wxString>{"alice", "carol"}));
  }
  {
    // The settings carry over from the blocks above, so carol is expected to dial 333, not the 303
    // from SetUp. The blocks must stay in this order.
    fake::clear();
    DirectoryDialog dialog(frame);
    wxListCtrl* pb = Control<wxListCtrl>(&dialog, "PhoneList");
    EXPECT_TRUE(RunModal(dialog, [&] {
      Search(&dialog, "carol");
      SelectRow(pb, 0);
      Click(&dialog, "DialPhoneList");
    }));
    ASSERT_EQ(Dialled().size(), 1u);
    EXPECT_NE(Dialled()[0].find("333"), std::string::npos) << Dialled()[0];
  }
}

// A selection that the search hides is no selection: Dial and Remove then
// do nothing; one the search keeps stays on its entry.
TEST_F(DirectoryTest, SelectionFollowsItsEntryThroughTheSearch) {
  DirectoryDialog dialog(frame);
  wxListCtrl* pb = Control<wxListCtrl>(&dialog, "PhoneList");
  SelectRow(pb, 2);  // carol
  // All three numbers contain "3" and also "30", so these searches hide nothing and carol has to
  // stay selected. Only "alice" removes her row, and the selection with it.
  Search(&dialog, "3");
  EXPECT_EQ(FirstSelectedKey(pb), "carol");
  Search(&dialog, "30");
  EXPECT_EQ(FirstSelectedKey(pb), "carol");
  Search(&dialog, "alice");
  EXPECT_EQ(FirstSelectedKey(pb), "");
  // Answers OK to any question, so a removal that wrongly went ahead would really delete the entry
  // and be caught by the last check.
  harness::ModalRecorder boxes(wxID_OK);
  Click(&dialog, "RemovePhoneList");
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(SettingsOnDisk()->HasGroup("/PhoneBook/carol"));
}

// An entry added while a search is typed joins the list where it matches,
// and is there once the search is cleared.
TEST_F(DirectoryTest, EntryAddedWhileSearchingAppearsWhereItMatches) {
  DirectoryDialog dialog(frame);
  wxListCtrl* pb = Control<wxListCtrl>(&dialog, "PhoneList");
  Search(&dialog, "car");
  harness::ModalRecorder modal(wxID_OK);
  // Saves two entries in one run of the editor. Carla matches the search and must appear at once;
  // dave does not and must stay out until it is cleared.
  modal.onShow = [&](wxDialog* editor) {
    Type(editor, "Name", "Carla");
    Type(editor, "Extension", "305");
    Click(editor, "Add");
    Type(editor, "Name", "dave");
    Type(editor, "Extension", "304");
    Click(editor, "Add");
  };
  Click(&dialog, "AddPhoneList");
  // Carla comes before carol because letter case is ignored and "carl" sorts before "caro".
  EXPECT_EQ(Column(pb, 0), (std::vector<wxString>{"Carla", "carol"}));
  EXPECT_EQ(Column(pb, 1), (std::vector<wxString>{"305", "303"}));
  Search(&dialog, "");
  EXPECT_EQ(Column(pb, 0), (std::vector<wxString>{"alice", "Bob", "Carla", "carol", "dave"}));
}

TEST_F(DirectoryTest, RemoveWithoutSelectionAsksNothing) {
  DirectoryDialog dialog(frame);
  // The prepared OK is never used: without a selection no question may open.
  harness::ModalRecorder boxes(wxID_OK);
  Click(&dialog, "RemoveOTList");
  Click(&dialog, "RemovePhoneList");
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DirectoryTest, BrowseCancelledKeepsTheRingTone) {
  AddPhoneListDialog editor(frame, "carol");
  harness::ModalRecorder modal(wxID_CANCEL);
  wxString message;
  modal.onShow = [&](wxDialog* d) {
    // The chooser exists only while it is being shown, so its message is copied out here and
    // compared after the click.
    if (auto* chooser = dynamic_cast<wxFileDialog*>(d)) message = chooser->GetMessage();
  };
  Click(&editor, "BrowseRingTone");
  ASSERT_EQ(modal.shown.size(), 1u);
  EXPECT_EQ(message, "Choose a tone");
  EXPECT_EQ(Text(&editor, "RingTone"), "/home/x/tones/carol.raw");
}

TEST_F(DirectoryTest, BrowseFillsTheRingTone) {
  const wxString path = wxGetHomeDir() + "/chosen.raw";
  // The real file chooser can only pick a file that exists. The temporary stream is closed at the
  // end of the statement, so the file is complete by then.
  std::ofstream(path.ToStdString()) << "x";
  AddPhoneListDialog editor(frame, "carol");
  harness::ModalRecorder modal;
  // Must come before the click, which does not return until the chooser has closed. If the chooser
  // never takes the file it is cancelled, and the comparison below fails instead of the test
  // hanging.
  ChooseInFileDialog(modal, path.ToStdString());
  Click(&editor, "BrowseRingTone");
  EXPECT_EQ(Text(&editor, "RingTone"), path);
}

TEST_F(DirectoryTest, PreviewPlaysTheFileOnceThenKeepsItForRinging) {
  const wxString path = wxGetHomeDir() + "/bell.raw";
  std::vector<char> bytes(3200);
  // Steps of 7 run through all 256 byte values before repeating, so no byte equals its neighbour
  // and a shifted or cut buffer would not match.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  std::ofstream(path.ToStdString(), std::ios::binary).write(bytes.data(), bytes.size());

  AddPhoneListDialog editor(frame, "");
  Type(&editor, "RingTone", path);
  Click(&editor, "PreviewRingTone");

  auto sounds = fake::sounds();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].ring, 1) << "on the ring device";
  EXPECT_EQ(sounds[0].repeat, 0) << "played once";
  EXPECT_EQ(sounds[0].len, long(bytes.size()));
  // The samples the engine plays are still the file's.
  EXPECT_EQ(0, std::memcmp(sounds[0].data, bytes.data(), bytes.size()));
  // The preview also loads the file into the shared caller ring tone. The sound was played with a
  // repeat of 0, while the tone kept here has 10, so playing it once must not change how it rings
  // later.
  const Ringer& tone = Tones().callerRingTone;
  EXPECT_EQ(tone.repeat, 10);
  EXPECT_EQ(tone.len, long(bytes.size()));
  EXPECT_EQ(0, std::memcmp(tone.data, bytes.data(), bytes.size()));
}

// Both editors stay open for the next entry; once one is saved, their Cancel
// button says that closing keeps it.
struct EditorCase {
  const char* what;
  // A function, not a ready editor, because the test parameters are set up before SetUp has built
  // the frame that the editor needs as its parent.
  std::function<std::unique_ptr<wxDialog>(wxWindow*)> make;
  const char* key;  // where the entry lands in the settings file
};

// Lets GoogleTest name the case in its output instead of printing the bytes of the struct.
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.what; }

// Takes the settings file and the frame from DirectoryTest's SetUp, and adds the parameter.
class EditorCloseButton : public DirectoryTest, public testing::WithParamInterface<EditorCase> {};

TEST_P(EditorCloseButton, SaysDoneOnceAnEntryIsSaved) {
  const EditorCase& c = GetParam();
  const auto editor = c.make(frame);
  // Found by its identifier, because the label is what changes during the test.
  auto* close = wxDynamicCast(editor->FindWindow(wxID_CANCEL), wxButton);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->GetLabelText(), "Cancel") << c.what << ": nothing saved yet";
  Type(editor.get(), "Name", "Dora");
  Type(editor.get(), "Extension", "404");
  Click(editor.get(), "Add");
  EXPECT_EQ(SettingsOnDisk()->Read(c.key, ""), "404") << c.what;
  EXPECT_EQ(close->GetLabelText(), "Done") << c.what;
  EXPECT_EQ(close->GetId(), wxID_CANCEL) << c.what << ": still closes the editor";
}

// The last argument turns each case's name into part of the test name, so those names may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Editors, EditorCloseButton,
    testing::Values(EditorCase{"OneTouch",
                               [](wxWindow* parent) -> std::unique_ptr<wxDialog> {
                                 auto editor = std::make_unique<AddOTListDialog>(parent, "");
                                 // Shown 5 is stored as key 4, which SetUp's file does not
                                 // contain, so the 404 read back can only come from this save.
                                 Spin(editor.get(), "OTNo", 5);
                                 return editor;
                               },
                               "/OT/4/Extension"},
                    EditorCase{"PhoneBook",
                               [](wxWindow* parent) -> std::unique_ptr<wxDialog> {
                                 return std::make_unique<AddPhoneListDialog>(parent, "");
                               },
                               "/PhoneBook/Dora/Extension"}),
    [](const testing::TestParamInfo<EditorCase>& param) { return std::string(param.param.what); });

}  // namespace
