// Template resolution (substitutions, arrays, optional values, nested fragments) and XML text.
#include "events/source/evtx/evtxxml.h"

#include "events/source/evtx/evtxvalue.h"
#include "events/source/evtx/evtxxmlwriter.h"

namespace corvane::evtx {
namespace {

// Turns a record's templates and values into an XmlNode tree, and writes a tree or a record as
// indented XML. ResolveRecord hands each item to XmlResolver, where Resolve and ResolveElement
// call each other down the template and ResolveValue feeds nested Binary XML back into Resolve.
// Texts pass through AppendText, which drops empty ones and merges neighbours; Write relies on
// this to tell empty, one-line and block elements apart. RenderXml of a record goes through
// XmlWriter and TextSink instead and must give the same text, so layout and escapes have to change
// on both paths.
void AppendText(XmlNode* parent, const QString& text) {
  if (text.isEmpty()) {
    return;
  }
  if (!parent->children.empty() && parent->children.back().kind == XmlNode::Kind::Text) {
    parent->children.back().text += text;
    return;
  }
  XmlNode node;
  node.kind = XmlNode::Kind::Text;
  node.text = text;
  parent->children.push_back(std::move(node));
}

}  // namespace

QString XmlNode::InnerText() const {
  if (kind != Kind::Element) {
    return kind == Kind::Text ? text : QString();
  }
  if (children.size() == 1) {
    return children.front().InnerText();
  }
  QString all;
  for (const XmlNode& child : children) {
    all += child.InnerText();
  }
  return all;
}

// Looks at direct children only and gives the first match. The pointer goes into `children`, so it
// is good only until that vector changes.
const XmlNode* XmlNode::Child(QStringView childName) const {
  for (const XmlNode& child : children) {
    if (child.kind == Kind::Element && child.name == childName) {
      return &child;
    }
  }
  return nullptr;
}

// A missing attribute and one with an empty value both give an empty text.
QString XmlNode::Attribute(QStringView attributeName) const {
  for (const auto& [key, value] : attributes) {
    if (key == attributeName) {
      return value;
    }
  }
  return {};
}

// Works on the nodes in order, so text before and after a nested fragment keeps its place around
// the fragment's elements. An index outside the template ends the walk.
void XmlResolver::Resolve(const Template& tmpl, quint32 node, const ValueRef* values, quint32 count,
                          XmlNode* parent, bool siblings, int nesting) {
  for (; node != kNoNode && node < tmpl.nodes.size();
       node = siblings ? tmpl.nodes[node].next : kNoNode) {
    const Node& n = tmpl.nodes[node];
    switch (n.kind) {
      case NodeKind::Element:
        ResolveElement(tmpl, n, values, count, parent, nesting);
        break;
      case NodeKind::Text:
      case NodeKind::CData:
        AppendText(parent, n.text.ToString());
        break;
      case NodeKind::CharRef:
        AppendText(parent, QString(QChar(n.number)));
        break;
      case NodeKind::EntityRef: {
        QString text;
        AppendEntity(&text, n.text);
        AppendText(parent, text);
        break;
      }
      case NodeKind::Substitution: {
        const ValueRef* value = ValueAt(values, count, n.number);
        // An index past the instance's values adds nothing, and the texts on either side of it
        // then merge.
        if (!value) {
          break;
        }
        if (value->type == vt::kBinXml) {
          // Only this step raises the nesting, so the limit in WalkValue counts Binary XML values
          // inside one another, not element depth.
          ResolveValue(*value, parent, nesting + 1);
        } else {
          AppendText(parent, ValueText(*value));
        }
        break;
      }
      case NodeKind::PI: {
        XmlNode pi;
        pi.kind = XmlNode::Kind::PI;
        pi.name = n.text.ToString();
        pi.text = n.data.ToString();
        parent->children.push_back(std::move(pi));
        break;
      }
      // Attributes hang on their element's own chain, which ResolveElement follows; they never
      // become children.
      case NodeKind::Attribute:
        break;
    }
    if (!siblings) {
      break;
    }
  }
}

QString XmlResolver::AttributeText(const Template& tmpl, quint32 attribute, const ValueRef* values,
                                   quint32 count, int nesting) {
  // A nameless element collects the value parts as if they were content, and InnerText then
  // flattens them, so markup nested in an attribute leaves just its text.
  XmlNode holder;
  Resolve(tmpl, tmpl.nodes[attribute].firstChild, values, count, &holder, true, nesting);
  return holder.InnerText();
}

void XmlResolver::ResolveElement(const Template& tmpl, const Node& element, const ValueRef* values,
                                 quint32 count, XmlNode* parent, int nesting) {
  XmlNode node;
  node.name = element.text.ToString();
  for (quint32 a = element.firstAttribute; a != kNoNode && a < tmpl.nodes.size();
       a = tmpl.nodes[a].next) {
    const Node& attribute = tmpl.nodes[a];
    if (LeftOut(tmpl, attribute, values, count)) {
      continue;
    }
    node.attributes.emplace_back(attribute.text.ToString(),
                                 AttributeText(tmpl, a, values, count, nesting));
  }
  // The attributes are resolved before this point, so that each repeated element carries them. An
  // array of "a" and "b" as the whole content of Data gives two Data elements side by side; an
  // array mixed with other content goes through ValueText instead and stays one text.
  if (const ValueRef* array = ArrayContent(tmpl, element, values, count)) {
    const QStringList items = ValueItems(*array);
    // An empty array still leaves one element, without children.
    if (items.isEmpty()) {
      parent->children.push_back(std::move(node));
      return;
    }
    for (const QString& item : items) {
      XmlNode copy = node;
      // An empty item adds no text child, so its element is written as self-closing.
      AppendText(&copy, item);
      parent->children.push_back(std::move(copy));
    }
    return;
  }
  Resolve(tmpl, element.firstChild, values, count, &node, true, nesting);
  parent->children.push_back(std::move(node));
}

void XmlResolver::ResolveValue(const ValueRef& value, XmlNode* parent, int nesting) {
  // The instances' values, each instance's resolved before the next is read.
  std::vector<ValueRef> nested;
  // The vector belongs to this call because WalkValue empties the one it is given: a deeper value
  // sharing it would wipe the values of the instance still being resolved. A fragment with its own
  // template has no values, hence the null pointer and count 0.
  const bool walked = WalkValue(
      m_chunk, value, nesting, nested,
      [&](const Template& tmpl, const ValueRef* values, quint32 count) {
        Resolve(tmpl, tmpl.first, values, count, parent, true, nesting);
      },
      [&](const Template& own) { Resolve(own, own.first, nullptr, 0, parent, true, nesting); });
  if (!walked) {
    // Set when the value lies outside the chunk, is nested too deep or breaks off; what was
    // resolved before the break stays in the parent. The flag is not cleared again.
    m_damaged = true;
  }
}

XmlNode ResolveRecord(const EvtxRecord& record) {
  XmlNode document;
  XmlResolver resolver(*record.chunk);
  for (const RecordItem& item : record.items) {
    // All items share one value list, and each sees only its slice, so substitution 0 means the
    // value at firstValue.
    resolver.Resolve(*item.tmpl, item.tmpl->first, record.values.data() + item.firstValue,
                     item.valueCount, &document);
  }
  return document;
}

namespace {

void AppendEscaped(QString* out, const QString& text, bool attribute) {
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&':
        out->append(QLatin1String("&amp;"));
        break;
      case '<':
        out->append(QLatin1String("&lt;"));
        break;
      case '>':
        out->append(QLatin1String("&gt;"));
        break;
      case '"':
        // Quotes need escaping only where they would end the attribute: a"b stays as it is in text
        // and becomes a&quot;b in an attribute.
        if (attribute) {
          out->append(QLatin1String("&quot;"));
        } else {
          out->append(c);
        }
        break;
      default:
        out->append(c);
        break;
    }
  }
}

void Write(QString* out, const XmlNode& node, int depth) {
  const QString indent(2 * depth, QLatin1Char(' '));
  switch (node.kind) {
    case XmlNode::Kind::Text:
      *out += indent;
      AppendEscaped(out, node.text, false);
      *out += QLatin1Char('\n');
      return;
    case XmlNode::Kind::PI:
      *out += indent + QStringLiteral("<?") + node.name;
      if (!node.text.isEmpty()) {
        *out += QLatin1Char(' ') + node.text;
      }
      *out += QStringLiteral("?>\n");
      return;
    case XmlNode::Kind::Element:
      break;
  }
  *out += indent + QLatin1Char('<') + node.name;
  for (const auto& [name, value] : node.attributes) {
    *out += QLatin1Char(' ') + name + QStringLiteral("=\"");
    AppendEscaped(out, value, true);
    *out += QLatin1Char('"');
  }
  if (node.children.empty()) {
    *out += QStringLiteral(" />\n");
    return;
  }
  // The text must touch both tags here, since a line break or indentation would become part of the
  // value. Mixed content takes the block form below, with each text on its own line.
  if (node.children.size() == 1 && node.children.front().kind == XmlNode::Kind::Text) {
    *out += QLatin1Char('>');
    AppendEscaped(out, node.children.front().text, false);
    *out += QStringLiteral("</") + node.name + QStringLiteral(">\n");
    return;
  }
  *out += QStringLiteral(">\n");
  for (const XmlNode& child : node.children) {
    Write(out, child, depth + 1);
  }
  *out += indent + QStringLiteral("</") + node.name + QStringLiteral(">\n");
}

}  // namespace

QString RenderXml(const XmlNode& root) {
  QString out;
  // A nameless element is the document made by ResolveRecord: it has no tag, and its children
  // start at depth 0.
  if (root.kind == XmlNode::Kind::Element && root.name.isEmpty()) {
    for (const XmlNode& child : root.children) {
      Write(&out, child, 0);
    }
  } else {
    Write(&out, root, 0);
  }
  return out;
}

namespace {

// The XML writer's sink for a UTF-16 text.
struct TextSink {
  QString* out;
  void AppendAscii(std::string_view text) {
    out->append(QLatin1StringView(text.data(), qsizetype(text.size())));
  }
  void AppendUtf16(QStringView text) { out->append(text); }
  void AppendPiece(const char* piece, size_t length) {
    AppendAscii(std::string_view(piece, length));
  }
  template <typename Write>
  void AppendWritten(size_t most, Write&& write) {
    char ascii[kMaxAsciiText + 16];
    Q_ASSERT(most <= sizeof ascii);
    AppendAscii(std::string_view(ascii, size_t(write(ascii) - ascii)));
  }
  void AppendXmlEscaped(QStringView text, bool attribute) {
    // Start of the run not yet copied. For a<b the match at 1 appends "a" and the entity and moves
    // this to 2, and the last append adds "b".
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      const char* entity = c == u'&'                  ? "&amp;"
                           : c == u'<'                ? "&lt;"
                           : c == u'>'                ? "&gt;"
                           : (c == u'"' && attribute) ? "&quot;"
                                                      : nullptr;
      if (entity) {
        out->append(text.mid(from, i - from));
        out->append(QLatin1StringView(entity));
        from = i + 1;
      }
    }
    out->append(text.mid(from));
  }
};

}  // namespace

QString RenderXml(const EvtxRecord& record) {
  QString out;
  TextSink sink{&out};
  // The first write of a template stores its markup on the template, so later records that use it
  // skip that work.
  XmlWriter<TextSink>(sink).Write(record);
  return out;
}

}  // namespace corvane::evtx
