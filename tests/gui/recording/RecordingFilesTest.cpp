// Where recordings go and how they are named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/utils.h>

#include "recording/RecordingFiles.h"

namespace {

// MusicFolderFrom gets the file's text and whether the Music folder exists as arguments, so these
// cases need no real folders.
TEST(RecordingFolder, MusicFolderFromTheUserDirs) {
  const wxString home = "/home/ana";
  // A valid entry wins whether or not Music exists, and loses its trailing slash. Without one, the
  // result is Music in the home folder if that exists, otherwise the home folder itself. Lines
  // starting with "#" are skipped, and a longer key such as XDG_MUSIC_DIRS does not match.
  const struct {
    const char* userDirs;
    bool musicExists;
    const char* expected;
  } cases[] = {
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", false, "/home/ana/Music"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", true,
       "/home/ana/Musik"},
      {"  XDG_MUSIC_DIR = \"/srv/m\u00fasica/\"  \n", true, "/srv/m\u00fasica"},
      {"# XDG_MUSIC_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/New\"\n", true, "/home/ana/New"},
      // The home folder itself switches the folder off.
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", true, "/home/ana/Music"},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", false, "/home/ana"},
      // Relative or unquoted values are not the desktop's; nor "$HOMEX".
      {"XDG_MUSIC_DIR=\"Music\"\n", false, "/home/ana"},
      {"XDG_MUSIC_DIR=$HOME/Music\n", true, "/home/ana/Music"},
      {"XDG_MUSIC_DIR=\"$HOMEX/Music\"\n", false, "/home/ana"},
      {"XDG_MUSIC_DIRS=\"/elsewhere\"\n", false, "/home/ana"},
      {"", true, "/home/ana/Music"},
      {"", false, "/home/ana"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userDirs);
    EXPECT_EQ(recording::MusicFolderFrom(home, wxString::FromUTF8(c.userDirs), c.musicExists),
              wxString::FromUTF8(c.expected));
  }
}

TEST(RecordingFolder, ReadsTheUsersFileAndAddsKalvane) {
  // CreateTempFileName also creates the file; it is removed so that a folder can take its name.
  const wxString home = wxFileName::CreateTempFileName("rec-home");
  wxRemoveFile(home);
  ASSERT_TRUE(wxFileName::Mkdir(home + "/conf", 0700, wxPATH_MKDIR_FULL));
  // The temporary wxFFile closes at the end of this statement, so the text is on disk before
  // RecordingsFolder reads it.
  wxFFile(home + "/conf/user-dirs.dirs", "w").Write("XDG_MUSIC_DIR=\"$HOME/Sound\"\n");
  wxSetEnv("HOME", home);
  wxSetEnv("XDG_CONFIG_HOME", home + "/conf");
  EXPECT_EQ(recording::RecordingsFolder(), home + "/Sound/Kalvane");
  // No user-dirs file here and no Music folder yet, so the home folder is used; creating Music
  // below changes the answer on the very next call.
  wxSetEnv("XDG_CONFIG_HOME", home + "/none");
  EXPECT_EQ(recording::RecordingsFolder(), home + "/Kalvane");
  ASSERT_TRUE(wxMkdir(home + "/Music"));
  EXPECT_EQ(recording::RecordingsFolder(), home + "/Music/Kalvane");
  wxFileName::Rmdir(home, wxPATH_RMDIR_RECURSIVE);
}

TEST(RecordingNames, TimeAndPartyMakeASafeFileName) {
  const wxDateTime start(4, wxDateTime::Jan, 2027, 9, 5, 7);
  const wxString longName(wxUniChar(0x65e5), 200);  // 600 bytes in UTF-8
  // Slashes, backslashes, angle brackets, control characters and the line separator U+2028 each
  // become "_", and leading dots go: "../../etc/passwd" turns into ".._.._etc_passwd" and then
  // "_.._etc_passwd". If nothing but dots, spaces or replaced characters is left, the party is
  // "unknown". The long name is cut at a whole character: 48 of 3 bytes make 144, and with 20 for
  // the time and 4 for ".wav" the name has 168 bytes.
  const struct {
    wxString party;
    wxString expected;
  } cases[] = {
      {"Alice", "2027-01-04 09.05.07 Alice.wav"},
      {"200", "2027-01-04 09.05.07 200.wav"},
      {"../../etc/passwd", "2027-01-04 09.05.07 _.._etc_passwd.wav"},
      {"a/b\\c", "2027-01-04 09.05.07 a_b_c.wav"},
      {"<b>Bob</b> & Co", "2027-01-04 09.05.07 _b_Bob__b_ & Co.wav"},
      {"Eve\x01\n\tX", "2027-01-04 09.05.07 Eve___X.wav"},
      {wxString::FromUTF8("J\xc3\xbcrgen \xe2\x80\xa8"),
       wxString::FromUTF8("2027-01-04 09.05.07 J\xc3\xbcrgen _.wav")},
      {"..", "2027-01-04 09.05.07 unknown.wav"},
      {"", "2027-01-04 09.05.07 unknown.wav"},
      {"  ", "2027-01-04 09.05.07 unknown.wav"},
      {"///", "2027-01-04 09.05.07 unknown.wav"},
      {longName, "2027-01-04 09.05.07 " + wxString(wxUniChar(0x65e5), 48) + ".wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.party.utf8_string());
    const wxString name = recording::FileNameFor(start, c.party);
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(name.Find('/'), wxNOT_FOUND);
    // Counted in UTF-8 bytes, not characters, because file systems commonly limit a name to 255
    // bytes.
    EXPECT_LE(name.utf8_string().size(), 255u - 12u) << "room for \" (999)\"";
  }
}

TEST(RecordingNames, ReservingNeverReplacesAFile) {
  const wxString base = wxFileName::CreateTempFileName("rec-folder");
  wxRemoveFile(base);
  const wxString folder = base + "/Music/Kalvane";  // made with its parents
  const wxString name = "2027-01-04 09.05.07 Alice.wav";
  wxString error;
  const wxString first = recording::ReserveFile(folder, name, &error);
  EXPECT_EQ(first, folder + "/" + name) << error;
  // Gives the first file content, so that a later reservation that truncated it would show up
  // below.
  wxFFile(first, "w").Write("first call");
  const wxString second = recording::ReserveFile(folder, name, &error);
  // The second file is still empty, but it exists, and that alone makes its name taken; hence
  // "(3)".
  const wxString third = recording::ReserveFile(folder, name, &error);
  EXPECT_EQ(second, folder + "/2027-01-04 09.05.07 Alice (2).wav");
  EXPECT_EQ(third, folder + "/2027-01-04 09.05.07 Alice (3).wav");
  wxString kept;
  wxFFile(first).ReadAll(&kept);
  EXPECT_EQ(kept, "first call");
  EXPECT_EQ(wxFileName::GetSize(second), 0);
  struct stat st {};
  ASSERT_EQ(::stat(second.utf8_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "recordings are the user's own";

  // A folder that cannot be made says so and gives no path.
  wxFFile(base + "/file", "w").Write("x");
  // Cleared so that the text checked below can only come from this call. The parent is a regular
  // file, so no folder can be made in it whatever the user's rights.
  error.clear();
  EXPECT_EQ(recording::ReserveFile(base + "/file/sub", name, &error), "");
  EXPECT_FALSE(error.empty());
  wxFileName::Rmdir(base, wxPATH_RMDIR_RECURSIVE);
}

}  // namespace
