// EvtxWriter: encodes events as Binary XML template instances in 64 KiB chunks of an .evtx file.
#include "support/evtxwriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QTimeZone>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace corvane::testing {

namespace {

// Records start right after this header. It is filled exactly: the name buckets take bytes 128 to
// 383 (64 x 4) and the template buckets bytes 384 to 511 (32 x 4).
constexpr int kChunkHeaderSize = 512;
// Signature (4), size (4), record id (8) and time (8), as EncodeRecord writes them; the Binary XML
// follows.
constexpr int kRecordHeaderSize = 24;
// Milliseconds from 1601-01-01, where FILETIME starts counting, to 1970-01-01, where Qt's epoch
// milliseconds start.
constexpr quint64 kUnixEpochAsFileTimeMs = 11644473600000ULL;
// Written before the body of each record, before each template definition's tree and before each
// nested payload.
constexpr quint8 kFragmentHeader[4] = {0x0f, 0x01, 0x01, 0x00};

// The Put functions append in little-endian order by shifting, so the result does not depend on
// the host: 0x1234 becomes 34 12.
void PutU16(QByteArray& b, quint16 v) {
  const char c[2] = {char(v & 0xff), char(v >> 8)};
  b.append(c, 2);
}
void PutU32(QByteArray& b, quint32 v) {
  char c[4];
  for (int i = 0; i < 4; ++i) c[i] = char((v >> (8 * i)) & 0xff);
  b.append(c, 4);
}
void PutU64(QByteArray& b, quint64 v) {
  char c[8];
  for (int i = 0; i < 8; ++i) c[i] = char((v >> (8 * i)) & 0xff);
  b.append(c, 8);
}
// The Set functions overwrite bytes that must already exist; they never grow the array. They fill
// in sizes, offsets and checksums that are known only after later bytes are written.
void SetU32(QByteArray& b, int at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xff);
}
void SetU64(QByteArray& b, int at, quint64 v) {
  for (int i = 0; i < 8; ++i) b[at + i] = char((v >> (8 * i)) & 0xff);
}
// Writes UTF-16 code units with neither a length nor a terminator; callers add whichever their
// structure needs. A character outside the basic plane takes two units.
void PutUtf16(QByteArray& b, const QString& s) {
  for (QChar c : s) PutU16(b, c.unicode());
}
QByteArray Utf16(const QString& s) {
  QByteArray b;
  b.reserve(s.size() * 2);
  PutUtf16(b, s);
  return b;
}

// The hash Windows keeps beside each name; its low six bits pick the string table bucket.
quint32 NameHash(const QString& name) {
  quint32 h = 0;
  // The arithmetic wraps at 32 bits. For "AB": 65 * 65599 + 66 = 4264001, which falls in bucket
  // 4264001 % 64 = 1.
  for (QChar c : name) h = h * 65599u + c.unicode();
  return h;
}

// A template, as a tree: elements with attributes and content, content being literal text or a
// substitution of one of the instance's values.
struct Node {
  // The kind decides which fields count: an Element uses name, dependency, attributes and
  // children, a Text only its text, a Substitution its index, type and optional flag.
  enum class Kind { Element, Text, Substitution };
  Kind kind = Kind::Element;
  QString name;  // element name
  QString text;  // literal text
  quint16 index = 0;
  quint8 type = 0;
  bool optional = true;
  // Index of the value whose absence lets a reader drop the whole element; 0xffff means that it
  // depends on none.
  quint16 dependency = 0xffff;
  std::vector<std::pair<QString, Node>> attributes;
  std::vector<Node> children;

  static Node Element(const QString& name, quint16 dependency = 0xffff) {
    Node n;
    n.name = name;
    n.dependency = dependency;
    return n;
  }
  static Node Text(const QString& text) {
    Node n;
    n.kind = Kind::Text;
    n.text = text;
    return n;
  }
  static Node Sub(quint16 index, quint8 type, bool optional = true) {
    Node n;
    n.kind = Kind::Substitution;
    n.index = index;
    n.type = type;
    n.optional = optional;
    return n;
  }
  // Attr and Add return the node itself so that calls can be chained. Both keep insertion order,
  // which is the order WriteElement emits.
  Node& Attr(const QString& attrName, Node content) {
    attributes.emplace_back(attrName, std::move(content));
    return *this;
  }
  Node& Add(Node child) {
    children.push_back(std::move(child));
    return *this;
  }
  // An element whose only content is an optional substitution depends on that value, as the
  // templates Windows builds say.
  static Node Holding(const QString& name, quint16 index, quint8 type) {
    return Element(name, index).Add(Sub(index, type));
  }
};

// A template's definition is independent of any chunk. WriteTemplateInstance lays it out anew in
// each chunk that uses it, because the offsets inside the definition differ there.
struct Template {
  QByteArray guid;  // 16 bytes
  quint32 id = 0;   // Windows repeats the GUID's first four bytes here
  Node root;
};

// Per-chunk tables: a name or template is written in full once per chunk, then referenced.
struct ChunkTables {
  // Maps a name to the chunk offset of its full definition.
  QHash<QString, quint32> names;
  // Head of each bucket's chain, as a chunk offset; 0 means an empty bucket, which is unambiguous
  // because offset 0 lies in the chunk header. FinishChunk copies both bucket arrays into that
  // header.
  std::array<quint32, 64> nameBuckets{};
  // Keyed by the template's GUID, with the chunk offset of its definition as the value.
  QHash<QByteArray, quint32> templates;
  std::array<quint32, 32> templateBuckets{};
};

// Output positioned in the chunk: bytes[i] lands at chunk offset base + i.
struct Out {
  // Only references are held, so the buffer and the tables must outlive this object. A nested
  // value gets its own buffer and base but shares the tables.
  QByteArray& bytes;
  quint32 base;
  ChunkTables& tables;
  quint32 Pos() const { return base + quint32(bytes.size()); }
  void U8(quint8 v) { bytes.append(char(v)); }
};

// Writes a reference to a name, and the name itself on its first use in the chunk. A first use at
// chunk offset 600 writes 604 and then the definition, which starts at 604; a later use writes
// just 604.
void WriteName(Out& o, const QString& name) {
  const auto it = o.tables.names.constFind(name);
  if (it != o.tables.names.constEnd()) {
    PutU32(o.bytes, *it);
    return;
  }
  // The definition begins right after the four-byte offset about to be written, so Pos() has to be
  // read before that write.
  const quint32 offset = o.Pos() + 4;
  PutU32(o.bytes, offset);
  const quint32 hash = NameHash(name);
  const int bucket = int(hash % 64);
  // The definition starts with the offset of the bucket's previous head. Line by line this builds
  // a linked list with the newest name in front, so this must be written before the bucket is
  // updated below.
  PutU32(o.bytes, o.tables.nameBuckets[bucket]);
  PutU16(o.bytes, quint16(hash & 0xffff));
  // The length counts UTF-16 units and leaves out the terminator that follows the characters.
  PutU16(o.bytes, quint16(name.size()));
  PutUtf16(o.bytes, name);
  PutU16(o.bytes, 0);
  o.tables.nameBuckets[bucket] = offset;
  o.tables.names.insert(name, offset);
}

// Handles the two leaf kinds. Anything that is not Text is written as a substitution, so an
// Element must not be passed here; WriteElement filters those out first.
void WriteContent(Out& o, const Node& n) {
  if (n.kind == Node::Kind::Text) {
    o.U8(0x05);
    o.U8(quint8(EvtxType::String));
    PutU16(o.bytes, quint16(n.text.size()));
    PutUtf16(o.bytes, n.text);
  } else {
    // The token tells a reader whether an empty value may make the content vanish (0x0e, optional)
    // or not (0x0d).
    o.U8(n.optional ? 0x0e : 0x0d);
    PutU16(o.bytes, n.index);
    o.U8(n.type);
  }
}

// Writes a node and, recursively, its children. Sizes come before the content they measure, so
// each is written as 0 and filled in once the content is complete.
void WriteElement(Out& o, const Node& n) {
  if (n.kind != Node::Kind::Element) {
    WriteContent(o, n);
    return;
  }
  const bool hasAttributes = !n.attributes.empty();
  // Bit 0x40 on the open-element token announces an attribute list; without attributes the list
  // and its size field are left out entirely.
  o.U8(hasAttributes ? 0x41 : 0x01);
  PutU16(o.bytes, n.dependency);
  // An index into the buffer, not a chunk offset. It stays valid when appending reallocates the
  // buffer, which a pointer would not.
  const int sizeAt = int(o.bytes.size());
  PutU32(o.bytes, 0);
  WriteName(o, n.name);
  if (hasAttributes) {
    const int listAt = int(o.bytes.size());
    PutU32(o.bytes, 0);
    for (size_t i = 0; i < n.attributes.size(); ++i) {
      // Bit 0x40 on an attribute token says that another attribute follows, so only the last one
      // is written as 0x06.
      o.U8(i + 1 < n.attributes.size() ? 0x46 : 0x06);
      WriteName(o, n.attributes[i].first);
      WriteContent(o, n.attributes[i].second);
    }
    // The four bytes of the size field itself are not counted.
    SetU32(o.bytes, listAt, quint32(o.bytes.size() - listAt - 4));
  }
  if (n.children.empty()) {
    // An element without children is closed at once by 0x03. Otherwise 0x02 ends the start tag and
    // 0x04 ends the element after its children.
    o.U8(0x03);
  } else {
    o.U8(0x02);
    for (const Node& child : n.children) WriteElement(o, child);
    o.U8(0x04);
  }
  // Covers everything after the size field up to and including the closing token: a field at index
  // 10 in a buffer that ends at 50 gets 50 - 10 - 4 = 36.
  SetU32(o.bytes, sizeAt, quint32(o.bytes.size() - sizeAt - 4));
}

// One value of a template instance; a Binary XML value is written by `nested` once its place
// in the chunk is known, since the names and templates inside it refer to chunk offsets.
struct SubValue {
  // Left at its defaults, a SubValue has type 0 and no bytes, which stands for an absent value.
  quint8 type = 0;
  QByteArray bytes;
  // When set, it is called in place of using `bytes`, and must write through the Out it is given.
  std::function<void(Out&)> nested;
};

SubValue Plain(const EvtxValue& v) {
  SubValue s;
  s.type = quint8(quint8(v.type) | (v.isArray ? kEvtxArrayFlag : 0));
  s.bytes = v.bytes;
  return s;
}

// Writes a reference to the template, its definition on first use in the chunk, then the
// instance's values. On false, `o` holds a partial instance and the tables may have new entries;
// Add restores the tables when it was trying the current chunk.
bool WriteTemplateInstance(Out& o, const Template& tpl, const std::vector<SubValue>& values,
                           QString* error) {
  o.U8(0x0c);
  o.U8(0x01);
  PutU32(o.bytes, tpl.id);
  const auto it = o.tables.templates.constFind(tpl.guid);
  if (it != o.tables.templates.constEnd()) {
    PutU32(o.bytes, *it);
  } else {
    // Same scheme as for names: the offset field points just past itself, to the definition that
    // follows, and the definition begins with the bucket's previous head.
    const quint32 definitionAt = o.Pos() + 4;
    PutU32(o.bytes, definitionAt);
    const int bucket = int(tpl.id % 32);
    PutU32(o.bytes, o.tables.templateBuckets[bucket]);
    o.bytes.append(tpl.guid);
    const int sizeAt = int(o.bytes.size());
    PutU32(o.bytes, 0);
    o.bytes.append(reinterpret_cast<const char*>(kFragmentHeader), 4);
    WriteElement(o, tpl.root);
    o.U8(0x00);
    // Counts from the fragment header through the closing 0x00 token, without the link, the GUID
    // or the size field.
    SetU32(o.bytes, sizeAt, quint32(o.bytes.size() - sizeAt - 4));
    o.tables.templateBuckets[bucket] = definitionAt;
    o.tables.templates.insert(tpl.guid, definitionAt);
  }
  const quint32 count = quint32(values.size());
  PutU32(o.bytes, count);
  std::vector<QByteArray> encoded(values.size());
  // All descriptors, four bytes each, precede the value data, so the data starts 4 * count bytes
  // further on. With three values and Pos() at 1000, the first lands at 1012; if the first two
  // take 1 and 2 bytes, the third lands at 1015.
  quint32 at = o.Pos() + 4 * count;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].nested) {
      // A nested value is encoded into its own buffer, but based at the exact offset it will have
      // once appended. The sizes of all values before it must therefore be settled, which is why
      // encoding runs in index order.
      Out nestedOut{encoded[i], at, o.tables};
      values[i].nested(nestedOut);
    } else {
      encoded[i] = values[i].bytes;
    }
    // A descriptor has 16 bits for the size, so 65535 bytes is the largest value that can be
    // written.
    if (encoded[i].size() > 0xffff) {
      if (error) *error = QStringLiteral("a value of %1 bytes is too big").arg(encoded[i].size());
      return false;
    }
    at += quint32(encoded[i].size());
  }
  for (size_t i = 0; i < values.size(); ++i) {
    PutU16(o.bytes, quint16(encoded[i].size()));
    o.U8(values[i].type);
    o.U8(0);
  }
  // Appends in the order used to compute `at`; any other order would make the offsets inside
  // nested values wrong.
  for (const QByteArray& e : encoded) o.bytes.append(e);
  return true;
}

// Copies the value's memory as it stands, so the bytes are in host order. It serves the
// floating-point types, which Little cannot shift.
EvtxValue Fixed(EvtxType type, const void* data, int size) {
  EvtxValue v;
  v.type = type;
  v.bytes = QByteArray(static_cast<const char*>(data), size);
  return v;
}

// The width written is that of T, so callers cast to the exact unsigned type first. Int16(-2)
// arrives as quint16 0xfffe and gives fe ff.
template <typename T>
EvtxValue Little(EvtxType type, T value) {
  EvtxValue v;
  v.type = type;
  quint64 u = quint64(value);
  for (size_t i = 0; i < sizeof(T); ++i) v.bytes.append(char((u >> (8 * i)) & 0xff));
  return v;
}

// The first three GUID fields are little-endian and the last eight bytes keep their order:
// 00112233-4455-6677-8899-aabbccddeeff starts with 33 22 11 00 55 44 77 66 88 99.
QByteArray GuidBytes(const QUuid& g) {
  QByteArray b;
  PutU32(b, g.data1);
  PutU16(b, g.data2);
  PutU16(b, g.data3);
  b.append(reinterpret_cast<const char*>(g.data4), 8);
  return b;
}

// Byte-wise lookup table for the reflected CRC-32 polynomial, built on the first call and shared
// after that.
const std::array<quint32, 256>& CrcTable() {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

// ---- values

EvtxValue EvtxValue::Null() {
  // Fills the slot of an absent value. The slot has to be there, because templates refer to values
  // by position.
  return EvtxValue{};
}
EvtxValue EvtxValue::String(const QString& text) {
  EvtxValue v;
  v.type = EvtxType::String;
  // No terminator is stored, since the descriptor gives the size. Array adds terminators when it
  // joins strings.
  v.bytes = Utf16(text);
  return v;
}
EvtxValue EvtxValue::AnsiString(const QByteArray& text) {
  EvtxValue v;
  v.type = EvtxType::AnsiString;
  v.bytes = text;
  return v;
}
EvtxValue EvtxValue::Int8(qint8 x) {
  return Little(EvtxType::Int8, quint8(x));
}
EvtxValue EvtxValue::UInt8(quint8 x) {
  return Little(EvtxType::UInt8, x);
}
EvtxValue EvtxValue::Int16(qint16 x) {
  return Little(EvtxType::Int16, quint16(x));
}
EvtxValue EvtxValue::UInt16(quint16 x) {
  return Little(EvtxType::UInt16, x);
}
EvtxValue EvtxValue::Int32(qint32 x) {
  return Little(EvtxType::Int32, quint32(x));
}
EvtxValue EvtxValue::UInt32(quint32 x) {
  return Little(EvtxType::UInt32, x);
}
EvtxValue EvtxValue::Int64(qint64 x) {
  return Little(EvtxType::Int64, quint64(x));
}
EvtxValue EvtxValue::UInt64(quint64 x) {
  return Little(EvtxType::UInt64, x);
}
EvtxValue EvtxValue::Real32(float x) {
  return Fixed(EvtxType::Real32, &x, 4);
}
EvtxValue EvtxValue::Real64(double x) {
  return Fixed(EvtxType::Real64, &x, 8);
}
// Takes the full 32 bits instead of a bool, so a test can store a value other than 0 and 1.
EvtxValue EvtxValue::Bool(quint32 x) {
  return Little(EvtxType::Bool, x);
}
EvtxValue EvtxValue::Binary(const QByteArray& data) {
  EvtxValue v;
  v.type = EvtxType::Binary;
  v.bytes = data;
  return v;
}
EvtxValue EvtxValue::Guid(const QUuid& guid) {
  EvtxValue v;
  v.type = EvtxType::Guid;
  v.bytes = GuidBytes(guid);
  return v;
}
EvtxValue EvtxValue::SizeT(quint64 x, int width) {
  // Width 4 keeps the low 32 bits; any other width writes all 64.
  EvtxValue v = width == 4 ? Little(EvtxType::SizeT, quint32(x)) : Little(EvtxType::SizeT, x);
  return v;
}
EvtxValue EvtxValue::FileTime(quint64 fileTime) {
  return Little(EvtxType::FileTime, fileTime);
}
EvtxValue EvtxValue::SysTime(const QDateTime& utc) {
  const QDateTime t = utc.toUTC();
  EvtxValue v;
  v.type = EvtxType::SysTime;
  const QDate d = t.date();
  const QTime tm = t.time();
  // Eight 16-bit fields in SYSTEMTIME order. Qt numbers Monday 1 to Sunday 7 while SYSTEMTIME has
  // Sunday as 0; the remainder maps 7 to 0 and leaves the other days alone.
  for (int part : {d.year(), d.month(), d.dayOfWeek() % 7, d.day(), tm.hour(), tm.minute(),
                   tm.second(), tm.msec()}) {
    PutU16(v.bytes, quint16(part));
  }
  return v;
}
EvtxValue EvtxValue::Sid(const QString& text) {
  EvtxValue v;
  v.type = EvtxType::Sid;
  // Text that SidFromString rejects gives a Sid value with no bytes.
  v.bytes = SidFromString(text);
  return v;
}
EvtxValue EvtxValue::HexInt32(quint32 x) {
  return Little(EvtxType::HexInt32, x);
}
EvtxValue EvtxValue::HexInt64(quint64 x) {
  return Little(EvtxType::HexInt64, x);
}
EvtxValue EvtxValue::Array(const QList<EvtxValue>& items) {
  EvtxValue v;
  v.isArray = true;
  // The first item's type stands for the whole array, so the items should share one type. An empty
  // list becomes a string array with no bytes.
  v.type = items.isEmpty() ? EvtxType::String : items.first().type;
  for (const EvtxValue& item : items) {
    v.bytes.append(item.bytes);
    // Strings vary in length and need a terminator to be told apart: "a" and "bc" give 61 00 00 00
    // 62 00 63 00 00 00. Other types are joined with nothing between them.
    if (item.type == EvtxType::String) PutU16(v.bytes, 0);
    if (item.type == EvtxType::AnsiString) v.bytes.append('\0');
  }
  return v;
}

// ---- helpers

quint64 ToFileTime(const QDateTime& utc, int extraTicks) {
  const qint64 ms = utc.toMSecsSinceEpoch();
  // FILETIME counts units of 100 ns, so a millisecond is 10000 of them and `extraTicks` adds what
  // a QDateTime cannot hold. The Unix epoch itself gives 116444736000000000.
  return (quint64(ms) + kUnixEpochAsFileTimeMs) * 10000ULL + quint64(extraTicks);
}

// Turns "S-1-5-18" into 01 01 00 00 00 00 00 05 12 00 00 00: revision, number of sub-authorities,
// the authority, then the sub-authorities. Malformed text gives an empty array.
QByteArray SidFromString(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('-'));
  if (parts.size() < 3 || parts[0].compare(QLatin1String("S"), Qt::CaseInsensitive) != 0) {
    return {};
  }
  bool ok = false;
  const uint revision = parts[1].toUInt(&ok);
  if (!ok || revision > 255) return {};
  const quint64 authority = parts[2].toULongLong(&ok);
  // The authority field has six bytes, so a number of more than 48 bits is refused.
  if (!ok || authority >> 48) return {};
  QByteArray b;
  b.append(char(revision));
  b.append(char(parts.size() - 3));
  // The authority is big-endian, unlike the little-endian sub-authorities after it.
  for (int i = 5; i >= 0; --i) b.append(char((authority >> (8 * i)) & 0xff));
  for (int i = 3; i < parts.size(); ++i) {
    const quint32 sub = parts[i].toUInt(&ok);
    if (!ok) return {};
    PutU32(b, sub);
  }
  return b;
}

quint32 EvtxCrc32(QByteArrayView data, quint32 crc) {
  const auto& table = CrcTable();
  // Inverting on entry undoes the inversion on return, so the result for one piece can be passed
  // as `crc` for the next, as if the pieces were contiguous. Pass 0 to begin a new checksum.
  crc = ~crc;
  for (char ch : data) crc = table[(crc ^ quint8(ch)) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// ---- the writer

struct EvtxWriter::Impl {
  EvtxWriterOptions options;
  QIODevice* stream = nullptr;
  // Kept for the writer's whole life, across chunks. The shared pointers keep each Template at a
  // fixed address: EncodeRecord holds a reference to one while Payload may insert another and
  // rehash this table.
  QHash<QString, std::shared_ptr<Template>> templates;

  // The chunk being filled.
  QByteArray chunk;
  ChunkTables tables;
  // Chunk offset of each record in the open chunk. Its size is the record count, and ApplyDamage
  // uses it to find a record.
  QList<int> recordOffsets;
  quint64 firstId = 0;
  quint64 lastId = 0;
  int lastRecordOffset = 0;

  QList<QByteArray> finished;  // logical order, unless streaming
  // Counts closed chunks in both modes, so it is also the logical index of the next chunk to
  // close.
  int finishedCount = 0;
  qint64 events = 0;
  quint64 nextRecordId = 1;

  void StartChunk() {
    // The header's space is reserved first so that chunk.size() is always the chunk offset of the
    // next record, 512 for the first one.
    chunk = QByteArray(kChunkHeaderSize, '\0');
    chunk.reserve(kChunkSize);
    // Recorded offsets mean nothing in another chunk, so each chunk has to define its names and
    // templates again.
    tables = ChunkTables{};
    recordOffsets.clear();
  }

  // Returns the template stored under `key`, calling `build` only the first time. The key must
  // therefore include everything that `build` puts into the tree as fixed content; otherwise two
  // different events would share one tree.
  const Template& TemplateFor(const QString& key, const std::function<Node()>& build) {
    auto it = templates.find(key);
    if (it == templates.end()) {
      auto tpl = std::make_shared<Template>();
      // An MD5 digest has the 16 bytes a GUID needs and depends only on the key, so the same
      // events give the same template GUIDs on each run.
      tpl->guid = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5);
      std::memcpy(&tpl->id, tpl->guid.constData(), 4);
      tpl->root = build();
      it = templates.insert(key, tpl);
    }
    return **it;
  }

  const Template& SystemTemplate(const EvtxEvent& e) {
    const EvtxRenderingInfo* ri = e.renderingInfo ? &*e.renderingInfo : nullptr;
    // Events without EventData or UserData get a template without the payload, as a provider's
    // manifest gives them (readers differ on an optional Binary XML value that is absent).
    const bool payload = e.userData || !e.data.isEmpty() || e.binary;
    // Computer name and culture are literal text in the tree, and the presence of rendering info
    // and payload changes its shape, so all of them are in the key. Everything else about the
    // event is a substitution.
    const QString key = QStringLiteral("system|") + e.computer + QLatin1Char('|') +
                        (ri ? ri->culture : QStringLiteral("-")) + (payload ? "|payload" : "");
    return TemplateFor(key, [&] {
      using T = EvtxType;
      auto u = [](T t) { return quint8(t); };
      Node system = Node::Element(QStringLiteral("System"));
      Node provider = Node::Element(QStringLiteral("Provider"));
      // The numbers passed to Sub and Holding here and below are positions in the list that
      // EncodeRecord fills. Change the two together.
      provider.Attr(QStringLiteral("Name"), Node::Sub(14, u(T::String)))
          .Attr(QStringLiteral("Guid"), Node::Sub(15, u(T::Guid)))
          .Attr(QStringLiteral("EventSourceName"), Node::Sub(18, u(T::String)));
      system.Add(provider);
      // The element depends on value 3, the event id, and not on the qualifiers in its attribute,
      // so an event without qualifiers still shows its id.
      Node eventId = Node::Element(QStringLiteral("EventID"), 3);
      eventId.Attr(QStringLiteral("Qualifiers"), Node::Sub(4, u(T::UInt16)));
      eventId.Add(Node::Sub(3, u(T::UInt16)));
      system.Add(eventId);
      system.Add(Node::Holding(QStringLiteral("Version"), 11, u(T::UInt8)));
      system.Add(Node::Holding(QStringLiteral("Level"), 0, u(T::UInt8)));
      system.Add(Node::Holding(QStringLiteral("Task"), 2, u(T::UInt16)));
      system.Add(Node::Holding(QStringLiteral("Opcode"), 1, u(T::UInt8)));
      system.Add(Node::Holding(QStringLiteral("Keywords"), 5, u(T::HexInt64)));
      system.Add(Node::Element(QStringLiteral("TimeCreated"))
                     .Attr(QStringLiteral("SystemTime"), Node::Sub(6, u(T::FileTime))));
      system.Add(Node::Holding(QStringLiteral("EventRecordID"), 10, u(T::UInt64)));
      system.Add(Node::Element(QStringLiteral("Correlation"))
                     .Attr(QStringLiteral("ActivityID"), Node::Sub(7, u(T::Guid)))
                     .Attr(QStringLiteral("RelatedActivityID"), Node::Sub(13, u(T::Guid))));
      system.Add(Node::Element(QStringLiteral("Execution"))
                     .Attr(QStringLiteral("ProcessID"), Node::Sub(8, u(T::UInt32)))
                     .Attr(QStringLiteral("ThreadID"), Node::Sub(9, u(T::UInt32))));
      system.Add(Node::Holding(QStringLiteral("Channel"), 16, u(T::String)));
      Node computer = Node::Element(QStringLiteral("Computer"));
      if (!e.computer.isEmpty()) computer.Add(Node::Text(e.computer));
      system.Add(computer);
      system.Add(Node::Element(QStringLiteral("Security"))
                     .Attr(QStringLiteral("UserID"), Node::Sub(12, u(T::Sid))));

      Node event = Node::Element(QStringLiteral("Event"), payload ? 17 : 0xffff);
      event.Attr(
          QStringLiteral("xmlns"),
          Node::Text(QStringLiteral("http://schemas.microsoft.com/win/2004/08/events/event")));
      event.Add(system);
      // Value 17 is itself Binary XML: the EventData or UserData element made by Payload.
      if (payload) event.Add(Node::Sub(17, u(T::BinXml)));
      if (ri) {
        Node rendering = Node::Element(QStringLiteral("RenderingInfo"));
        rendering.Attr(QStringLiteral("Culture"), Node::Text(ri->culture));
        rendering.Add(Node::Holding(QStringLiteral("Message"), 19, u(T::String)));
        rendering.Add(Node::Holding(QStringLiteral("Level"), 20, u(T::String)));
        rendering.Add(Node::Holding(QStringLiteral("Task"), 21, u(T::String)));
        rendering.Add(Node::Holding(QStringLiteral("Opcode"), 22, u(T::String)));
        rendering.Add(Node::Holding(QStringLiteral("Channel"), 23, u(T::String)));
        rendering.Add(Node::Holding(QStringLiteral("Provider"), 24, u(T::String)));
        // The inner element holds a string array, which readers expand to one Keyword per item.
        // With no keywords value 25 is absent, and both elements depend on it.
        rendering.Add(Node::Element(QStringLiteral("Keywords"), 25)
                          .Add(Node::Holding(QStringLiteral("Keyword"), 25,
                                             quint8(u(T::String) | kEvtxArrayFlag))));
        event.Add(rendering);
      }
      return event;
    });
  }

  const Template& EventDataTemplate(const EvtxEvent& e) {
    QString key = QStringLiteral("eventdata");
    if (e.dataAsStringArray) {
      // In this form all strings share one Data element and item names are not written, so the key
      // needs nothing from the items.
      key += QStringLiteral("|classic");
    } else {
      // Names are literal text and types are part of the substitutions, so both go into the key. A
      // null name (no Name attribute) is marked with \x01 to differ from an empty name, which does
      // write the attribute.
      for (const EvtxDataItem& item : e.data) {
        key += QLatin1Char('|') + (item.name.isNull() ? QStringLiteral("\x01") : item.name) +
               QLatin1Char(':') +
               QString::number(quint8(item.value.type) | (item.value.isArray ? 0x80 : 0));
      }
    }
    if (e.binary) key += QStringLiteral("|binary");
    return TemplateFor(key, [&] {
      Node eventData = Node::Element(QStringLiteral("EventData"));
      quint16 index = 0;
      if (e.dataAsStringArray) {
        eventData.Add(Node::Holding(QStringLiteral("Data"), index++,
                                    quint8(EvtxType::String) | kEvtxArrayFlag));
      } else {
        for (const EvtxDataItem& item : e.data) {
          Node data = Node::Element(QStringLiteral("Data"));
          if (!item.name.isNull()) data.Attr(QStringLiteral("Name"), Node::Text(item.name));
          // Not optional, so a Data element remains even when its value is empty.
          data.Add(Node::Sub(
              index++, quint8(quint8(item.value.type) | (item.value.isArray ? 0x80 : 0)), false));
          eventData.Add(data);
        }
      }
      if (e.binary) {
        // `index` is by now one past the data values, the position at which Payload appends the
        // binary value.
        eventData.Add(Node::Holding(QStringLiteral("Binary"), index, quint8(EvtxType::Binary)));
      }
      return eventData;
    });
  }

  // Describes the tree's fixed parts for the template key. Attribute values are included because
  // they become literal text; an element's own text is left out because it is a substitution.
  static void UserDataShape(const EvtxElement& el, QString& key) {
    key += QLatin1Char('<') + el.name;
    for (const auto& [name, value] : el.attributes)
      key += QLatin1Char(' ') + name + QLatin1Char('=') + value;
    if (el.value) key += QString::number(quint8(el.value->type)) + (el.value->isArray ? "[]" : "");
    key += QLatin1Char('>');
    for (const EvtxElement& child : el.children) UserDataShape(child, key);
    // Closes the element so that nesting shows: siblings b and c in a give "<a><b>/<c>//", while c
    // inside b gives "<a><b><c>///".
    key += QLatin1Char('/');
  }
  // Numbers the leaves depth first through the shared `index`. UserDataValues must walk the tree
  // in the same order, or values would land in the wrong elements.
  static Node UserDataNode(const EvtxElement& el, quint16& index) {
    Node n = Node::Element(el.name);
    for (const auto& [name, value] : el.attributes) n.Attr(name, Node::Text(value));
    if (el.children.isEmpty()) {
      // A leaf without a typed value is declared a string, matching the fallback to `el.text` in
      // UserDataValues. The value and text of an element with children are not written.
      const quint8 type = el.value ? quint8(quint8(el.value->type) | (el.value->isArray ? 0x80 : 0))
                                   : quint8(EvtxType::String);
      n.Add(Node::Sub(index++, type, false));
    } else {
      for (const EvtxElement& child : el.children) n.Add(UserDataNode(child, index));
    }
    return n;
  }
  static void UserDataValues(const EvtxElement& el, std::vector<SubValue>& values) {
    if (el.children.isEmpty()) {
      values.push_back(Plain(el.value ? *el.value : EvtxValue::String(el.text)));
    } else {
      for (const EvtxElement& child : el.children) UserDataValues(child, values);
    }
  }
  const Template& UserDataTemplate(const EvtxElement& root) {
    QString key = QStringLiteral("userdata|");
    UserDataShape(root, key);
    return TemplateFor(key, [&] {
      quint16 index = 0;
      return Node::Element(QStringLiteral("UserData")).Add(UserDataNode(root, index));
    });
  }

  // The payload (EventData or UserData) as a Binary XML value: its own template instance.
  SubValue Payload(const EvtxEvent& e, bool& ok, QString* error) {
    const Template* tpl = nullptr;
    std::vector<SubValue> values;
    if (e.userData) {
      tpl = &UserDataTemplate(*e.userData);
      UserDataValues(*e.userData, values);
    } else if (!e.data.isEmpty() || e.binary) {
      tpl = &EventDataTemplate(e);
      if (e.dataAsStringArray) {
        QList<EvtxValue> strings;
        for (const EvtxDataItem& item : e.data) strings.append(item.value);
        // One array value for the single Data element of the classic template, whatever the number
        // of strings.
        values.push_back(Plain(EvtxValue::Array(strings)));
      } else {
        for (const EvtxDataItem& item : e.data) values.push_back(Plain(item.value));
      }
      if (e.binary) values.push_back(Plain(EvtxValue::Binary(*e.binary)));
    } else {
      // Keeps position 17 occupied, so that the event source name stays at 18 and the rendering
      // strings from 19 on.
      return Plain(EvtxValue::Null());
    }
    SubValue v;
    v.type = quint8(EvtxType::BinXml);
    // Encoding waits until WriteTemplateInstance knows the chunk offset. `ok` is captured by
    // reference and `error` as a pointer, so both must live until then; the values are moved in
    // because the local vector does not.
    v.nested = [tpl, values = std::move(values), &ok, error](Out& o) {
      o.bytes.append(reinterpret_cast<const char*>(kFragmentHeader), 4);
      if (!WriteTemplateInstance(o, *tpl, values, error)) ok = false;
    };
    return v;
  }

  // Encodes a record at chunk offset `at`; false when a value is too big.
  bool EncodeRecord(const EvtxEvent& e, int at, QByteArray& record, QString* error) {
    using T = EvtxType;
    record.clear();
    PutU32(record, 0x00002a2a);
    // Placeholder for the record's size, set at the end once the padding is known.
    PutU32(record, 0);
    PutU64(record, e.recordId);
    // A written time of 0 means that none was given, and the creation time stands in.
    PutU64(record, e.timeWritten ? e.timeWritten : e.timeCreated);
    // The record is built in a separate buffer, but its offsets are computed as if it already sat
    // at `at`. The bytes are valid only if appended at exactly that offset.
    Out o{record, quint32(at), tables};
    o.bytes.append(reinterpret_cast<const char*>(kFragmentHeader), 4);

    const Template& system = SystemTemplate(e);
    auto optional = [](bool present, const EvtxValue& v) {
      return present ? Plain(v) : Plain(EvtxValue::Null());
    };
    bool ok = true;
    std::vector<SubValue> values;
    values.reserve(26);
    // The values follow in the order of the indexes used by SystemTemplate: 0 is the level, 17 the
    // payload, 18 the event source name. Without rendering info the list ends there, with 19
    // values instead of 26.
    values.push_back(Plain(EvtxValue::UInt8(e.level)));
    values.push_back(Plain(EvtxValue::UInt8(e.opcode)));
    values.push_back(Plain(EvtxValue::UInt16(e.task)));
    values.push_back(Plain(EvtxValue::UInt16(e.eventId)));
    values.push_back(
        optional(e.qualifiers.has_value(), EvtxValue::UInt16(e.qualifiers.value_or(0))));
    values.push_back(Plain(EvtxValue::HexInt64(e.keywords)));
    values.push_back(Plain(EvtxValue::FileTime(e.timeCreated)));
    values.push_back(
        optional(e.activityId.has_value(), EvtxValue::Guid(e.activityId.value_or(QUuid()))));
    values.push_back(Plain(EvtxValue::UInt32(e.processId)));
    values.push_back(Plain(EvtxValue::UInt32(e.threadId)));
    values.push_back(Plain(EvtxValue::UInt64(e.recordId)));
    values.push_back(Plain(EvtxValue::UInt8(e.version)));
    SubValue sid;
    if (!e.userSid.isEmpty()) {
      sid.type = quint8(T::Sid);
      sid.bytes = e.userSid;
    }
    values.push_back(sid);
    // Value 13, the related activity id, is absent for every event.
    values.push_back(Plain(EvtxValue::Null()));
    // An empty name is an absent value: libevtx rejects an attribute holding an empty string.
    values.push_back(optional(!e.providerName.isEmpty(), EvtxValue::String(e.providerName)));
    values.push_back(
        optional(e.providerGuid.has_value(), EvtxValue::Guid(e.providerGuid.value_or(QUuid()))));
    values.push_back(Plain(EvtxValue::String(e.channel)));
    values.push_back(Payload(e, ok, error));
    values.push_back(optional(e.eventSourceName.has_value(),
                              EvtxValue::String(e.eventSourceName.value_or(QString()))));
    if (const auto& ri = e.renderingInfo) {
      // Values 19 to 24, always present as strings even when empty; only the keywords at 25 can be
      // absent.
      for (const QString* s :
           {&ri->message, &ri->level, &ri->task, &ri->opcode, &ri->channel, &ri->provider}) {
        values.push_back(Plain(EvtxValue::String(*s)));
      }
      QList<EvtxValue> keywords;
      for (const QString& k : ri->keywords) keywords.append(EvtxValue::String(k));
      values.push_back(optional(!keywords.isEmpty(), EvtxValue::Array(keywords)));
    }
    // The payload's encoder runs inside this call and reports through `ok`, so `ok` has to be
    // checked after it.
    if (!WriteTemplateInstance(o, system, values, error) || !ok) return false;
    o.U8(0x00);
    // Rounds up to a multiple of 8, counting the four-byte size that ends the record. 100 bytes so
    // far give 104 with no padding; 101 give 112 with 7 bytes of padding.
    const int size = (int(record.size()) + 4 + 7) / 8 * 8;
    record.append(QByteArray(size - 4 - int(record.size()), '\0'));
    // The size is stored at both ends of the record; the RecordSizeMismatch damage changes this
    // trailing copy alone.
    PutU32(record, quint32(size));
    SetU32(record, 4, quint32(size));
    return true;
  }

  bool Fits(const QByteArray& record) const {
    const qsizetype end = chunk.size() + record.size();
    // The option decides whether a record may end exactly at the chunk's end. Header and records
    // are multiples of 8 bytes, so otherwise at least 8 bytes stay free.
    return options.fillChunksToTheEnd ? end <= kChunkSize : end < kChunkSize;
  }

  bool Add(const EvtxEvent& e, QString* error) {
    // The chunk is empty before the first event and again after each FinishChunk.
    if (chunk.isEmpty()) StartChunk();
    const bool chunkFull =
        options.maxRecordsPerChunk > 0 && recordOffsets.size() >= options.maxRecordsPerChunk;
    // Left empty when the open chunk cannot take the event, which is what sends control to the
    // second attempt below.
    QByteArray record;
    if (!chunkFull) {
      // Names and templates a record defines enter the tables; undo that if it does not fit.
      const ChunkTables saved = tables;
      if (!EncodeRecord(e, int(chunk.size()), record, error)) {
        tables = saved;
        return false;
      }
      if (!Fits(record)) {
        tables = saved;
        record.clear();
      }
    }
    if (record.isEmpty()) {
      // The chunk had no records yet, so a new one would offer no more room.
      if (recordOffsets.isEmpty()) {
        if (error) *error = QStringLiteral("the event does not fit in a chunk");
        return false;
      }
      FinishChunk();
      StartChunk();
      // Encoded afresh, since the earlier bytes refer to offsets and definitions of the previous
      // chunk.
      if (!EncodeRecord(e, int(chunk.size()), record, error)) return false;
      if (!Fits(record)) {
        if (error) *error = QStringLiteral("the event does not fit in a chunk");
        return false;
      }
    }
    if (recordOffsets.isEmpty()) firstId = e.recordId;
    lastId = e.recordId;
    lastRecordOffset = int(chunk.size());
    recordOffsets.append(int(chunk.size()));
    chunk.append(record);
    ++events;
    // Goes into the file header as the next record id. Ids are taken from the events as given, so
    // the last one added decides.
    nextRecordId = e.recordId + 1;
    return true;
  }

  void SealChunk(QByteArray& c, bool dataChecksum, bool headerChecksum) {
    if (!options.writeChecksums) return;
    // Read back from the header, where FinishChunk stored it, because ApplyDamage also calls this
    // on a chunk already at its full size.
    const quint32 freeOffset = quint32(quint8(c[48])) | quint32(quint8(c[49])) << 8 |
                               quint32(quint8(c[50])) << 16 | quint32(quint8(c[51])) << 24;
    // The data checksum covers the records up to the free space. It comes first because it lies at
    // byte 52, within the range of the header checksum.
    if (dataChecksum)
      SetU32(c, 52,
             EvtxCrc32(QByteArrayView(c).sliced(kChunkHeaderSize, freeOffset - kChunkHeaderSize)));
    if (headerChecksum) {
      // Bytes 120 to 127, the flags and this checksum itself, are skipped. The second call
      // continues the first one's result over the bucket tables.
      quint32 crc = EvtxCrc32(QByteArrayView(c).first(120));
      crc = EvtxCrc32(QByteArrayView(c).sliced(128, kChunkHeaderSize - 128), crc);
      SetU32(c, 124, crc);
    }
  }

  void FinishChunk() {
    // Nothing is emitted for a chunk without records, so a writer with no events ends up with no
    // chunks.
    if (chunk.isEmpty() || recordOffsets.isEmpty()) return;
    // Must be read before the resize, which pads the chunk with zeros to its full size.
    const int freeOffset = int(chunk.size());
    chunk.resize(kChunkSize, '\0');
    std::memcpy(chunk.data(), "ElfChnk", 8);
    // The first and last ids are stored twice, as record numbers and as record ids; this writer
    // uses the same values for both.
    SetU64(chunk, 8, firstId);
    SetU64(chunk, 16, lastId);
    SetU64(chunk, 24, firstId);
    SetU64(chunk, 32, lastId);
    SetU32(chunk, 40, 128);
    SetU32(chunk, 44, quint32(lastRecordOffset));
    SetU32(chunk, 48, quint32(freeOffset));
    SetU32(chunk, 120, options.noCrcFlag ? 5 : 1);
    for (int i = 0; i < 64; ++i) SetU32(chunk, 128 + 4 * i, tables.nameBuckets[i]);
    for (int i = 0; i < 32; ++i) SetU32(chunk, 384 + 4 * i, tables.templateBuckets[i]);
    // Sealing needs every header field in place, and the damage comes after it so that the
    // checksums do not cover it up.
    SealChunk(chunk, true, true);
    ApplyDamage(chunk, finishedCount);
    if (stream) {
      stream->seek(kFileHeaderSize + qint64(finishedCount) * kChunkSize);
      stream->write(chunk);
    } else {
      finished.append(chunk);
    }
    ++finishedCount;
    // Makes the next Add start a new chunk.
    chunk.clear();
  }

  void ApplyDamage(QByteArray& c, int logical) {
    for (const EvtxDamage& d : options.damage) {
      // Damage is addressed by the order in which chunks were filled, not by their place in a
      // wrapped file. Several entries for one chunk apply in list order.
      if (d.chunk != logical) continue;
      switch (d.kind) {
        case EvtxDamage::Kind::BadMagic:
          std::memcpy(c.data(), "ElfChnQ", 8);
          break;
        case EvtxDamage::Kind::BadHeaderChecksum:
          // XOR with a nonzero constant always changes the byte, whatever the checksum was.
          c[124] = char(c[124] ^ 0x5a);
          break;
        case EvtxDamage::Kind::BadDataChecksum:
          c[52] = char(c[52] ^ 0x5a);
          break;
        case EvtxDamage::Kind::GarbageInRecord:
        case EvtxDamage::Kind::RecordSizeMismatch: {
          // A record number outside the chunk leaves it untouched.
          if (d.record < 0 || d.record >= recordOffsets.size()) break;
          const int at = recordOffsets[d.record];
          if (d.kind == EvtxDamage::Kind::GarbageInRecord) {
            // Overwrites the start of the record's Binary XML: the four-byte fragment header and
            // the first two bytes of the template instance. The record header stays readable.
            for (int i = 0; i < 6; ++i) c[at + kRecordHeaderSize + i] = char(0xff);
          } else {
            const quint32 size = quint32(quint8(c[at + 4])) | quint32(quint8(c[at + 5])) << 8 |
                                 quint32(quint8(c[at + 6])) << 16;
            // Only the trailing copy is changed, to 8 more than the size in the record header, so
            // the two disagree.
            SetU32(c, at + int(size) - 4, size + 8);
          }
          if (d.recomputeChecksum) SealChunk(c, true, false);
          break;
        }
      }
    }
  }

  QByteArray FileHeader(int chunkCount) const {
    QByteArray h(kFileHeaderSize, '\0');
    std::memcpy(h.data(), "ElfFile", 8);
    quint64 oldest = 0;
    quint64 current = chunkCount > 0 ? quint64(chunkCount - 1) : 0;
    if (options.wrapOldestChunk >= 0 && chunkCount > 0) {
      oldest = quint64(options.wrapOldestChunk % chunkCount);
      // The newest chunk sits just before the oldest, going round: with 5 chunks and the oldest at
      // 2, it is (2 + 4) % 5 = 1.
      current = (oldest + quint64(chunkCount) - 1) % quint64(chunkCount);
    }
    SetU64(h, 8, oldest);
    SetU64(h, 16, current);
    SetU64(h, 24, nextRecordId);
    SetU32(h, 32, 128);
    h[36] = char(options.minorVersion);
    h[38] = 3;
    h[40] = char(kFileHeaderSize & 0xff);
    h[41] = char(kFileHeaderSize >> 8);
    // A test can make the header claim another number of chunks than the file holds.
    const quint16 count = options.headerChunkCount.value_or(quint16(chunkCount));
    h[42] = char(count & 0xff);
    h[43] = char(count >> 8);
    const quint32 flags =
        (options.dirty ? 1u : 0u) | (options.full ? 2u : 0u) | (options.noCrcFlag ? 4u : 0u);
    SetU32(h, 120, flags);
    // The checksum covers the first 120 bytes, so the flags at 120 do not affect it.
    if (options.writeChecksums) SetU32(h, 124, EvtxCrc32(QByteArrayView(h).first(120)));
    return h;
  }
};

EvtxWriter::EvtxWriter(EvtxWriterOptions options) : m_impl(std::make_unique<Impl>()) {
  m_impl->options = std::move(options);
}

EvtxWriter::~EvtxWriter() = default;

void EvtxWriter::StreamTo(QIODevice* out) {
  // Streamed chunks go straight to their place in logical order, so the oldest chunk cannot be
  // moved elsewhere. Call this before adding events: Finish does not write out chunks already kept
  // in memory. The device must allow seeking and is not owned.
  Q_ASSERT(m_impl->options.wrapOldestChunk < 0);
  m_impl->stream = out;
}

bool EvtxWriter::Add(const EvtxEvent& event, QString* error) {
  return m_impl->Add(event, error);
}

QByteArray EvtxWriter::Finish() {
  Impl& d = *m_impl;
  // Closes the partly filled chunk first, since the count and the header depend on it.
  d.FinishChunk();
  const int count = d.finishedCount;
  const QByteArray header = d.FileHeader(count);
  const QByteArray zeros(kChunkSize * d.options.trailingZeroChunks, '\0');
  if (d.stream) {
    d.stream->seek(kFileHeaderSize + qint64(count) * kChunkSize);
    d.stream->write(zeros);
    // The header goes in last because its chunk count and next record id are known only now.
    // Streaming returns an empty array, as the file is already on the device.
    d.stream->seek(0);
    d.stream->write(header);
    return {};
  }
  QByteArray file = header;
  file.reserve(kFileHeaderSize + (count + d.options.trailingZeroChunks) * kChunkSize);
  const int oldest =
      d.options.wrapOldestChunk >= 0 && count > 0 ? d.options.wrapOldestChunk % count : 0;
  for (int physical = 0; physical < count; ++physical) {
    // Maps a place in the file to the order of filling. With 5 chunks and the oldest at 2, place 2
    // gets chunk 0 and place 0 gets (0 - 2 + 5) % 5 = 3; adding `count` keeps the dividend from
    // going negative.
    file.append(d.finished[(physical - oldest + count) % count]);
  }
  file.append(zeros);
  return file;
}

bool EvtxWriter::WriteFile(const QString& path, QString* error) {
  // Meant for a writer that does not stream, since Finish returns no bytes for one that does.
  const QByteArray bytes = Finish();
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

int EvtxWriter::ChunkCount() const {
  // The chunk still being filled is not counted until it is closed by Finish or by an event that
  // needs a new one.
  return m_impl->finishedCount;
}
qint64 EvtxWriter::EventCount() const {
  return m_impl->events;
}
int EvtxWriter::TemplateCount() const {
  // Distinct templates over all chunks. An event with a payload uses two, one for the event and
  // one for the payload.
  return int(m_impl->templates.size());
}

}  // namespace corvane::testing
