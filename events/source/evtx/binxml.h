// Binary XML of EVTX chunks: byte readers, compiled templates, template instances and the
// per-chunk template cache. Everything points into the mapped file; nothing is copied.
#pragma once

#include "events/source/evtx/binxmltokens.h"
#include "events/source/result.h"

#include <QString>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::evtx {

static_assert(std::endian::native == std::endian::little, "EVTX is read in place as little-endian");

inline constexpr quint32 kChunkSize = 65536;
inline constexpr quint32 kChunkHeaderSize = 512;
inline constexpr quint32 kNoNode = 0xFFFFFFFFu;
// Nesting limits: real events nest a handful of levels; hostile files must not exhaust the stack.
inline constexpr int kMaxElementDepth = 64;
inline constexpr int kMaxNestedFragments = 8;

template <typename T>
inline T ReadLe(const uchar* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// UTF-16LE text inside the file, possibly at an odd address.
struct Utf16View {
  const uchar* data = nullptr;
  quint32 length = 0;  // in UTF-16 code units

  bool empty() const { return length == 0; }
  char16_t at(quint32 i) const { return ReadLe<char16_t>(data + 2 * i); }
  QString ToString() const;
  // True when the text equals the ASCII text given.
  bool Equals(std::string_view ascii) const;
};

// One substitution value of a template instance, as stored.
struct ValueRef {
  const uchar* data = nullptr;
  quint32 size = 0;
  quint8 type = 0;
};

// Value types of the format (the 0x80 bit marks an array of the type).
namespace vt {
inline constexpr quint8 kNull = 0x00, kString = 0x01, kAnsiString = 0x02, kInt8 = 0x03,
                        kUInt8 = 0x04, kInt16 = 0x05, kUInt16 = 0x06, kInt32 = 0x07, kUInt32 = 0x08,
                        kInt64 = 0x09, kUInt64 = 0x0a, kReal32 = 0x0b, kReal64 = 0x0c, kBool = 0x0d,
                        kBinary = 0x0e, kGuid = 0x0f, kSizeT = 0x10, kFileTime = 0x11,
                        kSysTime = 0x12, kSid = 0x13, kHexInt32 = 0x14, kHexInt64 = 0x15,
                        kEvtHandle = 0x20, kBinXml = 0x21, kEvtXml = 0x23, kArray = 0x80;
}  // namespace vt

enum class NodeKind : quint8 {
  Element,
  Attribute,
  Text,
  Substitution,
  CharRef,
  EntityRef,
  CData,
  PI
};

// One node of a compiled fragment. Elements chain their attributes and their content through
// `next`; an attribute chains its value parts the same way.
struct Node {
  Utf16View text;  // Element, Attribute, EntityRef, PI: the name; Text, CData: the text
  Utf16View data;  // PI: its data
  quint32 next = kNoNode;
  quint32 firstAttribute = kNoNode;
  quint32 firstChild = kNoNode;
  quint16 number = 0;    // Substitution: the value index; CharRef: the character
  quint8 valueType = 0;  // Substitution: the declared type
  NodeKind kind = NodeKind::Text;
  bool optional = false;  // Substitution: may be left out when its value is null
};

struct EventPlan;  // how the mapped properties come out of a template (evtxevent.cpp)
struct XmlMarkup;  // the template's names as XML markup (evtxxmlwriter.h)

// A compiled fragment: a template definition, or Binary XML that came without one.
struct Template {
  std::vector<Node> nodes;
  quint32 first = kNoNode;  // the first top-level node
  // Built on first use by the event mapping, then reused by every record of the chunk.
  mutable std::shared_ptr<const EventPlan> plan;
  // Built on first use by the XML writer, likewise.
  mutable std::shared_ptr<const XmlMarkup> markup;
  // What a writer of bytes words once for the template (cli/templatewords.h), with the writer
  // that made it: a writer finding another's words makes its own.
  mutable std::shared_ptr<void> words;
  mutable quint64 wordsOwner = 0;
};

// Where a compiled template read a name reference: the compiler's path through a definition
// depends on its bytes and on the names those references lead to, nothing else.
struct NameReference {
  quint32 at = 0;      // the chunk offset of the 4-byte reference
  quint32 target = 0;  // the chunk offset it holds
};

class Chunk;

// The templates compiled in the earlier chunks of one reader. Each chunk holds its own copy of
// every template its records use, so a log's few templates are defined again in every chunk:
// a definition whose bytes are those of one met before, and whose name references lead to the
// same names in the same way, compiles to the same nodes, and takes that template (with the
// plans made for it) instead of being compiled again. A template kept here owns its texts.
// Bounded: it starts over when it holds more than kMaxBytes. One reader, one thread.
class TemplateCache {
 public:
  // The template met before that the definition at `offset` of the chunk compiles to, or null.
  std::shared_ptr<const Template> Find(const Chunk& chunk, quint32 offset) const;
  // Keeps a template compiled from the definition at `offset`, reading the names at
  // `references`; returns the copy that owns its texts, which the chunk then uses too.
  std::shared_ptr<const Template> Add(const Chunk& chunk, quint32 offset, const Template& compiled,
                                      const std::vector<NameReference>& references);

  // A definition's GUID and data size: the entries kept under one are compared byte for byte.
  struct Key {
    quint64 low = 0;
    quint64 high = 0;
    quint32 size = 0;
    bool operator==(const Key&) const = default;
  };

 private:
  static constexpr size_t kMaxBytes = size_t(4) << 20;
  struct Entry;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return size_t(key.low ^ (key.high * 0x9E3779B97F4A7C15ull) ^ key.size);
    }
  };
  std::unordered_map<Key, std::vector<std::shared_ptr<const Entry>>, KeyHash> m_entries;
  size_t m_bytes = 0;
};

// One 64 KiB chunk in memory, with its templates compiled once.
class Chunk {
 public:
  Chunk(const uchar* data, quint32 size, TemplateCache* cache = nullptr)
      : m_data(data), m_size(size), m_cache(cache) {}
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;

  const uchar* data() const { return m_data; }
  quint32 size() const { return m_size; }
  bool Contains(quint32 offset, quint32 length) const {
    return offset <= m_size && length <= m_size - offset;
  }

  // The name stored at a chunk offset; false when it does not fit in the chunk. `bytes` is
  // the size of the whole name structure.
  bool NameAt(quint32 offset, Utf16View* name, quint32* bytes) const;

  // The template whose definition starts at the chunk offset, compiled on first use; a
  // DamagedData error when it is damaged (remembered: a damaged template is compiled once).
  Result<const Template*> TemplateAt(quint32 offset) {
    if (auto it = m_templates.find(offset); it != m_templates.end()) {
      return it->second.get();
    }
    return CompileTemplate(offset);
  }

 private:
  const uchar* m_data;
  quint32 m_size;
  TemplateCache* m_cache;
  std::unordered_map<quint32, std::shared_ptr<const Template>> m_templates;
  std::unordered_map<quint32, Error> m_badTemplates;

  // TemplateAt for a template not compiled yet.
  Result<const Template*> CompileTemplate(quint32 offset);
};

// Compiles the Binary XML tokens in [begin, end) of the chunk into *out. `nested` fragments
// (values of type Binary XML) usually omit the element's dependency identifier. A damaged
// fragment is a DamagedData error whose message says what and where, in lower case (it is
// set into the sentence of a warning).
Status CompileFragment(const Chunk& chunk, quint32 begin, quint32 end, bool nested, Template* out);
// The same, noting in `references` every name reference it read; false in `cacheable` when the
// compiler had to guess at an element's layout (a guess may go another way in another chunk).
Status CompileFragment(const Chunk& chunk, quint32 begin, quint32 end, bool nested, Template* out,
                       std::vector<NameReference>* references, bool* cacheable);

// A template instance read at a chunk offset: its template and its values.
struct Instance {
  const Template* tmpl = nullptr;
  quint32 firstValue = 0;  // index into the value vector given to ParseInstance
  quint32 valueCount = 0;
  quint32 end = 0;  // the chunk offset just past the instance
};

// Reads a template instance token at `pos` (must lie below `end`), appending its values to
// `values`; on an error, `values` is as it was.
Result<Instance> ParseInstance(Chunk& chunk, quint32 pos, quint32 end,
                               std::vector<ValueRef>* values);

// Walks the top level of a record's Binary XML, or of a value of type Binary XML, in
// [begin, end): fragment headers are stepped over, each template instance is read (its
// values appended to `values`) and handed to onInstance(const Instance&), and anything else
// starts a fragment without a template that runs to `end`: it is compiled and handed to
// onFragment(std::unique_ptr<Template>), and the walk ends. An end-of-stream token ends it
// too. The record walk and the XML rendering both read records through this one loop; it is
// a template so that the record walk pays no call through a pointer for each record.
template <typename OnInstance, typename OnFragment>
Status WalkFragments(Chunk& chunk, quint32 begin, quint32 end, bool nested,
                     std::vector<ValueRef>* values, OnInstance&& onInstance,
                     OnFragment&& onFragment) {
  const uchar* data = chunk.data();
  quint32 p = begin;
  while (p < end) {
    const quint8 token = data[p];
    if (token == tok::kEndOfStream) {
      break;
    }
    if (token == tok::kFragmentHeader) {
      p += tok::kFragmentHeaderSize;
      continue;
    }
    if (token == tok::kTemplateInstance) {
      Result<Instance> instance = ParseInstance(chunk, p, end, values);
      if (!instance) {
        return instance.error();
      }
      p = instance.value().end;
      onInstance(instance.value());
      continue;
    }
    auto own = std::make_unique<Template>();
    if (Status compiled = CompileFragment(chunk, p, end, nested, own.get()); !compiled) {
      return compiled;
    }
    onFragment(std::move(own));
    break;
  }
  return {};
}

}  // namespace corvane::evtx
