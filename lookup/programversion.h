// The program's version, as the build gives it, and the line the About box shows.
#pragma once

#include <QString>

namespace corvane {

struct ProgramVersion {
  int major = 0;
  int minor = 0;
  int revision = 0;
};

// The project version of the build (the root CMakeLists.txt).
ProgramVersion CorvaneVersion();

// "major.minor", with ".revision" only when the revision is above 0.
QString VersionText(const ProgramVersion& version);

// "Corvane" and the version: the About box's bold line.
QString AboutLine(const ProgramVersion& version);

// The licence Corvane is distributed under, as the About box and the manual pages word it.
inline constexpr char kLicenceLine[] =
    "Free software under the GNU General Public License, version 3 or later.";

}  // namespace corvane
