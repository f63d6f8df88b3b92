// Root reads every file and folder: tests of what a user may not read take on the unprivileged
// user "nobody" for the calls alone (the saved user id lets the process become root again).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane::testing {

class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser() {
    if (geteuid() == 0) {
      m_switched = setegid(65534) == 0 && seteuid(65534) == 0;
    }
  }
  ~AsUnprivilegedUser() {
    if (m_switched) {
      EXPECT_EQ(seteuid(0), 0);
      EXPECT_EQ(setegid(0), 0);
    }
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
  bool unprivileged() const { return geteuid() != 0; }

 private:
  bool m_switched = false;
};

}  // namespace corvane::testing
