// The benchmarks' generated folder: Application, Security and System logs of a given number of
// events in all, written by the tests' EVTX writer and kept between runs.
#pragma once

#include <QString>

// Writes the folder unless a run before has written it with as many events; false on a failed
// write.
bool EnsureBenchFolder(const QString& folder, qint64 events);
