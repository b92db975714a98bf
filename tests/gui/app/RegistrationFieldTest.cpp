// The registration field follows the default account's replies alone.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/RegistrationField.h"
#include "iaxc.h"

namespace {

constexpr int ACK = IAXC_REGISTRATION_REPLY_ACK;
constexpr int REJ = IAXC_REGISTRATION_REPLY_REJ;
constexpr int TMO = IAXC_REGISTRATION_REPLY_TIMEOUT;

// Plays each row's replies in order into a field and then asks for "office" alone, so rows with
// other accounts show that their replies stay apart.
TEST(RegistrationField, ShowsTheAccountsLastReplyAndWhyItFailed) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, int>> replies;
    const char* text;  // for "office": how it begins
    const char* why;   // part of the reason; "" for none
  } cases[] = {
      {"no reply yet", {}, "", ""},
      {"registered", {{"office", ACK}}, "Registered", ""},
      {"refused", {{"office", REJ}}, "Not registered", "user name and password"},
      {"no answer", {{"office", TMO}}, "Not registered", "does not answer"},
      {"lost after it held",
       {{"office", ACK}, {"office", TMO}},
       "Not registered",
       "does not answer"},
      {"back again", {{"office", REJ}, {"office", ACK}}, "Registered", ""},
      {"another account's reply changes nothing",
       {{"office", ACK}, {"home", REJ}},
       "Registered",
       ""},
      {"a reply for no account is ignored", {{"", REJ}}, "", ""},
  };
  for (const auto& c : cases) {
    // A new field for each row, so no reply carries over from the row before.
    RegistrationField field;
    for (const auto& [account, reply] : c.replies) field.OnReply(account, reply);
    const wxString text = field.Text("office");
    // Compares only the beginning, because a failure's text goes on with its reason.
    EXPECT_TRUE(text.StartsWith(c.text)) << c.what << ": " << text;
    // With a reason, part of it must appear somewhere in the text. Without one the whole text must
    // match, so nothing may follow "Registered".
    if (*c.why)
      EXPECT_TRUE(text.Contains(c.why)) << c.what << ": " << text;
    else
      EXPECT_EQ(text, c.text) << c.what;
  }
  RegistrationField field;
  field.OnReply("office", ACK);
  // Forget must drop a reply that had already arrived, here an ACK, or the field would go on
  // showing "Registered".
  field.Forget("office");
  EXPECT_EQ(field.Text("office"), "") << "registered again: unknown until its reply";
}

}  // namespace
