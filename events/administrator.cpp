// The administrator test from the process's user and groups.
#include "events/administrator.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace corvane {
namespace {

// The name of a group, or an empty text when the group database does not know it.
QString GroupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  int rc;
  while ((rc = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr || found->gr_name == nullptr) {
    return {};
  }
  return QString::fromLocal8Bit(found->gr_name);
}

}  // namespace

bool IsAdministratorAccount(uid_t effectiveUid, const QStringList& groupNames) {
  if (effectiveUid == 0) {
    return true;
  }
  for (const QString& name : groupNames) {
    if (name == u"adm" || name == u"systemd-journal" || name == u"wheel" || name == u"sudo") {
      return true;
    }
  }
  return false;
}

bool IsAdministrator() {
  std::vector<gid_t> groups;
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    groups.resize(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  groups.push_back(getegid());
  QStringList names;
  for (gid_t gid : groups) {
    if (QString name = GroupName(gid); !name.isEmpty()) {
      names.append(std::move(name));
    }
  }
  return IsAdministratorAccount(geteuid(), names);
}

}  // namespace corvane
