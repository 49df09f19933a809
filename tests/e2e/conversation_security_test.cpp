// Conversation security across a link, with real tavrind processes: NODEA's program allocates to
// GUARDED on NODEB, which requires it; NODEB's attach manager checks the user ID and password
// that came with the attach against its users, and takes an already verified user (SAME) from
// NODEA, which proved the link's secret. The password is in neither node's log.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_network.h"
#include "two_node_network.h"

namespace tavrin::test {
namespace {

// The hash of the password "Pw7xQ2" (tavrinctl hash-password).
const char* const kHash =
    "pbkdf2-sha256:100000:7e6d308ef41b50d114845e6def738cbc:"
    "3d33db92bce0da068bcbf5f05ac435c7a897bbdd12570c8b736185f6245b0c31";

std::string os_user() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

std::string guarded_network() {
  const std::string tp = node_tp("NODEB", "GUARDED", "cpic_script",
                                 R"("accept", "user", "recv", "recv")") +
                         "conversation_security = \"required\"\n";
  // The user who runs the tests is a user of NODEB too, so that SAME from NODEA is taken.
  const std::string users = "\n[[nodes.NODEB.users]]\nname = \"alice\"\npassword_hash = \"" +
                            std::string(kHash) + "\"\n\n[[nodes.NODEB.users]]\nname = \"" +
                            os_user() + "\"\npassword_hash = \"" + kHash + "\"\n";
  return two_nodes(tp + users);
}

std::vector<std::string> allocation(const std::vector<std::string>& security) {
  std::vector<std::string> steps = {"init:", "name:CMSPLN:NET1.NODEB", "name:CMSMN:#INTER",
                                    "name:CMSTPN:GUARDED"};
  steps.insert(steps.end(), security.begin(), security.end());
  for (const char* step : {"alloc", "set:CMSST:1", "send:hi", "dealloc"}) steps.push_back(step);
  return steps;
}

TEST(ConversationSecurity, ThePartnersAttachManagerChecksItAcrossTheLink) {
  ASSERT_FALSE(os_user().empty());
  ASSERT_LE(os_user().size(), 10u) << "a user name CPI-C can carry";
  TestNetwork net(guarded_network());
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string tp_log = net.state_dir("NODEB") + "/tp-GUARDED.log";

  struct Case {
    const char* what;
    std::vector<std::string> security;
    bool accepted;
    std::string user;
  } cases[] = {
      {"no security", {}, false, ""},
      {"a wrong password",
       {"set:CMSCST:2", "name:CMSCSU:alice", "name:CMSCSP:pw7xQ2"}, false, ""},
      {"alice's password", {"set:CMSCST:2", "name:CMSCSU:alice", "name:CMSCSP:Pw7xQ2"}, true,
       "alice"},
      {"the same user, vouched for by NODEA", {"set:CMSCST:1"}, true, os_user()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = net.run("NODEA", "cpic_script", allocation(c.security));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (!c.accepted) {
      // The allocation is refused on the first call that waits for the partner.
      EXPECT_NE(r.out.find("alloc 0\nset CMSST 0\nsend 6 rts="), std::string::npos) << r.out;
      continue;
    }
    EXPECT_NE(r.out.find("alloc 0\nset CMSST 0\nsend 0 rts=0\ndealloc 0\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(wait_for_text(tp_log, "user 0 " + c.user + "\n")) << read_file(tp_log);
  }
  const std::string logs = read_file(net.runtime_dir() + "/logs/NODEA.log") +
                           read_file(net.runtime_dir() + "/logs/NODEB.log");
  EXPECT_NE(logs.find("conversation security not valid (user alice)"), std::string::npos);
  EXPECT_EQ(logs.find("Pw7xQ2"), std::string::npos);
  EXPECT_EQ(logs.find("pw7xQ2"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::test
