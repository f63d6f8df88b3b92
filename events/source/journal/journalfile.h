// One systemd journal file read directly: opened read-only and mapped, its header checked, its
// entries walked in the file's order through the global entry array chain, and each entry's
// fields handed out as "NAME=value" payloads (decompressed when stored compressed).
//
// Every offset and size read from the file is checked against the file's size and the sizes of
// the objects around it before anything is read through it, so a damaged file gives its
// readable entries and a reason for the rest, never a read outside the mapping.
//
// A file is unmapped as soon as its walk ends, so a folder of rotated files holds about one in
// memory. Files are taken as they are: one that another process shrinks while mapped is outside
// what this guards against (journald only grows its files).
#pragma once

#include "events/source/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::journal {

class Decompressor;

using Id128 = std::array<std::uint8_t, 16>;

class JournalFile {
 public:
  // The header fields of one entry: its place in the merged order of several files.
  struct Entry {
    std::uint64_t offset = 0;
    std::uint64_t seqnum = 0;
    std::uint64_t realtime = 0;
    std::uint64_t monotonic = 0;
    std::uint64_t xorHash = 0;
    Id128 bootId{};
    std::uint64_t itemCount = 0;
  };

  enum class Step { Entry, Damaged, End };

  // Opens and maps the file and checks its header. A file that is not a journal, or uses a
  // format feature this reader does not know, is refused with a sentence saying so.
  static Result<std::unique_ptr<JournalFile>> Open(const std::string& path);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  const std::string& path() const { return m_path; }
  const Id128& seqnumId() const { return m_seqnumId; }
  std::uint64_t entryCount() const { return m_entryCount; }  // as the header counts them
  std::uint64_t entriesWalked() const { return m_walked; }
  std::uint64_t diskUsage() const { return m_diskUsage; }
  bool compact() const { return m_compact; }
  // Set when the file is shorter than its header says (a copy cut off, say).
  bool truncated() const { return m_truncated; }

  // Moves to the next entry. Entry: current() holds it. Damaged: that entry was unreadable
  // and is passed over (problem() says why; the next call goes on). End: no more entries;
  // problem() is not empty when damage ended the walk early.
  Step Next();
  const Entry& current() const { return m_current; }
  const std::string& problem() const { return m_problem; }

  // The current entry's fields in the file's order: Entry gives one in *datum (valid until
  // the next call), Damaged passes over a field whose object is unreadable (problem() says
  // why), End after the last.
  void RestartFields() { m_nextItem = 0; }
  Step NextField(std::string_view* datum);

  // The offsets of the entries holding a field `name` whose value `accept` takes, in the file's
  // order, found through the file's field index (every value of a field is linked from it, and
  // every entry of a value from that). nullopt when the index cannot be read; the caller then
  // walks every entry. Matches are found, not proven: the caller still checks each entry.
  std::optional<std::vector<std::uint64_t>> EntriesWith(
      std::string_view name, const std::function<bool(std::string_view value)>& accept);
  // Walks only these entries (sorted offsets) from now on, in place of the whole chain.
  void RestrictTo(std::vector<std::uint64_t> entries);

  // Gives the mapping back once the walk is over, so finished files hold no memory.
  void Release();

 private:
  JournalFile() = default;
  bool ReadEntry(std::uint64_t offset);
  std::uint64_t Hash(std::string_view bytes) const;
  std::optional<std::uint64_t> FindField(std::string_view name) const;
  bool AppendEntriesOf(std::uint64_t data, std::vector<std::uint64_t>* out) const;
  bool ValidObject(std::uint64_t offset, std::uint8_t type, std::uint64_t minSize) const;
  bool NextArray();

  std::string m_path;
  int m_fd = -1;
  const std::uint8_t* m_base = nullptr;
  std::uint64_t m_mapped = 0;  // the mapping's length: the file's size when opened
  std::uint64_t m_size = 0;    // the bytes objects may lie in: less when the header says less
  std::uint64_t m_headerSize = 0;
  std::uint64_t m_diskUsage = 0;
  bool m_compact = false;
  bool m_truncated = false;
  Id128 m_seqnumId{};
  Id128 m_fileId{};
  bool m_keyedHash = false;
  std::uint64_t m_entryCount = 0;

  // The walk through the entry array chain.
  std::uint64_t m_array = 0;       // offset of the array being read, 0 before the first
  std::uint64_t m_nextArray = 0;   // offset of the following array
  std::uint64_t m_arrayItems = 0;  // item slots of the current array
  std::uint64_t m_arrayIndex = 0;
  std::uint64_t m_walked = 0;
  bool m_ended = false;
  bool m_restricted = false;
  std::vector<std::uint64_t> m_only;  // with m_restricted: the entries to walk

  Entry m_current;
  std::uint64_t m_nextItem = 0;
  std::string m_problem;
  std::unique_ptr<Decompressor> m_decompressor;
};

}  // namespace corvane::journal
