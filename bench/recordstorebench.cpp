// Message lookups by record number in stores of 1,000 and 1,000,000 entries. The hash index
// makes the work of one lookup independent of the store's size; what still differs is memory:
// a random lookup in a million entries misses the caches that a thousand entries fit in. So the
// program times two patterns, the report walk (rows in order) and random clicks, and for scale
// a linear scan, the cost the index replaces.
#include "events/recordstore.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr qint32 kFirstNumber = 100000;

void Fill(corvane::RecordStore& store, int entries) {
  const QString message = QStringLiteral("The service entered the running state.");
  for (int i = 0; i < entries; ++i) {
    store.Append(message, kFirstNumber + i);
  }
}

double TimeLookups(const corvane::RecordStore& store, const std::vector<qint32>& probes) {
  QElapsedTimer timer;
  timer.start();
  qint64 found = 0;
  for (qint32 p : probes) {
    found += store.GetRecordMessage(p).size();
  }
  const double ns = double(timer.nsecsElapsed()) / double(probes.size());
  if (found < 0) std::printf("unreachable\n");  // keeps the loop from being optimised away
  return ns;
}

qint32 LinearFirstIndex(const corvane::RecordStore& store, qint32 number) {
  for (qint32 i = 1; i <= store.count(); ++i) {
    if (store.RecordNumberAt(i) == number) return i;
  }
  return 0;
}

}  // namespace

int main() {
  constexpr int kProbes = 4'000'000;
  std::printf("GetRecordMessage: ns per lookup (%d lookups per figure)\n", kProbes);
  std::printf("%12s %14s %14s %16s\n", "entries", "report walk", "random", "linear scan");
  double walk[2] = {}, random[2] = {};
  int row = 0;
  for (int entries : {1000, 1'000'000}) {
    corvane::RecordStore store;
    Fill(store, entries);

    std::vector<qint32> inOrder(kProbes);
    for (int i = 0; i < kProbes; ++i) inOrder[i] = kFirstNumber + i % entries;

    std::mt19937 engine(7);
    std::uniform_int_distribution<int> pick(kFirstNumber, kFirstNumber + entries * 2);  // half miss
    std::vector<qint32> randomProbes(kProbes);
    for (qint32& p : randomProbes) p = pick(engine);

    walk[row] = TimeLookups(store, inOrder);
    random[row] = TimeLookups(store, randomProbes);

    QElapsedTimer timer;
    timer.start();
    const int scans = entries > 10000 ? 20 : 20000;
    qint64 sum = 0;
    for (int i = 0; i < scans; ++i) sum += LinearFirstIndex(store, randomProbes[i]);
    const double linear = double(timer.nsecsElapsed()) / scans;
    std::printf("%12d %14.1f %14.1f %16.1f%s\n", entries, walk[row], random[row], linear,
                sum < 0 ? "?" : "");
    ++row;
  }
  std::printf("ratio 1,000,000 : 1,000   report walk %.2f   random %.2f (cache misses, not work)\n",
              walk[1] / walk[0], random[1] / random[0]);
  return 0;
}
