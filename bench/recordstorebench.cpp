// Message lookups by record number in stores of 1,000 and 1,000,000 entries: the cost of one
// lookup must not grow with the store.
#include "events/recordstore.h"

#include <QElapsedTimer>

#include <cstdio>
#include <random>
#include <vector>

namespace {

double NanosecondsPerLookup(int entries) {
  corvane::RecordStore store;
  const QString message = QStringLiteral("The service entered the running state.");
  // Record numbers as a log holds them: increasing, starting somewhere above 1.
  for (int i = 0; i < entries; ++i) {
    store.Append(message, 100000 + i);
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(100000, 100000 + entries * 2);  // half are misses
  std::vector<qint32> probes(4'000'000);
  for (qint32& p : probes) p = pick(random);

  QElapsedTimer timer;
  timer.start();
  qint64 found = 0;
  for (qint32 p : probes) {
    found += store.GetRecordMessage(p).size();
  }
  const double ns = double(timer.nsecsElapsed()) / double(probes.size());
  std::printf("%9d entries: %6.1f ns per lookup (%lld characters found)\n", entries, ns,
              static_cast<long long>(found));
  return ns;
}

}  // namespace

int main() {
  std::printf("GetRecordMessage, 4,000,000 random lookups (half of them misses)\n");
  const double small = NanosecondsPerLookup(1000);
  const double large = NanosecondsPerLookup(1'000'000);
  std::printf("ratio 1,000,000 : 1,000 = %.2f\n", large / small);
  return 0;
}
