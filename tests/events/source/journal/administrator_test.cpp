// The administrator rule on Linux: the superuser, or a member of a group that reads the whole
// journal or administers the machine.
#include "events/administrator.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane {
namespace {

TEST(Administrator, SuperuserOrAnAdministeringGroup) {
  struct Case {
    uid_t uid;
    QStringList groups;
    bool administrator;
  };
  const Case cases[] = {
      {0, {}, true},
      {1000, {}, false},
      {1000, {"users", "audio"}, false},
      {1000, {"users", "adm"}, true},
      {1000, {"systemd-journal"}, true},
      {1000, {"wheel"}, true},
      {1000, {"sudo"}, true},
      {1000, {"Sudo", "admin", "sudoers", "root"}, false},  // exact names only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups.join(',').toStdString());
    EXPECT_EQ(IsAdministratorAccount(c.uid, c.groups), c.administrator);
  }
}

TEST(Administrator, TheSuperuserProcessIsOne) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "runs as root only";
  }
  EXPECT_TRUE(IsAdministrator());
}

}  // namespace
}  // namespace corvane
