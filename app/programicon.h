// The program's icon, in every size it is drawn in, from the program's resources.
#pragma once

#include <QIcon>

namespace corvane {

QIcon ProgramIcon();

}  // namespace corvane
