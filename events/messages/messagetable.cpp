// The message table reader: the block array, the entries of each block, and the texts decoded
// on demand.
#include "messagetable.h"

#include "littleendian.h"

#include <QStringDecoder>

#include <algorithm>

namespace corvane::messages {

namespace {

// Reads a Windows message table resource into a sorted index of ids over one byte buffer, and
// turns an entry into text only when it is asked for. Parse copies the resource, walks its blocks
// and records where each text lies; damage costs the entries it affects and leaves a warning,
// while the rest stays usable. FromTexts builds the same form from ready strings, stored as UTF-8.
// Find searches the index by halves, so it depends on the entries being in ascending id order.
constexpr quint16 kAnsi = 0;
constexpr quint16 kUnicode = 1;
constexpr quint16 kUtf8 = 2;

QString Hex(quint64 value) {
  return QStringLiteral("0x%1").arg(value, 0, 16);
}

}  // namespace

int MessageTable::AnsiCodePage(quint16 language) {
  // The low ten bits are the primary language: 0x0415 gives 0x15 and so 1250. Chinese looks at the
  // full id below, since 0x0404 and 0x0804 share these bits but not their code page.
  switch (language & 0x3ff) {
    case 0x05:
    case 0x0e:
    case 0x15:
    case 0x18:
    case 0x1a:
    case 0x1b:
    case 0x24:
    case 0x1c:
      return 1250;  // Czech, Hungarian, Polish, Romanian, Croatian, Slovak, Slovenian, Albanian
    case 0x19:
    case 0x22:
    case 0x23:
    case 0x02:
    case 0x2f:
    case 0x3f:
    case 0x44:
      return 1251;  // Russian, Ukrainian, Belarusian, Bulgarian, Macedonian, Kazakh, Tatar
    case 0x08:
      return 1253;
    case 0x1f:
      return 1254;
    case 0x0d:
      return 1255;
    case 0x01:
    case 0x29:
    case 0x20:
      return 1256;
    case 0x25:
    case 0x26:
    case 0x27:
      return 1257;
    case 0x2a:
      return 1258;
    case 0x1e:
      return 874;
    case 0x11:
      return 932;
    case 0x12:
      return 949;
    case 0x04:
      // Chinese: Taiwan, Hong Kong and Macao use the traditional code page.
      return (language == 0x0404 || language == 0x0c04 || language == 0x1404) ? 950 : 936;
    default:
      return 1252;
  }
}

MessageTable MessageTable::Parse(QByteArrayView data, quint16 language, const QString& fileName) {
  MessageTable table;
  // The table keeps its own copy, because the entries hold offsets that Find resolves long after
  // the caller's data may be gone.
  table.m_bytes = data.toByteArray();
  table.m_language = language;
  const LittleEndian in{QByteArrayView(table.m_bytes)};
  auto warn = [&](const QString& text) {
    table.m_warnings.append(QStringLiteral("%1: the message table %2.").arg(fileName, text));
  };
  quint32 blockCount = 0;
  if (!in.U32(0, &blockCount)) {
    warn(QStringLiteral("is empty"));
    return table;
  }
  // A block record is 12 bytes: lowest id, highest id, offset of its first entry. A table of 100
  // bytes that names 50 blocks is cut to (100 - 4) / 12 = 8.
  if (!in.Holds(4, qint64(blockCount) * 12)) {
    const quint32 fits = quint32((in.size() - 4) / 12);
    warn(QStringLiteral("names %1 blocks where %2 fit; the rest were not read")
             .arg(blockCount)
             .arg(fits));
    blockCount = fits;
  }
  // Every entry takes at least 4 bytes, so a sound table has no more entries than this; blocks
  // that overlap could otherwise make a small file name billions.
  const qint64 maxEntries = in.size() / 4;
  qint64 entriesRead = 0;
  for (quint32 b = 0; b < blockCount; ++b) {
    quint32 lowId = 0;
    quint32 highId = 0;
    quint32 offset = 0;
    (void)(in.U32(4 + qint64(b) * 12, &lowId) && in.U32(8 + qint64(b) * 12, &highId) &&
           in.U32(12 + qint64(b) * 12, &offset));
    if (highId < lowId) {
      warn(QStringLiteral("block %1 runs from id %2 down to %3; it was skipped")
               .arg(b)
               .arg(Hex(lowId), Hex(highId)));
      continue;
    }
    qint64 at = offset;
    // The counter is 64 bits wide because a block may end at 0xffffffff; a 32-bit one would wrap
    // to 0 and never end the loop.
    for (quint64 id = lowId; id <= highId; ++id) {
      quint16 length = 0;
      quint16 flags = 0;
      // Entries carry no id and no index: each is found by adding up the lengths before it, so one
      // bad length loses the rest of the block. The length includes the 4-byte header; anything
      // smaller would make the subtraction below wrap, and 0 would never advance.
      if (!in.U16(at, &length) || !in.U16(at + 2, &flags) || length < 4 || !in.Holds(at, length)) {
        warn(QStringLiteral("entry %1 lies outside the table or has no length; the rest of its "
                            "block was not read")
                 .arg(Hex(id)));
        break;
      }
      if (++entriesRead > maxEntries) {
        warn(QStringLiteral("names more entries than its size can hold; the rest were not read"));
        // The break leaves only the inner loop; moving `b` to the end stops the outer one too.
        b = blockCount;
        break;
      }
      if (flags != kAnsi && flags != kUnicode && flags != kUtf8) {
        // Only the text is unusable here. The length is still good, so the walk goes on and the
        // following ids stay right.
        warn(QStringLiteral("entry %1 has the unknown text kind %2; it was skipped")
                 .arg(Hex(id))
                 .arg(flags));
      } else {
        table.m_entries.push_back(Entry{quint32(id), quint32(at + 4), quint16(length - 4), flags});
      }
      at += length;
    }
  }
  // Stable, so that among equal ids the one met first in the table stays in front, and it is the
  // one std::unique keeps.
  std::stable_sort(table.m_entries.begin(), table.m_entries.end(),
                   [](const Entry& a, const Entry& b) { return a.id < b.id; });
  const auto duplicates = std::unique(table.m_entries.begin(), table.m_entries.end(),
                                      [](const Entry& a, const Entry& b) { return a.id == b.id; });
  if (duplicates != table.m_entries.end()) {
    warn(QStringLiteral("holds %1 ids more than once; the first of each was kept")
             .arg(table.m_entries.end() - duplicates));
    table.m_entries.erase(duplicates, table.m_entries.end());
  }
  return table;
}

// The messages must come in ascending order without repeated ids, as a catalog's tables hold them:
// nothing is sorted here, and Find would miss entries that are out of order.
MessageTable MessageTable::FromTexts(const std::vector<std::pair<quint32, QString>>& messages) {
  MessageTable table;
  table.m_entries.reserve(messages.size());
  for (const auto& [id, text] : messages) {
    const QByteArray utf8 = text.toUtf8();
    table.m_entries.push_back(
        Entry{id, quint32(table.m_bytes.size()), quint32(utf8.size()), kUtf8});
    table.m_bytes.append(utf8);
  }
  return table;
}

std::optional<QString> MessageTable::Find(quint32 messageId) const {
  const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), messageId,
                                   [](const Entry& e, quint32 id) { return e.id < id; });
  if (it == m_entries.end() || it->id != messageId) {
    return std::nullopt;
  }
  const char* bytes = m_bytes.constData() + it->offset;
  QString text;
  switch (it->flags) {
    case kUnicode:
      // The stored length is in bytes, the call wants UTF-16 units; an odd last byte is dropped.
      text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes), it->length / 2);
      break;
    case kUtf8:
      text = QString::fromUtf8(bytes, it->length);
      break;
    default: {
      // ANSI texts depend on the table's language. Where Qt has no decoder for that code page,
      // Latin-1 still gives readable ASCII.
      QStringDecoder decoder(
          QStringLiteral("windows-%1").arg(AnsiCodePage(m_language)).toLatin1().constData());
      text = decoder.isValid() ? decoder.decode(QByteArrayView(bytes, it->length))
                               : QString::fromLatin1(bytes, it->length);
    }
  }
  // Removes the zero characters that end or pad a stored text, while its line break stays:
  // "OK\r\n" followed by two zeros gives "OK\r\n".
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isNull()) {
    --end;
  }
  text.truncate(end);
  return text;
}

std::vector<quint32> MessageTable::Ids() const {
  std::vector<quint32> ids;
  ids.reserve(m_entries.size());
  for (const Entry& entry : m_entries) {
    ids.push_back(entry.id);
  }
  return ids;
}

}  // namespace corvane::messages
