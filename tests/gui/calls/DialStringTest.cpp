#include <gtest/gtest.h>

#include <map>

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
    if (it == stored.end()) return AccountFields{name, "", ""};
    const StoredAccount& a = it->second;
    return AccountFields{a.host ? wxString(a.host) : name, a.user, a.password};
  };
}

struct DialCase {
  const char* entry;
  const char* defaultAccount;
  const char* expected;
};

class DialStringTable : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialStringTable, BuildsTheEngineDialString) {
  const DialCase& c = GetParam();
  const AccountLookup accounts = Accounts({
      {"office", {"pbx.example", "alice", "s3cret"}},
      {"home", {nullptr, "bob", "pw"}},  // no Host: the name is the host
  });
  EXPECT_EQ(BuildDialString(c.entry, c.defaultAccount, accounts), wxString(c.expected))
      << "entry " << c.entry << ", default account " << c.defaultAccount;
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
        // several "/": the last one splits
        DialCase{"a/b/300", "office", ":@a/b/300"},
        // ends in "/": the account's host with an empty number
        DialCase{"office/", "home", "alice:s3cret@pbx.example/"},
        // starts with "/": empty account part, so the default account
        DialCase{"/2001", "office", "alice:s3cret@pbx.example/2001"},
        // explicit credentials without "/" are a number of the default account
        DialCase{"carol:pw@host.example", "office", "alice:s3cret@pbx.example/carol:pw@host.example"},
        // ... and, with no default account, the host part with number "s"
        DialCase{"carol:pw@host.example", "", "carol:pw@host.example/s"},
        DialCase{"office", "", "alice:s3cret@pbx.example/s"}, DialCase{"2001", "", ":@2001/s"},
        // names that would reach other settings groups are never looked up
        DialCase{"../office/2001", "", ":@../office/2001"}, DialCase{"../2001", "", ":@../2001"}));

}  // namespace
