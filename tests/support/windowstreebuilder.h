// BuildWindowsTree: a Windows installation laid out in a folder, as the descriptions read one:
// SYSTEM and SOFTWARE hives (hivebuilder.h), message-table DLLs made by the MinGW-w64 tools
// (mingwtools.h) with a German language file, a manifest provider whose file lies in SysWOW64
// only, msobjs.dll, and an Application log (evtxwriter.h) in Windows/System32/winevt/Logs
// whose events each meet one rule of the lookup. CorvaneApp's CategoryMessageFile names
// categories 1 "Backup" and 2 "Service Control"; the manifest names task 1 "Nightly Jobs" and
// level 16 "Diagnostic". The events, in record order:
//   1 CorvaneApp 100         "Backup of %1 finished in %2!d! seconds." with its two strings;
//                            category 1
//   2 CorvaneApp 101, qualifiers 0x4000: the full id lies in the second file of the list only;
//                            category 2
//   3 CorvaneApp 102, qualifiers 0x4000: no file has the full id, the first has 102; category
//                            5, which the category file lacks
//   4 CorvaneApp 103         parameters: %%1000 (the parameter file), %%1537 (msobjs.dll)
//   5 manifest provider, id 7 version 1: message 5000 by its manifest; task 1, level 4
//   6 manifest provider, id 7 version 2: the manifest says it has no message; task 1, level 16
//   7 UnknownSource 1        no key in the registry
//   8 CorvaneApp 100 with RenderingInfo: the record's own message
//   9 CorvaneApp 100         a number to be formatted ("007"), a parameter nobody knows
#pragma once

#include "support/evtxwriter.h"

#include <QString>
#include <QStringList>
#include <QUuid>

namespace corvane::testing {

inline const QUuid kTreeManifestGuid{QStringLiteral("{6b1d5f0e-1c2a-4e3b-9d4c-5a6b7c8d9e0f}")};

// An Application event of the tree's classic source CorvaneApp, with unnamed strings.
EvtxEvent TreeClassicEvent(quint16 id, quint16 qualifiers, const QStringList& strings);
// An event of the tree's manifest provider (id 7), with its Task and Duration.
EvtxEvent TreeManifestEvent(quint8 version);

// Writes the tree below `root`; false with a reason when a tool is absent or fails (`skip`
// set when the test should be skipped rather than failed).
bool BuildWindowsTree(const QString& root, QString* error, bool* skip);

}  // namespace corvane::testing
