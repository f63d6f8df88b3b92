// The shared state of a run: the computer and log shown, the filter in force, the message
// pane's height, the sources seen and the current column set. The listed events themselves,
// with their messages and record numbers, live in the window's EventStore for one load.
#pragma once

#include "events/fieldcatalogue.h"

#include <QString>

#include <array>
#include <limits>

namespace corvane {

// Values of Globals::currentLog.
namespace Log {
inline constexpr qint16 None = 0;  // only before the "LogView" setting is read
inline constexpr qint16 Application = 1;
inline constexpr qint16 Security = 2;
inline constexpr qint16 System = 3;
inline constexpr qint16 All = 4;
}  // namespace Log

inline constexpr qint32 kNoSplitterDrag = std::numeric_limits<qint32>::max();

struct Globals {
  QString targetComputer;
  qint16 currentLog = Log::None;
  QString filterClause;
  QString filterDescription;
  QString filterClauseDescription;  // the part of filterDescription that names filterClause
  bool dateFilterOn = false;
  QString dateFilterStart;       // "YYYYMMDD000000"
  QString dateFilterEnd;         // "YYYYMMDD235959"
  qint16 messagePaneHeight = 0;  // twips
  qint32 splitterDragY = 0;
  QString sourceList;  // each name preceded by "*!%"; never reset during a run
  // For each FieldId the 0-based column that shows it, or -1; index 0 unused.
  std::array<qint16, kFieldCount + 1> fieldColumn{};
  qint16 columnCount = 0;
};

// The start-up values: the local computer, no filter, the default pane height, no splitter
// drag. Everything else is left as it is.
void SetGlobalDefaults(Globals& globals);

// The separator that precedes each name in Globals::sourceList.
inline constexpr QStringView kSourceSeparator = u"*!%";

}  // namespace corvane
