// Whether the user running the program administers this machine, for the choice of connection
// and the wording of failure messages. Linux has no Administrators group: the superuser and the
// groups that may read the whole system journal or run commands as root count instead.
#pragma once

#include <QStringList>

#include <sys/types.h>

namespace corvane {

// True for the superuser, or when one of the groups is "adm", "systemd-journal", "wheel" or
// "sudo".
bool IsAdministratorAccount(uid_t effectiveUid, const QStringList& groupNames);

// The rule above for this process: its effective user and the names of its groups.
bool IsAdministrator();

}  // namespace corvane
