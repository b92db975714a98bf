// The account list and editor on the real window, with the engine test
// double: what is written, what is registered, what is asked.
#include <gtest/gtest.h>

#include <cstdlib>

#include "accounts/AccountsDialog.h"
#include "accounts/AddAccountDialog.h"
#include "app/Bridge.h"
#include "dialog_helpers.h"
#include "frame/MyFrame.h"

using namespace dialogs_test;

namespace {

// Drives the account list, the account editor and the first-run welcome against a settings file
// and an engine double that records calls. The fixture writes two accounts, builds the main window
// and empties the record, so a test counts only what it causes itself. Tests open dialogs
// directly, fill and click controls by name, then compare the file on disk, the recorded engine
// calls and the lists on screen. Boxes and nested editors are answered by a ModalRecorder, which
// has to exist before the click that opens them. The FirstRunTest cases skip the fixture and run
// the startup itself.
class AccountsTest : public testing::Test {
 protected:
  void SetUp() override {
    // beta stands before Alpha in the file, the reverse of the order the list must show. Tests
    // that select row 0 for Alpha and row 1 for beta depend on that sorting.
    harness::WriteSettingsFile(
        "[Accounts/beta]\nHost=b.example\nUsername=bu\nPassword=bp\n"
        "[Accounts/Alpha]\nHost=a.example\nUsername=au\nPassword=ap\n");
    frame = harness::BuildFrame();
    // Comes after the window is built, so calls recorded during building don't count. Expectations
    // of exactly one iaxc_register rest on this.
    fake::clear();
  }

  // Password and confirmation are separate arguments so that a test can make them differ. The
  // security controls are left as they are; a test that needs other values sets them itself.
  void FillEditor(wxDialog* editor, const wxString& name, const wxString& host,
                  const wxString& user, const wxString& pass, const wxString& confirm) {
    Type(editor, "AccountName", name);
    Type(editor, "HostName", host);
    Type(editor, "UserName", user);
    Type(editor, "Password", pass);
    Type(editor, "Confirm", confirm);
  }

  MyFrame* frame = nullptr;
};

// Gives the entries in the order shown, or an empty vector while the window has no Account box.
std::vector<wxString> AccountChoiceItems(MyFrame* frame) {
  std::vector<wxString> items;
  if (frame->accountChoice)
    for (unsigned i = 0; i < frame->accountChoice->GetCount(); ++i)
      items.push_back(frame->accountChoice->GetString(i));
  return items;
}

TEST_F(AccountsTest, ListShowsAccountsInCaseInsensitiveOrderWithoutPasswords) {
  // Created before both dialogs, so messages logged while their layouts load are caught.
  harness::LogRecorder log;
  AccountsDialog dialog(frame);
  AddAccountDialog editor(frame, "");
  EXPECT_TRUE(log.messages.empty()) << "the built-in layouts are complete";
  EXPECT_EQ(dialog.GetTitle(), "Manage Accounts");
  wxListCtrl* list = Control<wxListCtrl>(&dialog, "AccountList");
  EXPECT_EQ(Column(list, 0), (std::vector<wxString>{"Alpha", "beta"}));
  EXPECT_EQ(Column(list, 1), (std::vector<wxString>{"a.example", "b.example"}));
  EXPECT_EQ(Column(list, 2), (std::vector<wxString>{"au", "bu"}));
  // The fourth column holds the security text, which later tests check; the loop below covers the
  // first three. It is an ASSERT because the loop reads columns by index.
  ASSERT_EQ(list->GetColumnCount(), 4);
  const char* headings[] = {"Name", "Host", "Username"};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(list->GetColumnWidth(c), 100) << "narrow contents keep 100, column " << c;
    wxListItem heading;
    // The mask tells GetColumn which parts to fill in; without the text bit the heading would not
    // be fetched.
    heading.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(c, heading);
    EXPECT_EQ(heading.GetText(), headings[c]);
  }
}

// Security settings: chosen in the editor, stored with the account, handed
// to the engine before the registration, shown in the account's row.
TEST_F(AccountsTest, SecuritySettingsAreStoredHandedToTheEngineAndShown) {
  // One row per encryption choice: the label picked, the tick, the word written to the file, the
  // flags for the engine and the text in the list. The second row sets the tick too, so its flags
  // are two values combined and its row text has a second half.
  const struct {
    const char* choice;
    bool never;
    const char* stored;
    int flags;
    const char* row;
  } cases[] = {
      {"Off", false, "off", IAXC_ENCRYPTION_OFF, "No encryption"},
      {"If offered", true, "if offered", IAXC_ENCRYPTION_IF_OFFERED | IAXC_SECURITY_NO_PLAINTEXT,
       "Encryption if offered, never a password in the clear"},
      {"Required", false, "required", IAXC_ENCRYPTION_REQUIRED, "Encryption required"},
  };
  for (const auto& c : cases) {
    // Each pass looks at calls by position, so the record must start empty.
    fake::clear();
    AddAccountDialog editor(frame, "");
    EXPECT_EQ(Control<wxChoice>(&editor, "Encryption")->GetStringSelection(), "If offered");
    EXPECT_FALSE(Ticked(&editor, "NeverPlaintext"));
    FillEditor(&editor, "office", "pbx.example", "alice", "pw", "pw");
    Choose(&editor, "Encryption", c.choice);
    Tick(&editor, "NeverPlaintext", c.never);
    {
      // Scoped so that this recorder is gone before the next one is set up below. The first pass
      // adds office as a new account; in later passes Yes lets the save replace it.
      harness::ModalRecorder replace(wxID_YES);  // office exists after the first case
      Click(&editor, "Add");
    }
    auto saved = SettingsOnDisk();
    EXPECT_EQ(saved->Read("/Accounts/office/Encryption", ""), c.stored) << c.choice;
    // The fallback is the opposite of the expected value, so a missing key fails the test. For the
    // "Off" case the fallback is true while false is expected.
    EXPECT_EQ(saved->ReadBool("/Accounts/office/NeverSendPasswordInClear", !c.never), c.never);
    // A copy, so the leading unregister can be dropped. After that, position 0 is the security
    // call and position 1 the registration in every pass.
    auto calls = fake::calls();
    // Saved again: the earlier registration of office ends first.
    if (!calls.empty() && calls[0].name == "iaxc_unregister") calls.erase(calls.begin());
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "iaxc_set_account_security") << "before the registration";
    // The double records arguments as text, so the combined flags are compared as a decimal string
    // in the last place.
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"alice", "", "pbx.example", std::to_string(c.flags)}));
    EXPECT_EQ(calls[1].name, "iaxc_register");
    EXPECT_EQ(Control<wxChoice>(&editor, "Encryption")->GetStringSelection(), "If offered")
        << "the cleared editor starts from the defaults again";

    AccountsDialog dialog(frame);
    harness::ModalRecorder modal;
    // Runs while the editor opened by the click below is showing, and checks that the stored
    // choice comes back into the controls.
    modal.onShow = [&](wxDialog* edit) {
      EXPECT_EQ(Control<wxChoice>(edit, "Encryption")->GetStringSelection(), c.choice);
      EXPECT_EQ(Ticked(edit, "NeverPlaintext"), c.never);
    };
    wxListCtrl* list = Control<wxListCtrl>(&dialog, "AccountList");
    // office sorts after Alpha and beta, hence row 2; column 3 is the security text.
    EXPECT_EQ(Column(list, 3)[2], c.row);
    SelectRow(list, 2);  // office
    Click(&dialog, "EditAccountList");
    // Proves that the editor was shown. Without it, the checks inside onShow could be skipped
    // unnoticed.
    EXPECT_EQ(modal.shown.size(), 1u);
  }
}

TEST_F(AccountsTest, OlderOrBrokenSecuritySettingsReadAsIfOffered) {
  // Replaces the file after the window was built; a dialog created from here on shows the new
  // accounts. "old" has no security keys at all, "odd" has values that are not recognised, and
  // both must fall back to the defaults.
  harness::WriteSettingsFile(
      "[Accounts/old]\nHost=o.example\nUsername=ou\nPassword=op\n"
      "[Accounts/odd]\nHost=d.example\nEncryption=sometimes\n"
      "NeverSendPasswordInClear=maybe\n");
  AccountsDialog dialog(frame);
  EXPECT_EQ(Column(Control<wxListCtrl>(&dialog, "AccountList"), 3),
            (std::vector<wxString>{"Encryption if offered", "Encryption if offered"}));
  for (const char* name : {"old", "odd"}) {
    AddAccountDialog editor(frame, name);
    EXPECT_EQ(Control<wxChoice>(&editor, "Encryption")->GetStringSelection(), "If offered");
    EXPECT_FALSE(Ticked(&editor, "NeverPlaintext"));
  }
}

TEST_F(AccountsTest, PasswordSentInTheClearIsNamedInTheAccountRow) {
  // The number returned here identifies the registration. The event below carries the same 7,
  // which is how the reply finds its way to the account "plain".
  fake::set_return("iaxc_register", 7);
  AddAccountDialog editor(frame, "");
  FillEditor(&editor, "plain", "p.example", "pu", "pp", "pp");
  Click(&editor, "Add");
  // Zeroed first, so that only the fields set below carry anything.
  iaxc_event e{};
  e.type = IAXC_EVENT_REGISTRATION;
  e.ev.reg.id = 7;
  e.ev.reg.reply = IAXC_REGISTRATION_REPLY_ACK;
  e.ev.reg.flags = IAXC_REGISTRATION_FLAG_PLAINTEXT;
  iaxc_set_event_callback(on_callback);  // as start-up installs it
  fake::inject(e);
  harness::Pump();
  // Built only after the event was delivered, because the rows are read straight after
  // construction.
  AccountsDialog dialog(frame);
  const auto rows = Column(Control<wxListCtrl>(&dialog, "AccountList"), 3);
  // Alpha, beta and plain in sorted order, so the new account is row 2. Stops here if a row is
  // missing, since the rows are indexed next.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[2].Contains("password sent in the clear")) << rows[2];
  EXPECT_FALSE(rows[0].Contains("in the clear")) << "only the account it happened to";

  // The warning is read whole: its column holds it and the list shows every
  // column without scrolling sideways.
  wxListCtrl* list = Control<wxListCtrl>(&dialog, "AccountList");
  // The qualified name calls the base class version even if AccountsDialog overrides Show. The
  // dialog appears without a modal loop, so the test goes on and can measure the laid-out list.
  dialog.wxDialog::Show();
  harness::Pump();
  EXPECT_GE(list->GetColumnWidth(3), list->GetTextExtent(rows[2]).x) << rows[2];
  int columns = 0;
  // Adds up all column widths; a sum above the client width would mean scrolling sideways to read
  // the last column.
  for (int c = 0; c < list->GetColumnCount(); ++c) columns += list->GetColumnWidth(c);
  EXPECT_LE(columns, list->GetClientSize().x) << "the Security column is cut off";
  // Puts back 1, the id that other tests expect for a registration.
  fake::set_return("iaxc_register", 1);
}

TEST_F(AccountsTest, WideContentsWidenTheirColumnOnly) {
  // Eighty letters are wider than the usual 100 pixels, while the name and user name are one
  // letter each. Only column 1 may grow.
  harness::WriteSettingsFile("[Accounts/x]\nHost=" + std::string(80, 'h') + "\nUsername=u\n");
  AccountsDialog dialog(frame);
  wxListCtrl* list = Control<wxListCtrl>(&dialog, "AccountList");
  EXPECT_GT(list->GetColumnWidth(1), 100);
  EXPECT_EQ(list->GetColumnWidth(0), 100);
  EXPECT_EQ(list->GetColumnWidth(2), 100);
}

TEST_F(AccountsTest, LongEntriesScrollInsteadOfGrowingTheDialog) {
  std::string accounts;
  // Too much in both directions at once: 100 rows for the height and 200-letter hosts for the
  // width.
  for (int i = 0; i < 100; ++i)
    accounts += "[Accounts/a" + std::to_string(i) + "]\nHost=" + std::string(200, 'h') + "\n";
  harness::WriteSettingsFile(accounts);
  AccountsDialog dialog(frame);
  // Makes the size limits below meaningful: the dialog stays small with all 100 accounts loaded.
  EXPECT_EQ(Control<wxListCtrl>(&dialog, "AccountList")->GetItemCount(), 100);
  EXPECT_LT(dialog.GetSize().GetHeight(), 700);
  EXPECT_LT(dialog.GetSize().GetWidth(), 900);
}

TEST_F(AccountsTest, SavingRegistersClearsFieldsAndStaysOpen) {
  // With no default set, the first account saved becomes the default, which is checked further
  // down.
  wxGetApp().defaultAccount.clear();
  AddAccountDialog editor(frame, "");
  EXPECT_EQ(editor.GetTitle(), "Add an Account");
  FillEditor(&editor, "office", "pbx.example", "alice", "s3cret", "s3cret");
  Click(&editor, "Add");

  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/Accounts/office/Host", ""), "pbx.example");
  EXPECT_EQ(saved->Read("/Accounts/office/Username", ""), "alice");
  EXPECT_EQ(saved->Read("/Accounts/office/Password", ""), "s3cret");
  EXPECT_EQ(harness::FileMode(harness::SettingsPath()), 0600) << "the file holds passwords";
  // The engine takes user name, password and host in that order. Comparing the whole list also
  // proves that there was just one registration.
  EXPECT_EQ(Engine("iaxc_register"),
            (std::vector<std::vector<std::string>>{{"alice", "s3cret", "pbx.example"}}));
  EXPECT_EQ(wxGetApp().defaultAccount, "office");
  for (const char* field : {"AccountName", "HostName", "UserName", "Password", "Confirm"})
    EXPECT_TRUE(Text(&editor, field).empty()) << field;
  EXPECT_EQ(editor.GetTitle(), "Add an Account");

  // A second account in the same run; the default account stays the first.
  FillEditor(&editor, "home", "h.example", "bob", "pw", "pw");
  Click(&editor, "Add");
  // The record was not cleared in between, so 2 means one call for office and one for home.
  EXPECT_EQ(Engine("iaxc_register").size(), 2u);
  // The file is opened afresh, since "saved" was read before home existed.
  EXPECT_EQ(SettingsOnDisk()->Read("/Accounts/home/Username", ""), "bob");
  EXPECT_TRUE(SettingsOnDisk()->HasGroup("/Accounts/office"));
  EXPECT_EQ(wxGetApp().defaultAccount, "office");
  // The default chosen by saving lives in memory only; nothing is written to the preferences.
  EXPECT_FALSE(SettingsOnDisk()->Exists("/Prefs/DefaultAccount"));
}

TEST_F(AccountsTest, RefusedSavesWriteAndRegisterNothing) {
  const std::string before = harness::ReadSettingsFile();
  // Each row breaks a rule and names the box that must appear. "one" against "One" shows that the
  // confirmation is compared with regard to case. The lengths are one above the limit: 246 for the
  // name, 256 for the others. With everything empty the name is reported first, and a host of one
  // blank counts as missing.
  const struct {
    wxString name, host, user, pass, confirm, caption, message;
  } cases[] = {
      {"x", "h", "u", "one", "One", "Passwords Differ", "password and its confirmation differ"},
      {wxString('n', 246), "h", "u", "p", "p", "Account Not Saved", "account name is too long"},
      {"x", wxString('h', 256), "u", "p", "p", "Account Not Saved", "host is too long"},
      {"x", "h", wxString('u', 256), "p", "p", "Account Not Saved", "user name is too long"},
      {"x", "h", "u", wxString('p', 256), wxString('p', 256), "Account Not Saved",
       "password is too long"},
      // "/" separates account and number in the Extension box; an empty name
      // would write the keys straight into /Accounts, where no list shows them.
      {"lab/one", "h", "u", "p", "p", "Account Not Saved", "cannot contain \"/\""},
      {"", "h", "u", "p", "p", "Account Not Saved", "Give the account a name"},
      {"", "", "", "", "", "Account Not Saved", "Give the account a name"},
      {"x", " ", "u", "p", "p", "Account Not Saved", "host name or address"},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so shown[0] is this case's box and not an earlier one.
    harness::ModalRecorder boxes(wxID_OK);
    AddAccountDialog editor(frame, "");
    FillEditor(&editor, c.name, c.host, c.user, c.pass, c.confirm);
    Click(&editor, "Add");
    ASSERT_EQ(boxes.shown.size(), 1u) << c.caption;
    EXPECT_EQ(boxes.shown[0].title, c.caption);
    EXPECT_TRUE(boxes.shown[0].message.Contains(c.message)) << boxes.shown[0].message;
    EXPECT_EQ(Text(&editor, "Password"), c.pass) << "fields keep their contents";
    EXPECT_EQ(Text(&editor, "AccountName"), c.name);
  }
  // Checked once after the loop, which covers all nine cases: a single write by one of them would
  // change the text.
  EXPECT_EQ(harness::ReadSettingsFile(), before);
  EXPECT_TRUE(Engine("iaxc_register").empty());
}

TEST_F(AccountsTest, LongestAcceptedValuesRegisterWhole) {
  AddAccountDialog editor(frame, "");
  // One character below the shortest refused lengths in the test above. Change both tests together
  // if a limit moves.
  const wxString name('n', 245), host('h', 255), user('u', 255), pass('p', 255);
  FillEditor(&editor, name, host, user, pass, pass);
  Click(&editor, "Add");
  auto registered = Engine("iaxc_register");
  ASSERT_EQ(registered.size(), 1u);
  // Full-length strings are compared, so a value cut short on its way to the engine fails here.
  EXPECT_EQ(registered[0], (std::vector<std::string>{std::string(255, 'u'), std::string(255, 'p'),
                                                     std::string(255, 'h')}));
  EXPECT_EQ(SettingsOnDisk()->Read("/Accounts/" + name + "/Host", ""), host);
}

TEST_F(AccountsTest, EditFillsEditorAndRenames) {
  harness::WriteSettingsFile(harness::ReadSettingsFile() + "[Prefs]\nDefaultAccount=beta\n");
  // The file was rewritten after the window was built, so the default in memory is set by hand to
  // match it.
  wxGetApp().defaultAccount = "beta";
  // Gives the rename a running registration to end; the single iaxc_unregister expected below is
  // for this one.
  wxGetApp().RegisterByName("beta");
  AccountsDialog dialog(frame);
  wxListCtrl* list = Control<wxListCtrl>(&dialog, "AccountList");
  SelectRow(list, 1);  // beta
  harness::ModalRecorder modal;
  // Plays the user while the editor is open: checks the filled fields, changes only the name and
  // saves.
  modal.onShow = [&](wxDialog* editor) {
    EXPECT_EQ(editor->GetTitle(), "Edit beta");
    EXPECT_EQ(Text(editor, "AccountName"), "beta");
    EXPECT_EQ(Text(editor, "HostName"), "b.example");
    EXPECT_EQ(Text(editor, "UserName"), "bu");
    EXPECT_EQ(Text(editor, "Password"), "bp");
    EXPECT_EQ(Text(editor, "Confirm"), "bp");
    Type(editor, "AccountName", "gamma");
    Click(editor, "Add");
  };
  Click(&dialog, "EditAccountList");
  ASSERT_EQ(modal.shown.size(), 1u);
  // The same list control as before the edit, so the open dialog has to refresh itself once the
  // editor closes.
  EXPECT_EQ(Column(list, 0), (std::vector<wxString>{"Alpha", "gamma"}));
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/Accounts/gamma/Host", ""), "b.example");
  EXPECT_FALSE(saved->HasGroup("/Accounts/beta")) << "a rename leaves no old account";
  EXPECT_EQ(saved->Read("/Prefs/DefaultAccount", ""), "gamma") << "the default follows";
  EXPECT_EQ(wxGetApp().defaultAccount, "gamma");
  EXPECT_EQ(Engine("iaxc_unregister").size(), 1u) << "the old name's registration ends";
  // back() takes the latest registration and passes over the one made by RegisterByName above.
  EXPECT_EQ(Engine("iaxc_register").back(), (std::vector<std::string>{"bu", "bp", "b.example"}));
  EXPECT_EQ(AccountChoiceItems(frame), (std::vector<wxString>{"Alpha", "gamma"}));
}

TEST_F(AccountsTest, EditWithoutSelectionOpensEmptyEditor) {
  AccountsDialog dialog(frame);
  harness::ModalRecorder modal;
  // With no row selected, the edit button gives the same title and empty fields as adding an
  // account.
  modal.onShow = [&](wxDialog* editor) {
    EXPECT_EQ(editor->GetTitle(), "Add an Account");
    EXPECT_TRUE(Text(editor, "AccountName").empty());
    EXPECT_TRUE(Text(editor, "HostName").empty());
  };
  Click(&dialog, "EditAccountList");
  EXPECT_EQ(modal.shown.size(), 1u);
}

TEST_F(AccountsTest, SavingOverAnotherAccountAsksFirst) {
  // The store matches names without regard to case: ALPHA is Alpha.
  const struct {
    // No comes first because it must leave the file as it was, so that the Yes case starts from
    // the same accounts.
    int answer;
    const char* host;
  } cases[] = {{wxID_NO, "a.example"}, {wxID_YES, "new.example"}};
  for (const auto& c : cases) {
    AddAccountDialog editor(frame, "");
    FillEditor(&editor, "ALPHA", "new.example", "nu", "np", "np");
    harness::ModalRecorder ask(c.answer);
    Click(&editor, "Add");
    ASSERT_EQ(ask.shown.size(), 1u);
    EXPECT_TRUE(ask.shown[0].message.Contains("exists already")) << ask.shown[0].message;
    AccountsDialog dialog(frame);
    wxListCtrl* list = Control<wxListCtrl>(&dialog, "AccountList");
    // The stored spelling Alpha stays although ALPHA was typed, and no third row appears.
    EXPECT_EQ(Column(list, 0), (std::vector<wxString>{"Alpha", "beta"}));
    EXPECT_EQ(Column(list, 1)[0], c.host);
    // Nothing is cleared between the passes: 0 after No, then 1 after Yes.
    EXPECT_EQ(Engine("iaxc_register").size(), c.answer == wxID_YES ? 1u : 0u);
  }
}

TEST_F(AccountsTest, EditingSavesWithoutAskingAndRegistersOnce) {
  wxGetApp().RegisterByName("beta");
  // Drops the registration just made from the record but leaves it running, so the counts below
  // belong to the save alone.
  fake::clear();
  AddAccountDialog editor(frame, "beta");
  Type(&editor, "HostName", "b2.example");
  // Answers No, so a question asked by mistake would also stop the save and fail the host check.
  harness::ModalRecorder ask(wxID_NO);
  Click(&editor, "Add");
  EXPECT_TRUE(ask.shown.empty()) << "its own name is no other account";
  EXPECT_EQ(SettingsOnDisk()->Read("/Accounts/beta/Host", ""), "b2.example");
  EXPECT_EQ(Engine("iaxc_unregister").size(), 1u) << "the registration with the old host ends";
  EXPECT_EQ(Engine("iaxc_register"),
            (std::vector<std::vector<std::string>>{{"bu", "bp", "b2.example"}}));
}

TEST_F(AccountsTest, RemoveAsksAndOnlyOkRemoves) {
  const struct {
    int answer;
    std::vector<wxString> rows;
  } cases[] = {{wxID_CANCEL, {"Alpha", "beta"}}, {wxID_OK, {"beta"}}};
  for (const auto& c : cases) {
    // Written again for each answer, so both start with two accounts. Alpha is second in the file
    // but row 0 in the list.
    harness::WriteSettingsFile(
        "[Accounts/beta]\nHost=b.example\n[Accounts/Alpha]\nHost=a.example\n");
    const std::string before = harness::ReadSettingsFile();
    AccountsDialog dialog(frame);
    wxListCtrl* list = Control<wxListCtrl>(&dialog, "AccountList");
    SelectRow(list, 0);
    harness::ModalRecorder boxes(c.answer);
    Click(&dialog, "RemoveAccountList");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Remove Account");
    EXPECT_EQ(boxes.shown[0].message, "Remove the account Alpha?");
    EXPECT_EQ(Column(list, 0), c.rows);
    if (c.answer == wxID_CANCEL) {
      EXPECT_EQ(harness::ReadSettingsFile(), before);
    } else {
      EXPECT_FALSE(SettingsOnDisk()->HasGroup("/Accounts/Alpha"));
      EXPECT_TRUE(SettingsOnDisk()->HasGroup("/Accounts/beta"));
    }
  }
}

// Removing unregisters at once, and the default moves to another account,
// or to none; the user is told either way.
TEST_F(AccountsTest, RemoveUnregistersAndMovesTheDefault) {
  // The first case leaves beta to take over as the default, the second leaves no account, so the
  // next default is empty.
  const struct {
    const char* settings;
    const char* told;
    const char* next;
  } cases[] = {
      {"[Prefs]\nDefaultAccount=Alpha\n[Accounts/beta]\nHost=b.example\n[Accounts/Alpha]\nHost="
       "a.example\n",
       "Alpha was the default account; calls now go through beta.", "beta"},
      {"[Prefs]\nDefaultAccount=Alpha\n[Accounts/Alpha]\nHost=a.example\n",
       "Alpha was the default account and no account is left: add one to make calls.", ""},
  };
  for (const auto& c : cases) {
    harness::WriteSettingsFile(c.settings);
    wxGetApp().defaultAccount = "Alpha";
    wxGetApp().RegisterByName("Alpha");
    // Forgets the registration made in the line above, so the unregister list below holds only
    // what the removal causes.
    fake::clear();
    AccountsDialog dialog(frame);
    SelectRow(Control<wxListCtrl>(&dialog, "AccountList"), 0);
    harness::ModalRecorder boxes(wxID_OK);
    Click(&dialog, "RemoveAccountList");
    // The first box asks for confirmation, the second reports the new default. The recorder
    // answers OK to both.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].message, c.told);
    // "1" is the id the engine double gave out when Alpha was registered.
    EXPECT_EQ(Engine("iaxc_unregister"), (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_EQ(wxGetApp().defaultAccount, c.next);
    // The fallback "none" tells a missing key from an empty one: with no account left, the key
    // itself must be gone.
    EXPECT_EQ(SettingsOnDisk()->Read("/Prefs/DefaultAccount", "none"),
              *c.next ? wxString(c.next) : wxString("none"));
    EXPECT_EQ(frame->accountChoice->GetStringSelection(), c.next);
  }
}

// The main window's Account box follows every editor run and every removal.
TEST_F(AccountsTest, MainWindowAccountBoxFollowsTheList) {
  AccountsDialog dialog(frame);
  wxListCtrl* list = Control<wxListCtrl>(&dialog, "AccountList");
  harness::ModalRecorder modal(wxID_OK);
  modal.onShow = [&](wxDialog* editor) {
    // The same recorder also meets the boxes of the removal below. They have other titles and no
    // fields to fill, so they are passed over.
    if (editor->GetTitle() != "Add an Account") return;
    Type(editor, "AccountName", "gamma");
    Type(editor, "HostName", "g.example");
    Click(editor, "Add");
  };
  Click(&dialog, "AddAccountList");
  EXPECT_EQ(AccountChoiceItems(frame), (std::vector<wxString>{"Alpha", "beta", "gamma"}));
  SelectRow(list, 0);
  Click(&dialog, "RemoveAccountList");
  EXPECT_EQ(AccountChoiceItems(frame), (std::vector<wxString>{"beta", "gamma"}));
}

TEST_F(AccountsTest, RemoveWithoutSelectionAsksNothing) {
  AccountsDialog dialog(frame);
  harness::ModalRecorder boxes(wxID_OK);
  Click(&dialog, "RemoveAccountList");
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(Column(Control<wxListCtrl>(&dialog, "AccountList"), 0).size(), 2u);
}

TEST(FirstRunTest, WelcomeDialogSavesRegistersOnceAndStartupContinues) {
  harness::ModalRecorder modal;
  int editors = 0;
  // Called from inside RunStartup while the dialog is open, so the checks here see the program
  // half started.
  modal.onShow = [&](wxDialog* dialog) {
    if (dialog->GetTitle() != "Welcome to Kalvane!") return;
    ++editors;
    Type(dialog, "AccountName", "office");
    Type(dialog, "HostName", "127.0.0.1");
    Type(dialog, "UserName", "alice");
    Type(dialog, "Password", "pw");
    Type(dialog, "Confirm", "pw");
    // Events flow already: the server's answer to Save is read at once.
    EXPECT_EQ(fake::calls("iaxc_start_processing_thread").size(), 1u);
    EXPECT_NE(fake::callback(), nullptr);
    auto* welcome = dynamic_cast<AddAccountDialog*>(dialog);
    // Leaves only this callback when it fails; the startup itself still runs on.
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->Said().Contains("server")) << "a line says what to enter";
    const wxRect screen = wxGetClientDisplayRect();
    // Top left corner plus half the size: a dialog at 300,200 that is 400 by 300 has its centre at
    // 500,350. Up to 40 pixels off the screen's centre is accepted.
    const wxPoint centre = dialog->GetScreenRect().GetPosition() + dialog->GetSize() / 2;
    EXPECT_LE(std::abs(centre.x - (screen.x + screen.width / 2)), 40) << "centred on the screen";
    EXPECT_LE(std::abs(centre.y - (screen.y + screen.height / 2)), 40);
    Click(dialog, "Add");
    EXPECT_TRUE(Text(dialog, "AccountName").empty());
    EXPECT_EQ(welcome->Said(), "office saved; registering ... Add another account, or press Done.");
    // The label may contain an & for the shortcut key, which is removed before comparing.
    EXPECT_EQ(wxControl::RemoveMnemonics(dialog->FindWindow(wxID_CANCEL)->GetLabel()), "Done");
    iaxc_event reg{};
    reg.type = IAXC_EVENT_REGISTRATION;
    reg.ev.reg.id = 1;  // what the engine double returns
    reg.ev.reg.reply = IAXC_REGISTRATION_REPLY_REJ;
    // Handed straight to the window, so the text can be read on the next line. The same event is
    // used again with an ACK, showing that a refusal can still turn into success.
    wxGetApp().frame->HandleIAXEvent(&reg);
    EXPECT_TRUE(welcome->Said().Contains("refused office")) << welcome->Said();
    reg.ev.reg.reply = IAXC_REGISTRATION_REPLY_ACK;
    wxGetApp().frame->HandleIAXEvent(&reg);
    EXPECT_TRUE(welcome->Said().StartsWith("office is registered")) << welcome->Said();
    EXPECT_EQ(AccountChoiceItems(wxGetApp().frame), std::vector<wxString>{"office"})
        << "the Account box lists it at once";
  };
  ASSERT_TRUE(harness::RunStartup());
  EXPECT_EQ(editors, 1);
  EXPECT_EQ(wxGetApp().frame->accountChoice->GetStringSelection(), "office");
  EXPECT_EQ(wxGetApp().defaultAccount, "office");
  // Exactly one call: the startup that continues after the dialog must not register office a
  // second time.
  EXPECT_EQ(Engine("iaxc_register"),
            (std::vector<std::vector<std::string>>{{"alice", "pw", "127.0.0.1"}}));
  EXPECT_EQ(SettingsOnDisk()->Read("/Accounts/office/Host", ""), "127.0.0.1");
}

TEST(FirstRunTest, StartupHandsEachAccountsSecurityToTheEngineFirst) {
  harness::WriteSettingsFile(
      "[Accounts/a]\nHost=h\nUsername=u\nPassword=p\n"
      "[Accounts/b]\nHost=k\nUsername=v\nPassword=q\nEncryption=required\n");
  ASSERT_TRUE(harness::RunStartup());
  std::vector<std::string> order;
  // Keeps only the two calls whose order matters, each as name, first argument and last argument.
  // A registration of u at h becomes "iaxc_register u h"; a security call ends in its flags.
  for (const auto& call : fake::calls())
    if (call.name == "iaxc_set_account_security" || call.name == "iaxc_register")
      order.push_back(call.name + " " + call.args[0] + " " + call.args.back());
  // Security and registration alternate account by account. Account a has no Encryption key and
  // gets the "if offered" flags.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "iaxc_set_account_security u " + std::to_string(IAXC_ENCRYPTION_IF_OFFERED),
                       "iaxc_register u h",
                       "iaxc_set_account_security v " + std::to_string(IAXC_ENCRYPTION_REQUIRED),
                       "iaxc_register v k"}));
}

TEST(FirstRunTest, ExistingAccountSkipsWelcome) {
  harness::WriteSettingsFile("[Accounts/a]\nHost=h\nUsername=u\nPassword=p\n");
  harness::ModalRecorder modal;
  ASSERT_TRUE(harness::RunStartup());
  // No modal window of any kind may open, not just no welcome.
  EXPECT_TRUE(modal.shown.empty());
}

}  // namespace
