// The k-way merge of journal files and the feeding of each entry's fields to the entry view.
#include "events/source/journal/journalfileset.h"

#include "events/source/journal/journalentry.h"

#include <QFile>

#include <algorithm>

namespace corvane::journal {
namespace {

// Merges the entries of several journal files into one ordered stream. Open makes one head for
// each file it could open and queues them all in m_toAdvance; NarrowTo may then limit each file's
// walk, before the first Next. Next reads the queued heads, then Choose picks the earliest entry
// for delivery. The winner goes back on the queue but moves only on the following call, so
// SequenceNumber and FieldValue can still read the delivered entry through m_current.
constexpr int kNamedDamagedFields = 10;

QString FileName(const JournalFile& file) {
  return QFile::decodeName(file.path().c_str());
}
QString FileName(const std::string& path) {
  return QFile::decodeName(path.c_str());
}

template <typename T>
int Compare(T a, T b) {
  // Compared rather than subtracted: the difference of two unsigned 64-bit values can wrap and
  // does not fit an int.
  return a < b ? -1 : a > b ? 1 : 0;
}

// libsystemd's order of two entries of different files: by sequence number within one
// sequence-number source, by monotonic time within one boot, else by wall-clock time; the
// content hash settles the rest.
int CompareEntries(const Id128& aSeqnumId, const JournalFile::Entry& a, const Id128& bSeqnumId,
                   const JournalFile::Entry& b) {
  if (aSeqnumId == bSeqnumId) {
    if (int r = Compare(a.seqnum, b.seqnum)) return r;
  }
  if (a.bootId == b.bootId) {
    if (int r = Compare(a.monotonic, b.monotonic)) return r;
  }
  if (int r = Compare(a.realtime, b.realtime)) return r;
  return Compare(a.xorHash, b.xorHash);
}

}  // namespace

Status JournalFileSet::Open(const std::vector<std::string>& files, const QString& displayName) {
  m_displayName = displayName;
  std::optional<Error> firstError;
  for (const std::string& path : files) {
    Result<std::unique_ptr<JournalFile>> opened = JournalFile::Open(path);
    if (!opened) {
      if (!firstError) {
        firstError = Error{opened.error().code,
                           QStringLiteral("The journal file \"%1\" could not be read: %2.")
                               .arg(FileName(path), opened.error().message),
                           opened.error().help};
      }
      m_warnings.append(QStringLiteral("The journal file \"%1\" could not be read and was left "
                                       "out: %2.")
                            .arg(FileName(path), opened.error().message));
      continue;
    }
    if (opened.value()->truncated()) {
      m_warnings.append(QStringLiteral("The journal file \"%1\" is cut off; the entries in its "
                                       "missing part are not listed.")
                            .arg(FileName(path)));
    }
    m_files.push_back(std::move(opened).value());
  }
  if (m_files.empty() && firstError) {
    if (files.size() == 1) {
      m_warnings.clear();  // the error says it
    }
    return *firstError;
  }
  m_heads.reserve(m_files.size());
  for (size_t i = 0; i < m_files.size(); ++i) {
    // The raw pointer stays good when m_files grows, since each JournalFile has its own
    // unique_ptr. Every head starts queued and not live, so the first Next reads from each file
    // before choosing.
    m_heads.push_back({m_files[i].get(), false});
    m_toAdvance.push_back(i);
  }
  return {};
}

void JournalFileSet::NarrowTo(const std::vector<FieldFilter>& filters) {
  for (const auto& file : m_files) {
    std::vector<std::uint64_t> entries;
    bool indexed = true;
    // The conditions are alternatives, so the matches of all filters are gathered. With no filters
    // the list stays empty and the file is restricted to no entries.
    for (const FieldFilter& filter : filters) {
      std::optional<std::vector<std::uint64_t>> found =
          file->EntriesWith(filter.name, filter.accept);
      if (!found) {
        indexed = false;
        break;
      }
      entries.insert(entries.end(), found->begin(), found->end());
    }
    if (indexed) {
      // RestrictTo needs ascending offsets, and an entry meeting two filters is found twice: {100,
      // 300} and {100, 200} become {100, 200, 300}.
      std::sort(entries.begin(), entries.end());
      entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
      file->RestrictTo(std::move(entries));
    }
  }
}

JournalFile::Step JournalFileSet::Advance(Head& head, QString* problem) {
  const JournalFile::Step step = head.file->Next();
  switch (step) {
    case JournalFile::Step::Entry:
      head.live = true;
      break;
    case JournalFile::Step::Damaged:
      *problem = QStringLiteral("%1 (in \"%2\")")
                     .arg(QString::fromStdString(head.file->problem()), FileName(*head.file));
      break;
    case JournalFile::Step::End:
      Finish(head);
      break;
  }
  return step;
}

void JournalFileSet::Finish(Head& head) {
  head.live = false;
  if (!head.file->problem().empty()) {
    m_warnings.append(QStringLiteral("The rest of the journal file \"%1\" could not be read: %2.")
                          .arg(FileName(*head.file), QString::fromStdString(head.file->problem())));
  }
  // The file's mapping is about to go, so SequenceNumber and FieldValue must not read through it;
  // they give nullopt until another entry is delivered.
  if (m_current == head.file) {
    m_current = nullptr;
  }
  head.file->Release();
}

// True exactly when CompareEntries would give 0 for this entry and the last one delivered:
// sequence numbers of different sources and monotonic times of different boots are ignored, but
// wall-clock time and content hash must match. Only one entry is remembered, so a copy is caught
// only directly after its twin.
bool JournalFileSet::IsLastDelivered(const JournalFile& file) const {
  if (!m_haveLast) return false;
  const JournalFile::Entry& e = file.current();
  if (file.seqnumId() == m_lastSeqnumId && e.seqnum != m_last.seqnum) return false;
  if (e.bootId == m_last.bootId && e.monotonic != m_last.monotonic) return false;
  return e.realtime == m_last.realtime && e.xorHash == m_last.xorHash;
}

int JournalFileSet::Choose() {
  auto less = [&](int a, int b) {
    const JournalFile& fa = *m_heads[a].file;
    const JournalFile& fb = *m_heads[b].file;
    return CompareEntries(fa.seqnumId(), fa.current(), fb.seqnumId(), fb.current()) < 0;
  };
  // Only the last winner's head moved since the last choice: when it still comes before the
  // runner-up, it comes before every other head too. Files written one after another (a
  // rotated journal) take this path for nearly every entry.
  if (m_winner >= 0 && m_heads[m_winner].live) {
    // No runner-up means no other head was live at the last choice; Next had read all queued heads
    // by then, so the others had ended.
    if (m_runnerUp < 0) {
      return m_winner;
    }
    // A tie goes to the full scan, where the lowest index wins, whichever head won before.
    if (m_heads[m_runnerUp].live && less(m_winner, m_runnerUp)) {
      return m_winner;
    }
  }
  int best = -1;
  int second = -1;
  for (int i = 0; i < int(m_heads.size()); ++i) {
    if (!m_heads[i].live) continue;
    if (best < 0 || less(i, best)) {
      // The beaten best becomes second: for heads ordered 5, 3, 4 the scan ends with best on 3 and
      // second on 4.
      second = best;
      best = i;
    } else if (second < 0 || less(i, second)) {
      second = i;
    }
  }
  m_runnerUp = second;
  return best;
}

JournalFileSet::Step JournalFileSet::Next(JournalEntry& entry, QString* problem) {
  for (;;) {
    // Every queued head has to be read before Choose, or an earlier entry in one of them would
    // come out too late. An index is popped only once its head has an entry or has ended.
    while (!m_toAdvance.empty()) {
      Head& head = m_heads[m_toAdvance.back()];
      if (Advance(head, problem) == JournalFile::Step::Damaged) {
        return Step::Skipped;  // the same head is advanced again on the next call
      }
      m_toAdvance.pop_back();
    }
    const int winner = Choose();
    if (winner < 0) {
      m_winner = -1;
      m_current = nullptr;
      // With 13 damaged fields, 10 were named one by one and this reports 3; the reset keeps
      // another Next after the end from reporting them again.
      if (m_damagedFields > kNamedDamagedFields) {
        m_warnings.append(QStringLiteral("%1 more damaged fields were left out.")
                              .arg(m_damagedFields - kNamedDamagedFields));
        m_damagedFields = 0;
      }
      return Step::End;
    }
    m_winner = winner;
    Head& head = m_heads[winner];
    head.live = false;
    m_toAdvance.push_back(size_t(winner));
    JournalFile& file = *head.file;
    if (IsLastDelivered(file)) {
      continue;
    }
    m_haveLast = true;
    m_lastSeqnumId = file.seqnumId();
    m_last = file.current();
    m_current = &file;

    entry.Clear();
    entry.realtime = file.current().realtime;
    file.RestartFields();
    std::string_view datum;
    for (;;) {
      const JournalFile::Step step = file.NextField(&datum);
      if (step == JournalFile::Step::End) break;
      if (step == JournalFile::Step::Entry) {
        entry.AddDatum(datum.data(), datum.size());
      } else {
        DamagedField(file);
      }
    }
    return Step::Entry;
  }
}

void JournalFileSet::DamagedField(const JournalFile& file) {
  if (++m_damagedFields <= kNamedDamagedFields) {
    m_warnings.append(
        QStringLiteral("A field of an entry of the journal of %1 could not be "
                       "read and was left out: %2 (in \"%3\").")
            .arg(m_displayName, QString::fromStdString(file.problem()), FileName(file)));
  }
}

std::optional<double> JournalFileSet::Progress() const {
  std::uint64_t walked = 0;
  std::uint64_t total = 0;
  for (const auto& file : m_files) {
    total += file->entryCount();
    // More entries may be walked than the header counts; the cap keeps the share from passing 1:
    // 120 walked of 100 count as 100.
    walked += std::min(file->entriesWalked(), file->entryCount());
  }
  if (total == 0) return std::nullopt;
  return double(walked) / double(total);
}

std::uint64_t JournalFileSet::DiskUsage() const {
  std::uint64_t usage = 0;
  for (const auto& file : m_files) usage += file->diskUsage();
  return usage;
}

std::optional<std::uint64_t> JournalFileSet::SequenceNumber() {
  if (m_current == nullptr) return std::nullopt;
  return m_current->current().seqnum;
}

std::optional<std::string> JournalFileSet::FieldValue(std::string_view name) {
  if (m_current == nullptr) return std::nullopt;
  m_current->RestartFields();
  std::string_view datum;
  JournalFile::Step step;
  while ((step = m_current->NextField(&datum)) != JournalFile::Step::End) {
    // The '=' right after the name rules out longer names: for "MESSAGE", the datum "MESSAGE_ID=x"
    // has '_' at index 7. The size test comes first so that this index exists. The first match
    // wins, and "MESSAGE=" gives an empty string, not nullopt.
    if (step == JournalFile::Step::Entry && datum.size() > name.size() &&
        datum[name.size()] == '=' && datum.starts_with(name)) {
      return std::string(datum.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace corvane::journal
