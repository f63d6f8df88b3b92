// Fuzz target: bytes read as an EVTX file (when they start with the file signature) or as the
// chunks of one, every record mapped to all properties and rendered to XML. Two things must
// agree, or the target aborts: the file read in three ranges of chunks and read whole, the
// times as digits and as texts, each property read directly and as a Value, and the XML as
// text and as the bytes the command-line output writes (with its block copies of markup). A
// quarter of the inputs is also opened by path, as a log file is, and read through the file
// descriptor: that must give the same records, texts and warnings as the bytes in memory.
#include "evtxinput.h"

#include "cli/utf8buffer.h"
#include "events/conversions.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/evtx/evtxxml.h"
#include "events/source/evtx/evtxxmlwriter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

using namespace corvane;
using namespace corvane::evtx;

namespace {

// One file in memory for the whole run, rewritten for each input read through the descriptor,
// and the path EvtxFile::Open is given for it.
struct DescriptorFile {
  int fd = -1;
  QString path;
};

const DescriptorFile& TheDescriptorFile() {
  static const DescriptorFile file = [] {
    const int fd = memfd_create("evtx-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
      std::abort();
    }
    return DescriptorFile{fd, QStringLiteral("/proc/self/fd/%1").arg(fd)};
  }();
  return file;
}

void WriteDescriptorFile(const std::vector<uchar>& bytes) {
  const int fd = TheDescriptorFile().fd;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uchar> bytes = EvtxInput(data, size);
  const bool byDescriptor = size % 4 == 0;
  // The same name both ways, so that warnings naming the file agree.
  const QString& name = TheDescriptorFile().path;
  Result<std::unique_ptr<EvtxFile>> file =
      EvtxFile::FromBytes(bytes.data(), qint64(bytes.size()), name);
  Result<std::unique_ptr<EvtxFile>> opened = Error{ErrorCode::NotFound, QString()};
  if (byDescriptor) {
    WriteDescriptorFile(bytes);
    opened = EvtxFile::Open(name);
    if (bool(opened) != bool(file) || (!file && (opened.error().code != file.error().code ||
                                                 opened.error().message != file.error().message))) {
      std::abort();
    }
  }
  if (!file) {
    return 0;
  }
  std::vector<QString> xmlTexts;
  EvtxReader reader(*file.value());
  EvtxEvent event(QStringLiteral("Application"));
  cli::Utf8Buffer bytesOut;
  XmlWriter<cli::Utf8Buffer> bytesWriter(bytesOut);
  qsizetype total = 0;
  std::vector<quint64> ids;
  while (const EvtxRecord* record = reader.Next()) {
    ids.push_back(record->id);
    event.Reset(record);
    std::optional<quint64> digits[2] = {event.DateTimeDigits(Property::TimeGenerated),
                                        event.DateTimeDigits(Property::TimeWritten)};
    for (Property property : kLogEventProperties) {
      // The direct reading of writers of bytes, before and after the Value, must be the Value.
      const DirectProperty before = event.Direct(property);
      // A padded part's slack is read by block copies: AddressSanitizer checks it is there.
      for (const TextPart& part : before.parts) {
        if (part.padded) {
          const auto* text = static_cast<const char*>(part.data);
          for (size_t i = 0; i < part.length + TextPart::kSlack; ++i) {
            total += text[i] == '\0';
          }
        }
      }
      const std::optional<Value> first = before.kind != DirectProperty::Kind::Other
                                             ? std::optional(ValueOf(before))
                                             : std::nullopt;
      const Value value = event.Get(property);
      const DirectProperty after = event.Direct(property);
      if ((after.kind != DirectProperty::Kind::Other && ValueOf(after) != value) ||
          (first && *first != value)) {
        std::abort();
      }
      total += value.text().size() + value.textArray().size() + value.bytes().size();
    }
    const Property times[2] = {Property::TimeGenerated, Property::TimeWritten};
    for (int i = 0; i < 2; ++i) {
      if (digits[i] && *digits[i] != PackWmiDateTime(event.Get(times[i]).text())) {
        std::abort();
      }
    }
    // The XML written from the templates must be the tree's text.
    const QString xml = RenderXml(*record);
    if (xml != RenderXml(ResolveRecord(*record))) {
      std::abort();
    }
    bytesOut.clear();
    bytesWriter.Write(*record);
    cli::Utf8Buffer expected;
    expected.AppendUtf16(xml);
    if (std::string_view(bytesOut.data(), bytesOut.size()) !=
        std::string_view(expected.data(), expected.size())) {
      std::abort();
    }
    total += xml.size();
    if (byDescriptor) {
      xmlTexts.push_back(xml);
    }
  }
  const QStringList warnings = reader.TakeWarnings();
  total += warnings.size();

  if (byDescriptor) {
    EvtxReader read(*opened.value());
    size_t n = 0;
    while (const EvtxRecord* record = read.Next()) {
      if (n >= ids.size() || record->id != ids[n] || RenderXml(*record) != xmlTexts[n]) {
        std::abort();
      }
      ++n;
    }
    if (n != ids.size() || read.TakeWarnings() != warnings) {
      std::abort();
    }
  }

  // Three consecutive ranges, some of them empty; a file without chunks is one empty range.
  const size_t chunks = file.value()->chunkOrder().size();
  const size_t cuts[2] = {size % (chunks + 1),
                          std::max(size % (chunks + 1), (size / 7) % (chunks + 1))};
  std::vector<std::pair<size_t, size_t>> ranges = {
      {0, cuts[0]}, {cuts[0], cuts[1]}, {cuts[1], chunks}};
  if (chunks == 0) {
    ranges.resize(1);
  }
  std::vector<quint64> rangeIds;
  QStringList rangeWarnings;
  for (const auto& [first, end] : ranges) {
    EvtxReader range(*file.value(), first, end);
    while (const EvtxRecord* record = range.Next()) {
      rangeIds.push_back(record->id);
    }
    rangeWarnings += range.TakeWarnings();
  }
  if (rangeIds != ids || rangeWarnings != warnings) {
    std::abort();
  }
  return total < 0 ? 1 : 0;
}
