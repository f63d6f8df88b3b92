// Compiles Binary XML into template nodes and reads template instances, checking every offset
// against the chunk before it is read.
#include "events/source/evtx/binxml.h"

namespace corvane::evtx {

QString Utf16View::ToString() const {
  if (length == 0) {
    return QString();
  }
  QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
  std::memcpy(text.data(), data, std::size_t(length) * 2);
  return text;
}

bool Utf16View::Equals(std::string_view ascii) const {
  if (ascii.size() != length) {
    return false;
  }
  for (quint32 i = 0; i < length; ++i) {
    if (at(i) != char16_t(uchar(ascii[i]))) {
      return false;
    }
  }
  return true;
}

bool Chunk::NameAt(quint32 offset, Utf16View* name, quint32* bytes) const {
  // next offset (4), hash (2), character count (2), characters, terminating NUL (2)
  if (!Contains(offset, 8)) {
    return false;
  }
  const quint32 count = ReadLe<quint16>(m_data + offset + 6);
  const quint32 size = 8 + 2 * count + 2;
  if (!Contains(offset, size)) {
    return false;
  }
  name->data = m_data + offset + 8;
  name->length = count;
  *bytes = size;
  return true;
}

Result<const Template*> Chunk::CompileTemplate(quint32 offset) {
  if (auto it = m_badTemplates.find(offset); it != m_badTemplates.end()) {
    return it->second;
  }
  // next definition offset (4), GUID (16), data size (4), data
  QString why;
  if (!Contains(offset, 24)) {
    why = QStringLiteral("template definition at 0x%1 lies outside the chunk").arg(offset, 0, 16);
  } else {
    const quint32 size = ReadLe<quint32>(m_data + offset + 20);
    if (!Contains(offset + 24, size)) {
      why = QStringLiteral("template definition at 0x%1 runs past the chunk").arg(offset, 0, 16);
    } else {
      if (m_cache) {
        if (std::shared_ptr<const Template> met = m_cache->Find(*this, offset)) {
          const Template* result = met.get();
          m_templates.emplace(offset, std::move(met));
          return result;
        }
      }
      auto compiled = std::make_unique<Template>();
      std::vector<NameReference> references;
      bool cacheable = false;
      const Status status =
          CompileFragment(*this, offset + 24, offset + 24 + size, false, compiled.get(),
                          m_cache ? &references : nullptr, &cacheable);
      if (status) {
        std::shared_ptr<const Template> kept =
            m_cache && cacheable ? m_cache->Add(*this, offset, *compiled, references)
                                 : std::shared_ptr<const Template>(std::move(compiled));
        const Template* result = kept.get();
        m_templates.emplace(offset, std::move(kept));
        return result;
      }
      why = QStringLiteral("template at 0x%1: %2").arg(offset, 0, 16).arg(status.error().message);
    }
  }
  const Error error(ErrorCode::DamagedData, why);
  m_badTemplates.emplace(offset, error);
  return error;
}

namespace {

class Compiler {
 public:
  Compiler(const Chunk& chunk, quint32 begin, quint32 end, bool nested, Template* out,
           std::vector<NameReference>* references)
      : m_chunk(chunk),
        m_data(chunk.data()),
        m_pos(begin),
        m_end(end),
        m_nested(nested),
        m_out(out),
        m_references(references) {}

  bool guessed() const { return m_guessed; }

  Status Run() {
    quint32 last = kNoNode;
    while (m_pos < m_end) {
      const quint8 token = m_data[m_pos];
      if (token == tok::kEndOfStream) {
        break;
      }
      quint32 node = kNoNode;
      if (token == tok::kFragmentHeader) {
        if (!Skip(tok::kFragmentHeaderSize)) {
          return Failure();
        }
        continue;
      }
      if (tok::Base(token) == tok::kOpenStartElement) {
        node = ParseElement(0);
      } else if (token == tok::kPITarget) {
        node = ParsePI();
      } else {
        m_why = QStringLiteral("unexpected token 0x%1 at 0x%2")
                    .arg(token, 2, 16, QLatin1Char('0'))
                    .arg(m_pos, 0, 16);
      }
      if (node == kNoNode) {
        return Failure();
      }
      Link(&m_out->first, &last, node);
    }
    if (m_out->first == kNoNode) {
      m_why = QStringLiteral("the fragment holds no element");
      return Failure();
    }
    return {};
  }

 private:
  Error Failure() const {
    return Error(ErrorCode::DamagedData,
                 m_why.isEmpty() ? QStringLiteral("damaged Binary XML") : m_why);
  }

  bool Bad(const char* why) {
    if (m_why.isEmpty()) {
      m_why = QStringLiteral("%1 at 0x%2").arg(QLatin1String(why)).arg(m_pos, 0, 16);
    }
    return false;
  }

  bool Has(quint32 n) const { return m_pos <= m_end && n <= m_end - m_pos; }
  bool Skip(quint32 n) {
    if (!Has(n)) {
      return Bad("data ends early");
    }
    m_pos += n;
    return true;
  }

  quint32 NewNode(NodeKind kind) {
    m_out->nodes.emplace_back();
    m_out->nodes.back().kind = kind;
    return quint32(m_out->nodes.size() - 1);
  }

  void Link(quint32* head, quint32* last, quint32 node) {
    if (*last == kNoNode) {
      *head = node;
    } else {
      m_out->nodes[*last].next = node;
    }
    *last = node;
  }

  // A name reference: the chunk offset of the name, which follows inline when it points just
  // past the reference.
  bool ReadName(Utf16View* name) {
    if (!Has(4)) {
      return Bad("name offset cut off");
    }
    const quint32 offset = ReadLe<quint32>(m_data + m_pos);
    if (m_references) {
      m_references->push_back({m_pos, offset});
    }
    m_pos += 4;
    quint32 bytes = 0;
    if (!m_chunk.NameAt(offset, name, &bytes)) {
      return Bad("name outside the chunk");
    }
    if (offset == m_pos) {
      if (!Has(bytes)) {
        return Bad("inline name runs past the data");
      }
      m_pos += bytes;
    }
    return true;
  }

  bool ReadText(Utf16View* text) {
    if (!Has(2)) {
      return Bad("text length cut off");
    }
    const quint32 count = ReadLe<quint16>(m_data + m_pos);
    m_pos += 2;
    if (!Has(2 * count)) {
      return Bad("text runs past the data");
    }
    text->data = m_data + m_pos;
    text->length = count;
    m_pos += 2 * count;
    return true;
  }

  // Whether an element start read with or without the dependency identifier is plausible.
  bool StartFits(quint32 pos, bool withDependency) const {
    const quint32 sizeAt = pos + 1 + (withDependency ? 2 : 0);
    if (sizeAt > m_end || m_end - sizeAt < 8) {
      return false;
    }
    const quint32 size = ReadLe<quint32>(m_data + sizeAt);
    const quint32 nameRef = sizeAt + 4;
    if (size > m_end - nameRef) {
      return false;
    }
    const quint32 offset = ReadLe<quint32>(m_data + nameRef);
    Utf16View name;
    quint32 bytes = 0;
    if (!m_chunk.NameAt(offset, &name, &bytes)) {
      return false;
    }
    return offset == nameRef + 4 || offset < nameRef;
  }

  quint32 ParseElement(int depth) {
    if (depth >= kMaxElementDepth) {
      Bad("elements nested too deeply");
      return kNoNode;
    }
    const quint8 token = m_data[m_pos];
    bool withDependency = !m_nested;
    if (!StartFits(m_pos, withDependency)) {
      m_guessed = true;
      withDependency = !withDependency;
      if (!StartFits(m_pos, withDependency)) {
        Bad("damaged element start");
        return kNoNode;
      }
    }
    m_pos += 1 + (withDependency ? 2 : 0) + 4;
    const quint32 node = NewNode(NodeKind::Element);
    Utf16View name;
    if (!ReadName(&name)) {
      return kNoNode;
    }
    m_out->nodes[node].text = name;
    if (token & tok::kMoreBit) {  // an attribute list follows: its size (4), the attributes
      if (!Skip(4)) {
        return kNoNode;
      }
      quint32 last = kNoNode;
      while (Has(1) && tok::Base(m_data[m_pos]) == tok::kAttribute) {
        ++m_pos;
        const quint32 attribute = NewNode(NodeKind::Attribute);
        Utf16View attributeName;
        if (!ReadName(&attributeName)) {
          return kNoNode;
        }
        m_out->nodes[attribute].text = attributeName;
        quint32 head = kNoNode;
        if (!ParseParts(&head, depth, /*inAttribute=*/true)) {
          return kNoNode;
        }
        m_out->nodes[attribute].firstChild = head;
        quint32 firstAttribute = m_out->nodes[node].firstAttribute;
        Link(&firstAttribute, &last, attribute);
        m_out->nodes[node].firstAttribute = firstAttribute;
      }
    }
    if (!Has(1)) {
      Bad("element start not closed");
      return kNoNode;
    }
    const quint8 close = m_data[m_pos++];
    if (close == tok::kCloseEmptyElement) {
      return node;
    }
    if (close != tok::kCloseStartElement) {
      --m_pos;
      Bad("element start not closed");
      return kNoNode;
    }
    quint32 head = kNoNode;
    if (!ParseParts(&head, depth, /*inAttribute=*/false)) {
      return kNoNode;
    }
    m_out->nodes[node].firstChild = head;
    if (!Has(1) || m_data[m_pos] != tok::kEndElement) {
      Bad("element not ended");
      return kNoNode;
    }
    ++m_pos;
    return node;
  }

  quint32 ParsePI() {
    ++m_pos;
    const quint32 node = NewNode(NodeKind::PI);
    Utf16View name;
    if (!ReadName(&name)) {
      return kNoNode;
    }
    m_out->nodes[node].text = name;
    if (Has(1) && m_data[m_pos] == tok::kPIData) {
      ++m_pos;
      Utf16View data;
      if (!ReadText(&data)) {
        return kNoNode;
      }
      m_out->nodes[node].data = data;
    }
    return node;
  }

  // Content of an element, or the value of an attribute: stops before a token that does not
  // belong there (end of element, next attribute, close of the start).
  bool ParseParts(quint32* head, int depth, bool inAttribute) {
    quint32 last = kNoNode;
    while (Has(1)) {
      const quint8 token = m_data[m_pos];
      const quint8 base = tok::Base(token);
      quint32 node = kNoNode;
      if (base == tok::kValue) {
        if (!Has(2)) {
          return Bad("value cut off");
        }
        const quint8 type = m_data[m_pos + 1];
        m_pos += 2;
        node = NewNode(NodeKind::Text);
        Utf16View text;
        if (type != vt::kString || !ReadText(&text)) {
          return Bad("value of a type other than text");
        }
        m_out->nodes[node].text = text;
      } else if (token == tok::kNormalSubstitution || token == tok::kOptionalSubstitution) {
        if (!Has(4)) {
          return Bad("substitution cut off");
        }
        node = NewNode(NodeKind::Substitution);
        Node& n = m_out->nodes[node];
        n.number = ReadLe<quint16>(m_data + m_pos + 1);
        n.valueType = m_data[m_pos + 3];
        n.optional = token == tok::kOptionalSubstitution;
        m_pos += 4;
      } else if (base == tok::kCharRef) {
        if (!Has(3)) {
          return Bad("character reference cut off");
        }
        node = NewNode(NodeKind::CharRef);
        m_out->nodes[node].number = ReadLe<quint16>(m_data + m_pos + 1);
        m_pos += 3;
      } else if (base == tok::kEntityRef) {
        ++m_pos;
        node = NewNode(NodeKind::EntityRef);
        Utf16View name;
        if (!ReadName(&name)) {
          return false;
        }
        m_out->nodes[node].text = name;
      } else if (base == tok::kCData && !inAttribute) {
        ++m_pos;
        node = NewNode(NodeKind::CData);
        Utf16View text;
        if (!ReadText(&text)) {
          return false;
        }
        m_out->nodes[node].text = text;
      } else if (base == tok::kOpenStartElement && !inAttribute) {
        node = ParseElement(depth + 1);
        if (node == kNoNode) {
          return false;
        }
      } else if (token == tok::kPITarget && !inAttribute) {
        node = ParsePI();
        if (node == kNoNode) {
          return false;
        }
      } else if (inAttribute && (base == tok::kAttribute || token == tok::kCloseStartElement ||
                                 token == tok::kCloseEmptyElement)) {
        return true;
      } else if (!inAttribute && token == tok::kEndElement) {
        return true;
      } else {
        return Bad("unexpected token");
      }
      Link(head, &last, node);
    }
    return Bad("data ends inside an element");
  }

  const Chunk& m_chunk;
  const uchar* m_data;
  quint32 m_pos;
  quint32 m_end;
  bool m_nested;
  Template* m_out;
  std::vector<NameReference>* m_references;
  bool m_guessed = false;  // an element start was read the other way than the usual one
  QString m_why;
};

}  // namespace

Status CompileFragment(const Chunk& chunk, quint32 begin, quint32 end, bool nested, Template* out) {
  bool cacheable = false;
  return CompileFragment(chunk, begin, end, nested, out, nullptr, &cacheable);
}

Status CompileFragment(const Chunk& chunk, quint32 begin, quint32 end, bool nested, Template* out,
                       std::vector<NameReference>* references, bool* cacheable) {
  *cacheable = false;
  if (end > chunk.size() || begin > end) {
    return Error(ErrorCode::DamagedData, QStringLiteral("fragment outside the chunk"));
  }
  // Room for the nodes at once spares the vector its growth: real templates take twelve bytes
  // or more of tokens a node (a substitution takes four, an element with its name thirty).
  out->nodes.reserve((end - begin) / 12 + 4);
  Compiler compiler(chunk, begin, end, nested, out, references);
  Status status = compiler.Run();
  *cacheable = status && !compiler.guessed();
  return status;
}

// ---- templates met in earlier chunks

namespace {

// A template that owns its texts: its nodes' views point into `texts`, not into a chunk.
struct OwnedTemplate : Template {
  std::u16string texts;
};

void Own(const Utf16View& view, std::u16string* texts, size_t* at, Utf16View* out) {
  if (view.data == nullptr) {
    return;  // no text at all (a node's data other than a PI's)
  }
  char16_t* place = texts->data() + *at;
  if (view.length != 0) {
    std::memcpy(place, view.data, 2 * size_t(view.length));
  }
  out->data = reinterpret_cast<const uchar*>(place);
  out->length = view.length;
  *at += view.length;
}

enum class ReferenceKind : quint8 { Inline, Before, After };

ReferenceKind KindOf(quint32 at, quint32 target) {
  return target == at + 4 ? ReferenceKind::Inline
         : target < at    ? ReferenceKind::Before
                          : ReferenceKind::After;
}

TemplateCache::Key KeyOf(const uchar* definition) {
  // next definition offset (4), GUID (16), data size (4)
  return {ReadLe<quint64>(definition + 4), ReadLe<quint64>(definition + 12),
          ReadLe<quint32>(definition + 20)};
}

}  // namespace

struct TemplateCache::Entry {
  struct Reference {
    quint32 at = 0;  // from the start of the definition's data
    ReferenceKind kind = ReferenceKind::Inline;
    std::u16string name;
  };
  std::shared_ptr<const Template> tmpl;
  std::string data;  // the definition's data as it was read
  std::vector<Reference> references;
};

std::shared_ptr<const Template> TemplateCache::Find(const Chunk& chunk, quint32 offset) const {
  const uchar* definition = chunk.data() + offset;
  const auto it = m_entries.find(KeyOf(definition));
  if (it == m_entries.end()) {
    return nullptr;
  }
  const quint32 begin = offset + 24;
  const uchar* data = definition + 24;
  for (const std::shared_ptr<const Entry>& entry : it->second) {
    // The bytes between the references must be the same; each reference must lead the same
    // way (inline, back, ahead) to a name of the same text. An inline name's first four bytes
    // link it to the next name of its hash in the chunk, which differs from chunk to chunk.
    const std::string& kept = entry->data;
    bool same = true;
    quint32 from = 0;
    for (const Entry::Reference& reference : entry->references) {
      const quint32 target = ReadLe<quint32>(data + reference.at);
      Utf16View name;
      quint32 bytes = 0;
      if (std::memcmp(data + from, kept.data() + from, reference.at - from) != 0 ||
          KindOf(begin + reference.at, target) != reference.kind ||
          !chunk.NameAt(target, &name, &bytes) || name.length != reference.name.size() ||
          std::memcmp(name.data, reference.name.data(), 2 * size_t(name.length)) != 0) {
        same = false;
        break;
      }
      from = reference.at + (reference.kind == ReferenceKind::Inline ? 8 : 4);
    }
    if (same && std::memcmp(data + from, kept.data() + from, kept.size() - from) == 0) {
      return entry->tmpl;
    }
  }
  return nullptr;
}

std::shared_ptr<const Template> TemplateCache::Add(const Chunk& chunk, quint32 offset,
                                                   const Template& compiled,
                                                   const std::vector<NameReference>& references) {
  auto owned = std::make_shared<OwnedTemplate>();
  owned->nodes = compiled.nodes;
  owned->first = compiled.first;
  size_t units = 0;
  for (const Node& node : compiled.nodes) {
    units += size_t(node.text.length) + node.data.length;
  }
  owned->texts.resize(units);
  size_t at = 0;
  for (Node& node : owned->nodes) {
    Own(node.text, &owned->texts, &at, &node.text);
    Own(node.data, &owned->texts, &at, &node.data);
  }

  const uchar* definition = chunk.data() + offset;
  const quint32 size = ReadLe<quint32>(definition + 20);
  auto entry = std::make_shared<Entry>();
  entry->tmpl = owned;
  entry->data.assign(reinterpret_cast<const char*>(definition + 24), size);
  quint32 end = 0;
  for (const NameReference& reference : references) {
    const quint32 relative = reference.at - (offset + 24);
    Utf16View name;
    quint32 bytes = 0;
    // References come in the order of the bytes, each within the data and after the last
    // one's skipped bytes; anything else is not kept (the template is still used).
    const ReferenceKind kind = KindOf(reference.at, reference.target);
    if (reference.at < offset + 24 || relative < end ||
        relative + (kind == ReferenceKind::Inline ? 8 : 4) > size ||
        !chunk.NameAt(reference.target, &name, &bytes)) {
      return owned;
    }
    Entry::Reference kept{relative, kind, std::u16string(name.length, u'\0')};
    std::memcpy(kept.name.data(), name.data, 2 * size_t(name.length));
    entry->references.push_back(std::move(kept));
    end = relative + (kind == ReferenceKind::Inline ? 8 : 4);
  }
  const size_t bytes = entry->data.size() + 2 * units + owned->nodes.size() * sizeof(Node);
  if (m_bytes + bytes > kMaxBytes) {
    m_entries.clear();
    m_bytes = 0;
  }
  m_bytes += bytes;
  m_entries[KeyOf(definition)].push_back(std::move(entry));
  return owned;
}

namespace {

// The errors of a damaged instance, made out of line: the reader's loop stays lean.
[[gnu::cold, gnu::noinline]] Error Damaged(const char* why) {
  return Error(ErrorCode::DamagedData, QString::fromLatin1(why));
}

[[gnu::cold, gnu::noinline]] Error TooManyValues(quint32 count) {
  return Error(ErrorCode::DamagedData, QStringLiteral("too many template values (%1)").arg(count));
}

[[gnu::cold, gnu::noinline]] Error ValueRunsPast(quint32 index) {
  return Error(ErrorCode::DamagedData,
               QStringLiteral("template value %1 runs past the record").arg(index));
}

}  // namespace

Result<Instance> ParseInstance(Chunk& chunk, quint32 pos, quint32 end,
                               std::vector<ValueRef>* values) {
  const uchar* data = chunk.data();
  end = std::min(end, chunk.size());
  // token (1), unknown (1), template identifier (4), definition offset (4)
  if (pos > end || end - pos < 10) {
    return Damaged("template instance cut off");
  }
  const quint32 definition = ReadLe<quint32>(data + pos + 6);
  quint32 p = pos + 10;
  if (definition == p) {
    if (end - p < 24) {
      return Damaged("template definition cut off");
    }
    const quint32 size = ReadLe<quint32>(data + p + 20);
    if (size > end - p - 24) {
      return Damaged("template definition runs past the record");
    }
    p += 24 + size;
  }
  Result<const Template*> tmpl = chunk.TemplateAt(definition);
  if (!tmpl) {
    return tmpl.error();
  }
  if (end - p < 4) {
    return Damaged("template values cut off");
  }
  const quint32 count = ReadLe<quint32>(data + p);
  p += 4;
  if (count > (end - p) / 4) {
    return TooManyValues(count);
  }
  // The descriptors (size (2), type (1), unknown (1) each), then the values one after another.
  // Made room for at once, so that the loop calls nothing.
  const size_t firstValue = values->size();
  values->resize(firstValue + count);
  ValueRef* out = values->data() + firstValue;
  const uchar* descriptor = data + p;
  const uchar* value = descriptor + 4 * count;
  const uchar* const limit = data + end;
  for (quint32 i = 0; i < count; ++i, descriptor += 4) {
    const quint32 size = ReadLe<quint16>(descriptor);
    if (size > quint32(limit - value)) {
      values->resize(firstValue);
      return ValueRunsPast(i);
    }
    out[i] = ValueRef{value, size, descriptor[2]};
    value += size;
  }
  return Instance{tmpl.value(), quint32(firstValue), count, quint32(value - data)};
}

}  // namespace corvane::evtx
