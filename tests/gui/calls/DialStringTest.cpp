#include <gtest/gtest.h>

#include <map>

#include "dial/DialHost.h"
#include "dial/DialString.h"

namespace {

// Accounts as the settings hold them; a missing key takes the Dial default.
struct StoredAccount {
  const char* host;  // nullptr: no Host key
  const char* user;
  const char* password;
};

AccountLookup Accounts(std::map<wxString, StoredAccount> stored) {
  return [stored](const wxString& name) {
    auto it = stored.find(name);
    if (it == stored.end()) return AccountFields{name, "", "", false};
    const StoredAccount& a = it->second;
    return AccountFields{a.host ? wxString(a.host) : name, a.user, a.password};
  };
}

struct DialCase {
  const char* entry;
  const char* defaultAccount;
  const char* expected;
  const char* refusal = "";  // part of the message when nothing is dialled
};

// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const DialCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.entry)) << " on "
      << testing::PrintToString(std::string(c.defaultAccount));
}

class DialStringTable : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialStringTable, BuildsTheEngineDialString) {
  const DialCase& c = GetParam();
  const AccountLookup accounts = Accounts({
      {"office", {"pbx.example", "alice", "s3cret"}},
      {"home", {nullptr, "bob", "pw"}},  // no Host: the name is the host
      {"bad", {"600", "x", "y"}},
  });
  const DialPlan plan = PlanDial(c.entry, c.defaultAccount, accounts);
  EXPECT_EQ(plan.dial, wxString(c.expected))
      << "entry " << c.entry << ", default account " << c.defaultAccount;
  EXPECT_TRUE(plan.refusal.Contains(c.refusal)) << plan.refusal;
  EXPECT_EQ(plan.refusal.empty(), *c.refusal == '\0') << plan.refusal;
  EXPECT_FALSE(plan.refusal.Contains("s3cret") || plan.refusal.Contains("pw@"))
      << "a refusal never shows a password: " << plan.refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DialStringTable,
    ::testing::Values(
        DialCase{"", "office", ""},
        // number only: the default account's credentials and host
        DialCase{"2001", "office", "alice:s3cret@pbx.example/2001"},
        DialCase{"2001", "home", "bob:pw@home/2001"},
        // account name / number, whatever the default
        DialCase{"office/2001", "home", "alice:s3cret@pbx.example/2001"},
        DialCase{"office/2001", "", "alice:s3cret@pbx.example/2001"},
        // a name that is no account is the host, with empty credentials
        DialCase{"elsewhere/2001", "office", ":@elsewhere/2001"},
        // explicit credentials
        DialCase{"carol:pw@host.example/300", "office", "carol:pw@host.example/300"},
        DialCase{"carol@host.example/300", "office", "carol:@host.example/300"},
        // a password holding ":" and "@" survives: last "@", first ":"
        DialCase{"carol:p:w@x@host.example/300", "", "carol:p:w@x@host.example/300"},
        // several "/": the last one splits; "a/b" is no host
        DialCase{"a/b/300", "office", "", "neither an account nor a server address"},
        DialCase{"lab.example/300", "office", ":@lab.example/300"},
        // ends in "/": the account's host with an empty number
        DialCase{"office/", "home", "alice:s3cret@pbx.example/"},
        // starts with "/": empty account part, so the default account
        DialCase{"/2001", "office", "alice:s3cret@pbx.example/2001"},
        // explicit credentials with a password but no "/number": refused, so
        // the password never leaves as a number, a status text or history
        DialCase{"carol:pw@host.example", "office", "", "need a number after them"},
        DialCase{"carol:pw@host.example", "", "", "need a number after them"},
        // a user without password is a number in a context of the default account
        DialCase{"600@internal", "office", "alice:s3cret@pbx.example/600@internal"},
        DialCase{"office", "", "alice:s3cret@pbx.example/s"},
        // with no account a bare number is no host (it would read as 0.0.7.209)
        DialCase{"2001", "", "", "No account to call 2001 with: add one in Options > Accounts."},
        DialCase{"600", "", "", "No account to call 600 with"},
        DialCase{"0.0.2.88", "", "", "No account to call 0.0.2.88 with"},
        DialCase{"224.0.0.1", "", "", "No account to call"},
        DialCase{"255.255.255.255", "", "", "No account to call"},
        DialCase{"0x7f000001", "", "", "No account to call"},
        DialCase{"[ff02::1]", "", "", "No account to call"},
        DialCase{"2001/600", "office", "", "\"2001\" is neither an account nor a server address"},
        // host names and literals still work without an account
        DialCase{"pbx.example", "", ":@pbx.example/s"},
        DialCase{"192.0.2.10:4570", "", ":@192.0.2.10:4570/s"},
        DialCase{"[2001:db8::1]", "", ":@[2001:db8::1]/s"},
        DialCase{"192.0.2.10/600", "", ":@192.0.2.10/600"},
        DialCase{"bob@pbx.example/600", "", "bob:@pbx.example/600"},
        // an account whose host is no server address
        DialCase{"bad/600", "", "", "the account bad has no usable host"},
        // names that would reach other settings groups are never looked up
        DialCase{"../office/2001", "", "", "neither an account nor a server address"},
        DialCase{"../2001", "", "", "neither an account nor a server address"}));

// Hosts a call may go to: names with a letter, dotted quads and IPv6
// literals, with or without a port; never a bare number, "this network",
// multicast or broadcast.
TEST(DialHost, OnlyServerAddressesAreDialled) {
  const struct {
    const char* host;
    bool dialable;
  } cases[] = {
      {"pbx.example", true},
      {"pbx.example:4570", true},
      {"localhost", true},
      {"a-b_c.example", true},
      {"127.0.0.1", true},
      {"127.0.0.1:4569", true},
      {"192.0.2.10", true},
      {"[::1]", true},
      {"[::1]:4570", true},
      {"::1", true},
      {"2001:db8::1", true},
      {"[::ffff:192.0.2.1]", true},
      {"600", false},
      {"2001", false},
      {"1.2.3", false},
      {"0.0.2.88", false},
      {"0.0.0.0", false},
      {"0.1.2.3:4569", false},
      {"224.0.0.1", false},
      {"239.1.2.3", false},
      {"255.255.255.255", false},
      {"[::]", false},
      {"::", false},
      {"[ff02::1]", false},
      {"[::ffff:0.0.2.88]", false},
      {"0x7f000001", false},
      {"0x0", false},
      {"", false},
      {"pbx.example:0", false},
      {"pbx.example:65536", false},
      {"pbx.example:x", false},
      {"[::1", false},
      {"[::1]x", false},
      {"a/b", false},
      {"..", false},
      {"host name", false},
      {"-x.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDialableHost(c.host), c.dialable) << c.host;
}

}  // namespace
