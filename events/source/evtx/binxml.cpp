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

const Template* Chunk::TemplateAt(quint32 offset, QString* error) {
  if (auto it = m_templates.find(offset); it != m_templates.end()) {
    return it->second.get();
  }
  if (auto it = m_badTemplates.find(offset); it != m_badTemplates.end()) {
    *error = it->second;
    return nullptr;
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
      auto compiled = std::make_unique<Template>();
      if (CompileFragment(*this, offset + 24, offset + 24 + size, false, compiled.get(), &why)) {
        const Template* result = compiled.get();
        m_templates.emplace(offset, std::move(compiled));
        return result;
      }
      why = QStringLiteral("template at 0x%1: %2").arg(offset, 0, 16).arg(why);
    }
  }
  m_badTemplates.emplace(offset, why);
  *error = why;
  return nullptr;
}

namespace {

class Compiler {
 public:
  Compiler(const Chunk& chunk, quint32 begin, quint32 end, bool nested, Template* out)
      : m_chunk(chunk), m_data(chunk.data()), m_pos(begin), m_end(end), m_nested(nested),
        m_out(out) {}

  bool Run(QString* error) {
    quint32 last = kNoNode;
    while (m_pos < m_end) {
      const quint8 token = m_data[m_pos];
      if (token == 0x00) {
        break;
      }
      quint32 node = kNoNode;
      if (token == 0x0f) {
        if (!Skip(4)) {
          return Fail(error);
        }
        continue;
      }
      if ((token & 0xBF) == 0x01) {
        node = ParseElement(0);
      } else if (token == 0x0a) {
        node = ParsePI();
      } else {
        m_why = QStringLiteral("unexpected token 0x%1 at 0x%2").arg(token, 2, 16, QLatin1Char('0')).arg(m_pos, 0, 16);
      }
      if (node == kNoNode) {
        return Fail(error);
      }
      Link(&m_out->first, &last, node);
    }
    if (m_out->first == kNoNode) {
      m_why = QStringLiteral("the fragment holds no element");
      return Fail(error);
    }
    return true;
  }

 private:
  bool Fail(QString* error) {
    *error = m_why.isEmpty() ? QStringLiteral("damaged Binary XML") : m_why;
    return false;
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
    if (token & 0x40) {
      if (!Skip(4)) {
        return kNoNode;
      }
      quint32 last = kNoNode;
      while (Has(1) && (m_data[m_pos] & 0xBF) == 0x06) {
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
    if (close == 0x03) {
      return node;
    }
    if (close != 0x02) {
      --m_pos;
      Bad("element start not closed");
      return kNoNode;
    }
    quint32 head = kNoNode;
    if (!ParseParts(&head, depth, /*inAttribute=*/false)) {
      return kNoNode;
    }
    m_out->nodes[node].firstChild = head;
    if (!Has(1) || m_data[m_pos] != 0x04) {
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
    if (Has(1) && m_data[m_pos] == 0x0b) {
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
      const quint8 base = token & 0xBF;
      quint32 node = kNoNode;
      if (base == 0x05) {
        if (!Has(2)) {
          return Bad("value cut off");
        }
        const quint8 type = m_data[m_pos + 1];
        m_pos += 2;
        node = NewNode(NodeKind::Text);
        Utf16View text;
        if (type != 0x01 || !ReadText(&text)) {
          return Bad("value of a type other than text");
        }
        m_out->nodes[node].text = text;
      } else if (token == 0x0d || token == 0x0e) {
        if (!Has(4)) {
          return Bad("substitution cut off");
        }
        node = NewNode(NodeKind::Substitution);
        Node& n = m_out->nodes[node];
        n.number = ReadLe<quint16>(m_data + m_pos + 1);
        n.valueType = m_data[m_pos + 3];
        n.optional = token == 0x0e;
        m_pos += 4;
      } else if (base == 0x08) {
        if (!Has(3)) {
          return Bad("character reference cut off");
        }
        node = NewNode(NodeKind::CharRef);
        m_out->nodes[node].number = ReadLe<quint16>(m_data + m_pos + 1);
        m_pos += 3;
      } else if (base == 0x09) {
        ++m_pos;
        node = NewNode(NodeKind::EntityRef);
        Utf16View name;
        if (!ReadName(&name)) {
          return false;
        }
        m_out->nodes[node].text = name;
      } else if (base == 0x07 && !inAttribute) {
        ++m_pos;
        node = NewNode(NodeKind::CData);
        Utf16View text;
        if (!ReadText(&text)) {
          return false;
        }
        m_out->nodes[node].text = text;
      } else if (base == 0x01 && !inAttribute) {
        node = ParseElement(depth + 1);
        if (node == kNoNode) {
          return false;
        }
      } else if (token == 0x0a && !inAttribute) {
        node = ParsePI();
        if (node == kNoNode) {
          return false;
        }
      } else if (inAttribute && (base == 0x06 || token == 0x02 || token == 0x03)) {
        return true;
      } else if (!inAttribute && token == 0x04) {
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
  QString m_why;
};

}  // namespace

bool CompileFragment(const Chunk& chunk, quint32 begin, quint32 end, bool nested, Template* out,
                     QString* error) {
  if (end > chunk.size() || begin > end) {
    *error = QStringLiteral("fragment outside the chunk");
    return false;
  }
  return Compiler(chunk, begin, end, nested, out).Run(error);
}

bool ParseInstance(Chunk& chunk, quint32 pos, quint32 end, std::vector<ValueRef>* values,
                   Instance* instance, quint32* after, QString* error) {
  const uchar* data = chunk.data();
  end = std::min(end, chunk.size());
  // token (1), unknown (1), template identifier (4), definition offset (4)
  if (pos > end || end - pos < 10) {
    *error = QStringLiteral("template instance cut off");
    return false;
  }
  const quint32 definition = ReadLe<quint32>(data + pos + 6);
  quint32 p = pos + 10;
  if (definition == p) {
    if (end - p < 24) {
      *error = QStringLiteral("template definition cut off");
      return false;
    }
    const quint32 size = ReadLe<quint32>(data + p + 20);
    if (size > end - p - 24) {
      *error = QStringLiteral("template definition runs past the record");
      return false;
    }
    p += 24 + size;
  }
  instance->tmpl = chunk.TemplateAt(definition, error);
  if (!instance->tmpl) {
    return false;
  }
  if (end - p < 4) {
    *error = QStringLiteral("template values cut off");
    return false;
  }
  const quint32 count = ReadLe<quint32>(data + p);
  p += 4;
  if (count > (end - p) / 4) {
    *error = QStringLiteral("too many template values (%1)").arg(count);
    return false;
  }
  quint32 valueAt = p + 4 * count;
  instance->firstValue = quint32(values->size());
  instance->valueCount = count;
  for (quint32 i = 0; i < count; ++i) {
    const quint32 size = ReadLe<quint16>(data + p + 4 * i);
    const quint8 type = data[p + 4 * i + 2];
    if (size > end - valueAt) {
      values->resize(instance->firstValue);
      *error = QStringLiteral("template value %1 runs past the record").arg(i);
      return false;
    }
    values->push_back(ValueRef{data + valueAt, size, type});
    valueAt += size;
  }
  *after = valueAt;
  return true;
}

}  // namespace corvane::evtx
