// Finding a case's computers: the folders that hold logs, the computer each file's records
// name, and the files grouped by computer.
#include "events/source/case/casefolder.h"

#include "events/source/advice.h"
#include "events/source/eventsource.h"
#include "events/source/evtx/evtxbackend.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/journal/journalbackend.h"
#include "events/source/wql/query.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace corvane::cases {
namespace {

const QStringList kStandardLogs = {QStringLiteral("Application"), QStringLiteral("Security"),
                                   QStringLiteral("System")};

bool IsEvtxName(const QString& fileName) {
  return fileName.endsWith(QLatin1String(".evtx"), Qt::CaseInsensitive);
}

int StandardIndex(const QString& log) {
  for (qsizetype i = 0; i < kStandardLogs.size(); ++i) {
    if (log.compare(kStandardLogs[i], Qt::CaseInsensitive) == 0) {
      return int(i);
    }
  }
  return -1;
}

// What a file's sampled chunks say.
struct Sample {
  QString channel;        // of the first record that names one
  QStringList computers;  // distinct, most frequent first
};

// The computers the records of a chunk range name, counted.
void CountComputers(const evtx::EvtxFile& file, size_t first, size_t end,
                    std::map<QString, int>& counts, QString& channel) {
  evtx::EvtxReader reader(file, first, end);
  evtx::EvtxEvent event;
  for (int records = 0; records < 64; ++records) {
    const evtx::EvtxRecord* record = reader.Next();
    if (!record) {
      break;
    }
    event.Reset(record);
    if (channel.isEmpty()) {
      channel = event.Channel();
    }
    const QString computer = event.Get(Property::ComputerName).text();
    if (!computer.isEmpty()) {
      ++counts[computer];
    }
  }
}

// What a few chunks spread over the file say: the first, the last and some between, so that
// a computer that names a good part of the log is met, and the most frequent is most likely
// the log's own.
constexpr size_t kSampledChunks = 8;

Sample SampleOf(const QString& path) {
  Sample sample;
  Result<std::unique_ptr<evtx::EvtxFile>> file = evtx::EvtxFile::Open(path);
  if (!file) {
    return sample;  // listed all the same: reading it gives the reason
  }
  const size_t chunks = file.value()->chunkOrder().size();
  std::map<QString, int> counts;
  const size_t sampled = std::min(chunks, kSampledChunks);
  for (size_t i = 0; i < sampled; ++i) {
    const size_t at = sampled == 1 ? 0 : i * (chunks - 1) / (sampled - 1);
    CountComputers(*file.value(), at, at + 1, counts, sample.channel);
  }
  std::vector<std::pair<int, QString>> ranked;
  for (const auto& [name, count] : counts) {
    ranked.emplace_back(-count, name);
  }
  std::sort(ranked.begin(), ranked.end());
  for (const auto& entry : ranked) {
    sample.computers.append(entry.second);
  }
  return sample;
}

// Samples kept for the run, by path, size and time of change: a window that loads the same
// case again reads no file twice.
class SampleCache {
 public:
  Sample Get(const QFileInfo& info) {
    const Key key{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
    {
      const std::lock_guard lock(m_mutex);
      if (auto it = m_samples.find(key); it != m_samples.end()) {
        return it->second;
      }
    }
    Sample sample = SampleOf(key.path);
    const std::lock_guard lock(m_mutex);
    if (m_samples.size() > 100000) {
      m_samples.clear();
    }
    m_samples.emplace(key, sample);
    return sample;
  }

 private:
  struct Key {
    QString path;
    qint64 size;
    qint64 modified;
    bool operator<(const Key& other) const {
      return std::tie(path, size, modified) < std::tie(other.path, other.size, other.modified);
    }
  };
  std::mutex m_mutex;
  std::map<Key, Sample> m_samples;
};

SampleCache& Samples() {
  static SampleCache cache;
  return cache;
}

// Every computer a file's records name, as its templates tell, kept for the run by path, size
// and time of change; nullopt when they do not tell.
std::optional<QStringList> ExactComputersOf(const QString& path) {
  static std::mutex mutex;
  static std::map<std::tuple<QString, qint64, qint64>, std::optional<QStringList>> known;
  const QFileInfo info(path);
  const auto key = std::make_tuple(path, info.size(), info.lastModified().toMSecsSinceEpoch());
  {
    const std::lock_guard lock(mutex);
    if (auto it = known.find(key); it != known.end()) {
      return it->second;
    }
  }
  std::optional<QStringList> computers;
  if (Result<std::unique_ptr<evtx::EvtxFile>> file = evtx::EvtxFile::Open(path); file) {
    computers = evtx::ComputersOfTemplates(*file.value());
  }
  const std::lock_guard lock(mutex);
  known.emplace(key, computers);
  return computers;
}

// A folder below the case that holds logs.
struct LogFolder {
  QString path;
  QString label;  // its first component below the case root, or the root's own name
  QFileInfoList evtxFiles;
  bool journal = false;
};

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The Logs folder of a Windows folder ("Windows/System32/winevt/Logs", names without regard
// to case), or empty.
QString WinevtLogsOf(const QString& windowsFolder) {
  QString path = windowsFolder;
  for (const char* part : {"System32", "winevt", "Logs"}) {
    const QStringList entries = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const QString& entry) {
      return SameName(entry, QLatin1String(part));
    });
    if (it == entries.end()) {
      return {};
    }
    path += u'/' + *it;
  }
  return path;
}

class Walk {
 public:
  explicit Walk(QString root) : m_root(std::move(root)) {}

  void Visit(const QString& path, const QString& label) {
    if (++m_visited > kMostFolders) {
      if (!m_truncated) {
        m_truncated = true;
        m_warnings.append(
            QStringLiteral("The search for logs below \"%1\" stopped after %2 folders; logs "
                           "further down were not found. Open a smaller folder of the case.")
                .arg(m_root)
                .arg(kMostFolders));
      }
      return;
    }
    const QFileInfo here(path);
    if (!here.isReadable() || !here.isExecutable()) {
      m_warnings.append(
          QStringLiteral("The folder \"%1\" could not be searched for logs: permission denied.")
              .arg(path));
      return;
    }
    m_seen.push_back(path);
    const QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    LogFolder folder{path, label, {}, false};
    for (const QFileInfo& entry : entries) {
      if (entry.isFile() && IsEvtxName(entry.fileName())) {
        folder.evtxFiles.append(entry);
      }
    }
    if (folder.evtxFiles.isEmpty() && IsJournalComputer(path)) {
      folder.journal = true;
      m_folders.push_back(std::move(folder));
      return;  // its subfolders are its machines' journals
    }
    if (!folder.evtxFiles.isEmpty()) {
      m_folders.push_back(std::move(folder));
    }
    for (const QFileInfo& entry : entries) {
      if (!entry.isDir() || entry.isSymLink()) {
        continue;
      }
      const QString below = label.isEmpty() ? entry.fileName() : label;
      if (SameName(entry.fileName(), QStringLiteral("Windows"))) {
        // A copied system folder: its logs are in one place, and the rest is large.
        const QString logs = WinevtLogsOf(entry.filePath());
        if (!logs.isEmpty()) {
          Visit(logs, below);
          continue;
        }
      }
      Visit(entry.filePath(), below);
    }
  }

  std::vector<LogFolder>& folders() { return m_folders; }
  QStringList& warnings() { return m_warnings; }
  const QStringList& seen() const { return m_seen; }

 private:
  QString m_root;
  int m_visited = 0;
  bool m_truncated = false;
  std::vector<LogFolder> m_folders;
  QStringList m_warnings;
  QStringList m_seen;  // every folder listed
};

// What a case found is kept for the run with the times of change of every folder it listed and
// of every log it read: a window that loads the case again, and each raw event it looks up,
// find it unchanged without walking it again.
struct Signature {
  std::vector<std::pair<QString, qint64>> folders;
  std::vector<std::tuple<QString, qint64, qint64>> files;
  static qint64 Modified(const QFileInfo& info) { return info.lastModified().toMSecsSinceEpoch(); }
  bool StillHolds() const {
    for (const auto& [path, modified] : folders) {
      if (Modified(QFileInfo(path)) != modified) {
        return false;
      }
    }
    for (const auto& [path, size, modified] : files) {
      const QFileInfo info(path);
      if (info.size() != size || Modified(info) != modified) {
        return false;
      }
    }
    return true;
  }
};

struct KnownCases {
  std::mutex mutex;
  std::map<QString, std::pair<Signature, CaseFolder>> cases;
};

KnownCases& Known() {
  static KnownCases known;
  return known;
}

// The log a file of a case holds: its name's when that is a standard log, else the channel
// its records name (a heap's "WS01-Security.evtx" is Security), else its name's.
QString LogOf(const QFileInfo& file, const Sample& sample) {
  const QString byName = evtx::LogNameFromFileName(file.fileName());
  if (const int standard = StandardIndex(byName); standard >= 0) {
    return kStandardLogs[standard];
  }
  if (sample.channel.isEmpty()) {
    return byName;
  }
  const int standard = StandardIndex(sample.channel);
  return standard >= 0 ? kStandardLogs[standard] : sample.channel;
}

// The journal's own name for its computer: the host of its first entries.
QString JournalHostOf(const QString& folder) {
  JournalBackend backend;
  Moniker moniker;
  moniker.computer = folder;
  Result<std::unique_ptr<EventService>> service = backend.Connect(moniker);
  if (!service) {
    return {};
  }
  std::unique_ptr<EventCursor> cursor =
      service.value()->ExecQuery(QStringLiteral("Select ComputerName from Win32_NTLogEvent"));
  for (int i = 0; i < 32; ++i) {
    Result<const EventObject*> next = cursor->Next();
    if (!next || !next.value()) {
      break;
    }
    const QString name = next.value()->Get(Property::ComputerName).text();
    if (!name.isEmpty()) {
      return name;
    }
  }
  return {};
}

void OrderLogs(std::vector<CaseLog>& logs) {
  // One file per log first, standard logs first, then by name; then the copies.
  std::vector<CaseLog> firsts;
  std::vector<CaseLog> copies;
  for (CaseLog& log : logs) {
    const bool seen = std::any_of(firsts.begin(), firsts.end(), [&](const CaseLog& first) {
      return SameName(first.name, log.name);
    });
    (seen ? copies : firsts).push_back(std::move(log));
  }
  std::stable_sort(firsts.begin(), firsts.end(), [](const CaseLog& a, const CaseLog& b) {
    const int sa = StandardIndex(a.name);
    const int sb = StandardIndex(b.name);
    if ((sa >= 0) != (sb >= 0)) {
      return sa >= 0;
    }
    if (sa >= 0) {
      return sa < sb;
    }
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
  });
  logs = std::move(firsts);
  logs.insert(logs.end(), copies.begin(), copies.end());
}

}  // namespace

bool MayHoldEventsOf(const CaseLog& log, const wql::Query& query) {
  if (log.sampledComputer.isEmpty() || query.MayMatchLogOf(log.sampledComputer, log.name)) {
    return true;
  }
  const std::optional<QStringList> computers = ExactComputersOf(log.path);
  return !computers || std::any_of(computers->begin(), computers->end(), [&](const QString& c) {
    return query.MayMatchLogOf(c, log.name);
  });
}

QString OnlyComputerOf(const CaseLog& log) {
  const std::optional<QStringList> computers = ExactComputersOf(log.path);
  return computers && computers->size() == 1 ? computers->front() : QString();
}

bool CaseFolder::OneComputerFolder() const {
  if (computers.size() != 1) {
    return false;
  }
  const CaseComputer& computer = computers.front();
  if (!computer.journalFolder.isEmpty()) {
    return computer.journalFolder == root;
  }
  return std::all_of(computer.logs.begin(), computer.logs.end(), [&](const CaseLog& log) {
    return QFileInfo(log.path).absolutePath() == root;
  });
}

Result<CaseFolder> FindComputers(const QString& path) {
  const QFileInfo info(ExpandHome(path));
  if (!info.isDir()) {
    return Error{ErrorCode::NotFound, QStringLiteral("\"%1\" is not a folder.").arg(path),
                 advice::PathNotFound()};
  }
  const QString root = info.absoluteFilePath();
  {
    KnownCases& known = Known();
    const std::lock_guard lock(known.mutex);
    if (auto it = known.cases.find(root);
        it != known.cases.end() && it->second.first.StillHolds()) {
      return it->second.second;
    }
  }
  CaseFolder found;
  found.root = root;
  Walk walk(found.root);
  walk.Visit(found.root, QString());
  Signature signature;
  for (const QString& folder : walk.seen()) {
    signature.folders.emplace_back(folder, Signature::Modified(QFileInfo(folder)));
  }
  for (const LogFolder& folder : walk.folders()) {
    for (const QFileInfo& file : folder.evtxFiles) {
      signature.files.emplace_back(file.absoluteFilePath(), file.size(), Signature::Modified(file));
    }
  }
  found.warnings = std::move(walk.warnings());
  std::vector<LogFolder>& folders = walk.folders();
  if (folders.empty()) {
    return Error{ErrorCode::NotFound,
                 QStringLiteral("\"%1\" holds no Windows event logs (.evtx files) and no journal "
                                "files (.journal), nor does any folder below it.")
                     .arg(path),
                 QStringLiteral("Open a folder of .evtx files copied from a Windows computer (from "
                                "C:\\Windows\\System32\\winevt\\Logs), one .evtx file, a copy of a "
                                "journal folder, or a folder of such folders, one per computer.")};
  }

  // Every file's sample, read on a few threads: a case of many hosts has hundreds of files.
  std::vector<std::pair<size_t, qsizetype>> files;
  for (size_t f = 0; f < folders.size(); ++f) {
    for (qsizetype i = 0; i < folders[f].evtxFiles.size(); ++i) {
      files.emplace_back(f, i);
    }
  }
  std::vector<Sample> samples(files.size());
  {
    std::atomic<size_t> next{0};
    const auto work = [&] {
      for (size_t i = next++; i < files.size(); i = next++) {
        samples[i] = Samples().Get(folders[files[i].first].evtxFiles[files[i].second]);
      }
    };
    const size_t threads =
        std::min<size_t>(files.size() / 16 + 1, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) {
      pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
      thread.join();
    }
  }

  std::vector<CaseComputer> computers;
  const auto computerNamed = [&](const QString& name, const QString& place) -> CaseComputer& {
    for (CaseComputer& computer : computers) {
      if (SameName(computer.name, name)) {
        return computer;
      }
    }
    computers.push_back(CaseComputer{name, place, {}, {}});
    return computers.back();
  };
  size_t sampleIndex = 0;
  for (const LogFolder& folder : folders) {
    const QString folderName =
        folder.label.isEmpty() ? QFileInfo(folder.path).fileName() : folder.label;
    if (folder.journal) {
      const QString host = JournalHostOf(folder.path);
      CaseComputer& computer = computerNamed(host.isEmpty() ? folderName : host, folder.path);
      if (computer.journalFolder.isEmpty()) {
        computer.journalFolder = folder.path;
      }
      continue;
    }
    // The computers with standard logs of their own here, and the folder's own computer: the
    // one most of those logs name, else the one most files name, else the folder's name.
    std::map<QString, int> owners;  // by lower-case name
    std::map<QString, int> named;
    std::map<QString, QString> spelled;
    std::set<QString> soleOwners;  // of standard logs that name one computer only
    // A file whose samples name several computers (a host renamed, events of others among its
    // own) votes for the one most of its sampled records name: a folder named after none of
    // them would be a computer no event names, and choosing it would list nothing. Only files
    // of one computer make a folder a heap of several.
    for (qsizetype i = 0; i < folder.evtxFiles.size(); ++i) {
      const Sample& sample = samples[sampleIndex + size_t(i)];
      if (sample.computers.isEmpty()) {
        continue;
      }
      const QString key = sample.computers.front().toLower();
      spelled.emplace(key, sample.computers.front());
      ++named[key];
      if (StandardIndex(LogOf(folder.evtxFiles[i], sample)) >= 0) {
        ++owners[key];
        if (sample.computers.size() == 1) {
          soleOwners.insert(key);
        }
      }
    }
    const auto mostOf = [&](const std::map<QString, int>& votes) {
      QString best;
      int most = 0;
      for (const auto& [key, count] : votes) {
        if (count > most) {
          most = count;
          best = spelled[key];
        }
      }
      return best;
    };
    QString dominant = mostOf(owners);
    if (dominant.isEmpty()) {
      dominant = mostOf(named);
    }
    if (dominant.isEmpty()) {
      dominant = folderName;
    }
    const bool heap = soleOwners.size() > 1;
    for (qsizetype i = 0; i < folder.evtxFiles.size(); ++i) {
      const QFileInfo& file = folder.evtxFiles[i];
      const Sample& sample = samples[sampleIndex + size_t(i)];
      const QString only = sample.computers.size() == 1 ? sample.computers.front() : QString();
      const bool own = heap && !only.isEmpty() && soleOwners.count(only.toLower());
      CaseComputer& computer = computerNamed(own ? only : dominant, folder.path);
      computer.logs.push_back(
          CaseLog{LogOf(file, sample), file.absoluteFilePath(), file.size(), only});
    }
    sampleIndex += size_t(folder.evtxFiles.size());
  }
  for (CaseComputer& computer : computers) {
    OrderLogs(computer.logs);
  }
  std::sort(computers.begin(), computers.end(), [](const CaseComputer& a, const CaseComputer& b) {
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
  });
  found.computers = std::move(computers);
  KnownCases& known = Known();
  const std::lock_guard lock(known.mutex);
  if (known.cases.size() > 64) {
    known.cases.clear();
  }
  known.cases[root] = {std::move(signature), found};
  return found;
}

bool IsCaseFolder(const QString& path) {
  if (!QFileInfo(ExpandHome(path)).isDir()) {
    return false;
  }
  const Result<CaseFolder> found = FindComputers(path);
  return found && found.value().IsCase();
}

}  // namespace corvane::cases
