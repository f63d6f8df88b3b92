// The event XML of a record written straight from its templates and values into a sink, with no
// tree in between. It writes what RenderXml(ResolveRecord(record)) writes, byte for byte: the
// rules of the tree (adjacent texts merge, an element with one text child stays on one line, an
// element without children closes itself, an array fills one element per item) are kept by
// holding back the start tag's ">" and the text of the open element until the next node shows
// which form applies.
//
// A sink offers AppendAscii(std::string_view), AppendUtf16(QStringView),
// AppendXmlEscaped(QStringView, bool attribute), which escapes &, <, > and, in an attribute, ",
// AppendPiece(const char*, size_t) for a piece of the markup below, which is followed by at
// least XmlMarkup::kSlack readable bytes, and AppendWritten(most, write) for at most `most`
// bytes of ASCII that write(char*) puts in place, returning their end.
#pragma once

#include "events/source/evtx/evtxfile.h"
#include "events/source/evtx/evtxvalue.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::evtx {

// What the tree (evtxxml.cpp) and the writer below decide alike.

inline const ValueRef* ValueAt(const ValueRef* values, quint32 count, quint16 index) {
  return index < count ? &values[index] : nullptr;
}

// The text of an entity reference: the five of XML as their characters, any other as written.
inline void AppendEntity(QString* out, const Utf16View& name) {
  if (name.Equals("lt")) {
    out->append(QLatin1Char('<'));
  } else if (name.Equals("gt")) {
    out->append(QLatin1Char('>'));
  } else if (name.Equals("amp")) {
    out->append(QLatin1Char('&'));
  } else if (name.Equals("quot")) {
    out->append(QLatin1Char('"'));
  } else if (name.Equals("apos")) {
    out->append(QLatin1Char('\''));
  } else {
    out->append(QLatin1Char('&') + name.ToString() + QLatin1Char(';'));
  }
}

// An attribute made of one null substitution is left out, as Windows does.
inline bool LeftOut(const Template& tmpl, const Node& attribute, const ValueRef* values,
                    quint32 count) {
  if (attribute.firstChild == kNoNode) {
    return false;
  }
  const Node& part = tmpl.nodes[attribute.firstChild];
  if (part.kind != NodeKind::Substitution || part.next != kNoNode) {
    return false;
  }
  const ValueRef* value = ValueAt(values, count, part.number);
  return !value || value->type == vt::kNull;
}

// The array value that is an element's whole content, when it is one: the element is then
// repeated for every item.
inline const ValueRef* ArrayContent(const Template& tmpl, const Node& element,
                                    const ValueRef* values, quint32 count) {
  if (element.firstChild == kNoNode) {
    return nullptr;
  }
  const Node& only = tmpl.nodes[element.firstChild];
  if (only.kind != NodeKind::Substitution || only.next != kNoNode) {
    return nullptr;
  }
  const ValueRef* value = ValueAt(values, count, only.number);
  return value && (value->type & vt::kArray) ? value : nullptr;
}

// Walks a value of type Binary XML (WalkFragments) when it lies inside the chunk and the
// nesting allows; a damaged fragment ends the value where it stands. False when it is not
// walked whole. The values of its instances go to `nested`, emptied first, which must not be
// the vector of an instance still being walked.
template <typename OnInstance, typename OnFragment>
bool WalkValue(Chunk& chunk, const ValueRef& value, int nesting, std::vector<ValueRef>& nested,
               OnInstance&& onInstance, OnFragment&& onFragment) {
  if (nesting > kMaxNestedFragments) {
    return false;
  }
  const uchar* base = chunk.data();
  if (value.data < base || value.data + value.size > base + chunk.size()) {
    return false;
  }
  const quint32 begin = quint32(value.data - base);
  nested.clear();
  const Status walked = WalkFragments(
      chunk, begin, begin + value.size, /*nested=*/true, &nested,
      [&](const Instance& instance) {
        onInstance(*instance.tmpl, nested.data() + instance.firstValue, instance.valueCount);
      },
      [&](std::unique_ptr<Template> own) { onFragment(*own); });
  return bool(walked);
}

// A template's names as the markup the writer puts around them, made on the template's first
// write and kept with it: "<Name" and "</Name>\n" for an element, each after kPad spaces so
// that a line's indentation and its tag go out as one piece, and " Name=\"" for an attribute,
// or ' Name="value"' when its value is fixed text (escaped). When every attribute of an element
// is fixed text, they are all in its start piece. A name that is not ASCII has no piece and is
// written through its text.
struct XmlMarkup {
  static constexpr int kPad = 32;
  // Bytes after the last piece of a markup's or a plan's text, so that a sink may copy a short
  // piece as a block of fixed size.
  static constexpr size_t kSlack = 64;
  struct Piece {
    quint32 at = 0;      // where the piece starts in `text` (for an element, its padding)
    quint32 length = 0;  // without the padding; 0 when there is no piece
    // An element's start piece holds its attributes; an attribute's piece holds its value
    // and the closing quote (it is fixed text).
    bool attributes = false;
  };
  std::string text;
  std::vector<Piece> start;  // per node: an element's start tag, an attribute's name
  std::vector<Piece> end;    // per node: an element's end tag
  // Per node, made on first use: the plan of an element that holds only elements.
  mutable std::vector<std::unique_ptr<const struct XmlElementPlan>> plans;
};

// The lines of an element that holds only elements, for one depth: its tags and those of the
// elements below it that hold only elements, with their indentation and fixed attributes, run
// into pieces of text, and what depends on a record's values is a step of its own: an element
// that is empty or holds one value, or any other element, written the general way.
struct XmlElementPlan {
  enum class Step : quint8 { Text, Leaf, Element };
  static constexpr quint16 kNoValue = 0xFFFF;
  struct Op {
    Step step = Step::Text;
    int depth = 0;     // Leaf, Element: the element's depth
    quint32 node = 0;  // Leaf, Element: the element
    quint32 at = 0;    // Text: the piece of `text`; Leaf: the start tag, indented
    quint32 length = 0;
    // Leaf: what the record's values decide, kept here so that a record reads only the plan,
    // not the template's nodes: the value's index (kNoValue for an empty element), whether
    // its attributes follow the start tag, and its end tag in the markup's text.
    quint16 value = kNoValue;
    bool attributes = false;
    quint32 endAt = 0;
    quint32 endLength = 0;
  };
  int depth = -1;  // the depth the plan is for; -1 when the element has none
  std::string text;
  std::vector<Op> ops;
};

namespace xmlplan {

inline constexpr int kMaxDepth = XmlMarkup::kPad / 2 - 1;

// An element whose start tag (attributes included) and end tag are fixed markup.
inline bool FixedTags(const XmlMarkup& markup, quint32 node) {
  return markup.start[node].length != 0 && markup.start[node].attributes &&
         markup.end[node].length != 0;
}

inline bool OnlyElements(const Template& tmpl, const Node& element) {
  if (element.firstChild == kNoNode) {
    return false;
  }
  for (quint32 c = element.firstChild; c != kNoNode; c = tmpl.nodes[c].next) {
    if (c >= tmpl.nodes.size() || tmpl.nodes[c].kind != NodeKind::Element) {
      return false;
    }
  }
  return true;
}

inline bool OneSubstitution(const Template& tmpl, const Node& element) {
  return element.firstChild != kNoNode && element.firstChild < tmpl.nodes.size() &&
         tmpl.nodes[element.firstChild].kind == NodeKind::Substitution &&
         tmpl.nodes[element.firstChild].next == kNoNode;
}

inline bool Container(const Template& tmpl, const XmlMarkup& markup, quint32 node, int depth) {
  return depth <= kMaxDepth && FixedTags(markup, node) && OnlyElements(tmpl, tmpl.nodes[node]);
}

inline void AddText(XmlElementPlan* plan, const char* text, size_t length) {
  if (plan->ops.empty() || plan->ops.back().step != XmlElementPlan::Step::Text ||
      plan->ops.back().at + plan->ops.back().length != plan->text.size()) {
    plan->ops.push_back({XmlElementPlan::Step::Text, 0, 0, quint32(plan->text.size()), 0});
  }
  plan->text.append(text, length);
  plan->ops.back().length += quint32(length);
}

// A padded piece of the markup after 2 * depth spaces.
inline std::string_view Indented(const XmlMarkup& markup, const XmlMarkup::Piece& piece,
                                 int depth) {
  return std::string_view(markup.text.data() + piece.at + XmlMarkup::kPad - 2 * depth,
                          size_t(2 * depth) + piece.length);
}

inline void AddContainer(const Template& tmpl, const XmlMarkup& markup, quint32 node, int depth,
                         XmlElementPlan* plan) {
  const std::string_view start = Indented(markup, markup.start[node], depth);
  AddText(plan, start.data(), start.size());
  AddText(plan, ">\n", 2);
  for (quint32 c = tmpl.nodes[node].firstChild; c != kNoNode; c = tmpl.nodes[c].next) {
    if (Container(tmpl, markup, c, depth + 1)) {
      AddContainer(tmpl, markup, c, depth + 1, plan);
    } else if (depth + 1 <= kMaxDepth && markup.start[c].length != 0 && markup.end[c].length != 0 &&
               (tmpl.nodes[c].firstChild == kNoNode || OneSubstitution(tmpl, tmpl.nodes[c]))) {
      const std::string_view child = Indented(markup, markup.start[c], depth + 1);
      const quint32 first = tmpl.nodes[c].firstChild;
      plan->ops.push_back({XmlElementPlan::Step::Leaf, depth + 1, c, quint32(plan->text.size()),
                           quint32(child.size()),
                           first == kNoNode ? XmlElementPlan::kNoValue : tmpl.nodes[first].number,
                           !markup.start[c].attributes, markup.end[c].at + XmlMarkup::kPad,
                           markup.end[c].length});
      plan->text.append(child);
    } else {
      plan->ops.push_back({XmlElementPlan::Step::Element, depth + 1, c, 0, 0});
    }
  }
  const std::string_view end = Indented(markup, markup.end[node], depth);
  AddText(plan, end.data(), end.size());
}

}  // namespace xmlplan

// An attribute's fixed value with its escapes, when it is ASCII.
inline bool EscapedAscii(const Utf16View& view, std::string* text) {
  const size_t from = text->size();
  for (quint32 i = 0; i < view.length; ++i) {
    const char16_t c = view.at(i);
    if (c >= 0x80) {
      text->resize(from);
      return false;
    }
    if (c == u'&' || c == u'<' || c == u'>' || c == u'"') {
      *text += c == u'&' ? "&amp;" : c == u'<' ? "&lt;" : c == u'>' ? "&gt;" : "&quot;";
    } else {
      *text += char(c);
    }
  }
  return true;
}

inline std::shared_ptr<const XmlMarkup> MakeXmlMarkup(const Template& tmpl) {
  auto markup = std::make_shared<XmlMarkup>();
  const size_t count = tmpl.nodes.size();
  markup->start.resize(count);
  markup->end.resize(count);
  std::string& text = markup->text;
  size_t room = 0;
  for (const Node& node : tmpl.nodes) {
    room += 2 * (size_t(XmlMarkup::kPad) + node.text.length) + 8;
  }
  text.reserve(room);
  // Appends an ASCII text, escaped for an attribute's value when asked; false, with `text` as
  // it was, when it is not ASCII.
  auto ascii = [&](const Utf16View& view, bool escaped) {
    const size_t from = text.size();
    text.resize(from + view.length);
    char* out = text.data() + from;
    for (quint32 i = 0; i < view.length; ++i) {
      const char16_t c = view.at(i);
      if (c >= 0x80 || (escaped && (c == u'&' || c == u'<' || c == u'>' || c == u'"'))) {
        text.resize(from);
        return escaped && EscapedAscii(view, &text);
      }
      out[i] = char(c);
    }
    return true;
  };
  // ' Name="value"' for an attribute of fixed text.
  auto fixedAttribute = [&](const Node& attribute) {
    text += ' ';
    if (!ascii(attribute.text, false)) {
      return false;
    }
    text += "=\"";
    for (quint32 part = attribute.firstChild; part != kNoNode && part < count;
         part = tmpl.nodes[part].next) {
      if (tmpl.nodes[part].kind != NodeKind::Text || !ascii(tmpl.nodes[part].text, true)) {
        return false;
      }
    }
    text += '"';
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    const Node& node = tmpl.nodes[i];
    const size_t at = text.size();
    if (node.kind == NodeKind::Attribute) {
      if (fixedAttribute(node)) {
        markup->start[i] = {quint32(at), quint32(text.size() - at), true};
        continue;
      }
      text.resize(at);
      text += ' ';
      if (ascii(node.text, false)) {
        text += "=\"";
        markup->start[i] = {quint32(at), quint32(text.size() - at)};
      } else {
        text.resize(at);
      }
      continue;
    }
    if (node.kind != NodeKind::Element) {
      continue;
    }
    text.append(size_t(XmlMarkup::kPad), ' ');
    text += '<';
    if (!ascii(node.text, false)) {
      text.resize(at);
      continue;
    }
    const size_t named = text.size();
    bool fixed = true;
    for (quint32 a = node.firstAttribute; fixed && a != kNoNode && a < count;
         a = tmpl.nodes[a].next) {
      fixed = fixedAttribute(tmpl.nodes[a]);
    }
    if (!fixed) {
      text.resize(named);
    }
    markup->start[i] = {quint32(at), quint32(text.size() - at - XmlMarkup::kPad), fixed};
    const size_t end = text.size();
    text.append(size_t(XmlMarkup::kPad), ' ');
    text += "</";
    ascii(node.text, false);
    text += ">\n";
    markup->end[i] = {quint32(end), quint32(text.size() - end - XmlMarkup::kPad)};
  }
  text.append(XmlMarkup::kSlack, ' ');
  return markup;
}

template <typename Sink>
class XmlWriter {
 public:
  explicit XmlWriter(Sink& sink) : m_sink(sink) {}

  // Writes the whole record.
  void Write(const EvtxRecord& record) {
    m_chunk = record.chunk;
    m_open.clear();
    // The texts of a record are gathered in these two and only dropped from them (the marks
    // move past them) until the next record: emptying a QString has a cost of its own.
    m_text.resize(0);
    m_held = 0;
    m_attribute.resize(0);
    for (const RecordItem& item : record.items) {
      Nodes(*item.tmpl, item.tmpl->first, record.values.data() + item.firstValue, item.valueCount,
            0);
    }
    FlushText(0);
  }

 private:
  struct Open {
    Utf16View name;
    const char* end = nullptr;  // the padded end tag of the template's markup, when it has one
    quint32 endLength = 0;
    bool tagOpen = true;  // the start tag still waits for its ">" or " />"
  };

  static const XmlMarkup& MarkupOf(const Template& tmpl) {
    if (!tmpl.markup) {
      tmpl.markup = MakeXmlMarkup(tmpl);
    }
    return *tmpl.markup;
  }

  // A padded piece of markup after 2 * depth spaces.
  void Padded(const char* piece, quint32 length, int depth) {
    if (2 * depth <= XmlMarkup::kPad) {
      m_sink.AppendPiece(piece + XmlMarkup::kPad - 2 * depth, size_t(2 * depth) + length);
      return;
    }
    Indent(depth);
    m_sink.AppendPiece(piece + XmlMarkup::kPad, length);
  }

  // The end tag of an element, indented to `depth`, or on the line of its text for depth -1.
  void EndTag(const Open& open, int depth) {
    if (open.end) {
      Padded(open.end, open.endLength, std::max(depth, 0));
      return;
    }
    if (depth >= 0) {
      Indent(depth);
    }
    m_sink.AppendAscii("</");
    Name(open.name);
    m_sink.AppendAscii(">\n");
  }

  // The view's text where it lies, when it lies at an even address (nearly always).
  static constexpr quint32 kShortName = 64;

  static bool Aligned(const Utf16View& view) { return (quintptr(view.data) & 1) == 0; }
  static QStringView InPlace(const Utf16View& view) {
    return QStringView(reinterpret_cast<const char16_t*>(view.data), qsizetype(view.length));
  }

  static void AppendView(QString* out, const Utf16View& view) {
    if (Aligned(view)) {
      out->append(InPlace(view));
      return;
    }
    const qsizetype at = out->size();
    out->resize(at + qsizetype(view.length));
    std::memcpy(out->data() + at, view.data, 2 * size_t(view.length));
  }

  void Indent(int depth) {
    // The longest piece of indentation, with as many spaces again after it for block copies.
    static constexpr char kPadded[] =
        "                                                                "
        "                                                                ";
    static constexpr std::string_view kSpaces(kPadded, XmlMarkup::kSlack);
    if (2 * size_t(depth) <= kSpaces.size()) {
      m_sink.AppendPiece(kPadded, 2 * size_t(depth));
      return;
    }
    for (size_t left = 2 * size_t(depth); left > 0;) {
      const size_t n = std::min(left, kSpaces.size());
      m_sink.AppendAscii(kSpaces.substr(0, n));
      left -= n;
    }
  }

  void Name(const Utf16View& name) {
    if (Aligned(name)) {
      m_sink.AppendUtf16(InPlace(name));
      return;
    }
    // Names at an odd address are as common as the others; nearly all are short and ASCII,
    // which go as bytes without a copy into a text.
    if (name.length <= kShortName) {
      char ascii[kShortName];
      quint32 i = 0;
      for (; i < name.length; ++i) {
        const char16_t c = name.at(i);
        if (c >= 0x80) {
          break;
        }
        ascii[i] = char(c);
      }
      if (i == name.length) {
        m_sink.AppendAscii(std::string_view(ascii, i));
        return;
      }
    }
    m_name.resize(0);
    AppendView(&m_name, name);
    m_sink.AppendUtf16(m_name);
  }

  bool HasText() const { return m_text.size() > m_held; }
  // The held-back text, dropped from what is held.
  QStringView TakeText() {
    const QStringView text = QStringView(m_text).sliced(m_held);
    m_held = m_text.size();
    return text;
  }

  // The held-back text of the open element (or of the document) as a line of its own.
  void FlushText(int depth) {
    if (!HasText()) {
      return;
    }
    Indent(depth);
    m_sink.AppendXmlEscaped(TakeText(), false);
    m_sink.AppendAscii("\n");
  }

  // Before a child element or processing instruction at `depth`: its parent's start tag ends
  // and the text before it gets its own line.
  void BeginChild(int depth) {
    if (!m_open.empty() && m_open.back().tagOpen) {
      m_sink.AppendAscii(">\n");
      m_open.back().tagOpen = false;
    }
    FlushText(depth);
  }

  void EndElement(int depth) {
    const Open open = m_open.back();
    m_open.pop_back();
    if (open.tagOpen) {
      if (!HasText()) {
        m_sink.AppendAscii(" />\n");
        return;
      }
      m_sink.AppendAscii(">");
      m_sink.AppendXmlEscaped(TakeText(), false);
      EndTag(open, -1);
      return;
    }
    FlushText(depth + 1);
    EndTag(open, depth);
  }

  void Nodes(const Template& tmpl, quint32 node, const ValueRef* values, quint32 count, int depth) {
    for (; node != kNoNode && node < tmpl.nodes.size(); node = tmpl.nodes[node].next) {
      const Node& n = tmpl.nodes[node];
      switch (n.kind) {
        case NodeKind::Element:
          Element(tmpl, n, values, count, depth);
          break;
        case NodeKind::Text:
        case NodeKind::CData:
          AppendView(&m_text, n.text);
          break;
        case NodeKind::CharRef:
          m_text.append(QChar(n.number));
          break;
        case NodeKind::EntityRef:
          AppendEntity(&m_text, n.text);
          break;
        case NodeKind::Substitution:
          if (const ValueRef* value = ValueAt(values, count, n.number)) {
            if (value->type == vt::kBinXml) {
              Nested(*value, depth, m_nesting + 1);
            } else {
              AppendValueText(&m_text, *value);
            }
          }
          break;
        case NodeKind::PI:
          BeginChild(depth);
          Indent(depth);
          m_sink.AppendAscii("<?");
          Name(n.text);
          if (!n.data.empty()) {
            m_sink.AppendAscii(" ");
            Name(n.data);
          }
          m_sink.AppendAscii("?>\n");
          break;
        case NodeKind::Attribute:
          break;
      }
    }
  }

  // The attributes of an element whose start piece does not hold them.
  void Attributes(const Template& tmpl, const Node& element, const ValueRef* values, quint32 count,
                  const XmlMarkup& markup) {
    for (quint32 a = element.firstAttribute; a != kNoNode && a < tmpl.nodes.size();
         a = tmpl.nodes[a].next) {
      const Node& attribute = tmpl.nodes[a];
      const XmlMarkup::Piece name = markup.start[a];
      if (name.attributes) {
        m_sink.AppendPiece(markup.text.data() + name.at, name.length);
        continue;
      }
      if (LeftOut(tmpl, attribute, values, count)) {
        continue;
      }
      if (name.length != 0) {
        m_sink.AppendPiece(markup.text.data() + name.at, name.length);
      } else {
        m_sink.AppendAscii(" ");
        Name(attribute.text);
        m_sink.AppendAscii("=\"");
      }
      const ValueRef* value = OnlyValue(tmpl, attribute, values, count);
      if (value && AsciiValue(*value, {}, "\"")) {
        continue;  // written with its closing quote
      }
      if (QStringView text; value && StringText(*value, &text)) {
        m_sink.AppendXmlEscaped(text, true);
      } else {
        const qsizetype from = m_attribute.size();
        InnerText(tmpl, attribute.firstChild, values, count, &m_attribute, m_nesting);
        m_sink.AppendXmlEscaped(QStringView(m_attribute).sliced(from), true);
      }
      m_sink.AppendAscii("\"");
    }
  }

  void StartTag(const Template& tmpl, const Node& element, const ValueRef* values, quint32 count,
                int depth) {
    BeginChild(depth);
    const XmlMarkup& markup = MarkupOf(tmpl);
    const size_t index = size_t(&element - tmpl.nodes.data());
    const XmlMarkup::Piece start = markup.start[index];
    if (start.length != 0) {
      Padded(markup.text.data() + start.at, start.length, depth);
    } else {
      Indent(depth);
      m_sink.AppendAscii("<");
      Name(element.text);
    }
    if (!start.attributes) {
      Attributes(tmpl, element, values, count, markup);
    }
    const XmlMarkup::Piece end = markup.end[index];
    m_open.push_back(
        {element.text, end.length != 0 ? markup.text.data() + end.at : nullptr, end.length, true});
  }

  // The plan of an element that holds only elements at this depth, made on first use; null
  // for any other element, or at another depth than the first.
  static const XmlElementPlan* PlanOf(const Template& tmpl, const Node& element, int depth) {
    const XmlMarkup& markup = MarkupOf(tmpl);
    const quint32 index = quint32(&element - tmpl.nodes.data());
    if (markup.plans.empty()) {
      markup.plans.resize(tmpl.nodes.size());
    }
    std::unique_ptr<const XmlElementPlan>& plan = markup.plans[index];
    if (!plan) {
      auto made = std::make_unique<XmlElementPlan>();
      if (xmlplan::Container(tmpl, markup, index, depth)) {
        made->depth = depth;
        xmlplan::AddContainer(tmpl, markup, index, depth, made.get());
        made->text.append(XmlMarkup::kSlack, ' ');
      }
      plan = std::move(made);
    }
    return plan->depth == depth ? plan.get() : nullptr;
  }

  void Run(const XmlElementPlan& plan, const Template& tmpl, const ValueRef* values,
           quint32 count) {
    for (const XmlElementPlan::Op& op : plan.ops) {
      switch (op.step) {
        case XmlElementPlan::Step::Text:
          m_sink.AppendPiece(plan.text.data() + op.at, op.length);
          break;
        case XmlElementPlan::Step::Element:
          Element(tmpl, tmpl.nodes[op.node], values, count, op.depth);
          break;
        case XmlElementPlan::Step::Leaf:
          Leaf(plan, op, tmpl, values, count);
          break;
      }
    }
  }

  // An element that is empty or holds one value, its parent's start tag closed.
  void Leaf(const XmlElementPlan& plan, const XmlElementPlan::Op& op, const Template& tmpl,
            const ValueRef* values, quint32 count) {
    const ValueRef* value =
        op.value == XmlElementPlan::kNoValue ? nullptr : ValueAt(values, count, op.value);
    if (value && (value->type & vt::kArray)) {
      Element(tmpl, tmpl.nodes[op.node], values, count, op.depth);  // one element per item
      return;
    }
    m_sink.AppendPiece(plan.text.data() + op.at, op.length);
    const XmlMarkup& markup = *tmpl.markup;
    if (op.attributes) {
      Attributes(tmpl, tmpl.nodes[op.node], values, count, markup);
    }
    QStringView text;
    if (value && value->type != vt::kNull) {
      if (AsciiValue(*value, ">", {})) {
        m_sink.AppendPiece(markup.text.data() + op.endAt, op.endLength);
        return;
      }
      if (!StringText(*value, &text)) {
        // A nested fragment or a value whose text is built.
        const Node& element = tmpl.nodes[op.node];
        m_open.push_back(
            {element.text, markup.text.data() + op.endAt - XmlMarkup::kPad, op.endLength, true});
        Nodes(tmpl, element.firstChild, values, count, op.depth + 1);
        EndElement(op.depth);
        return;
      }
    }
    if (text.isEmpty()) {
      m_sink.AppendAscii(" />\n");
      return;
    }
    m_sink.AppendAscii(">");
    m_sink.AppendXmlEscaped(text, false);
    m_sink.AppendPiece(markup.text.data() + op.endAt, op.endLength);
  }

  void Element(const Template& tmpl, const Node& element, const ValueRef* values, quint32 count,
               int depth) {
    if (const XmlElementPlan* plan = PlanOf(tmpl, element, depth)) {
      BeginChild(depth);
      Run(*plan, tmpl, values, count);
      return;
    }
    if (const ValueRef* array = ArrayContent(tmpl, element, values, count)) {
      const QStringList items = ValueItems(*array);
      if (items.isEmpty()) {
        StartTag(tmpl, element, values, count, depth);
        EndElement(depth);
      }
      for (const QString& item : items) {
        StartTag(tmpl, element, values, count, depth);
        m_text += item;
        EndElement(depth);
      }
      return;
    }
    StartTag(tmpl, element, values, count, depth);
    if (!OnlyValueContent(tmpl, element, values, count)) {
      Nodes(tmpl, element.firstChild, values, count, depth + 1);
      EndElement(depth);
    }
  }

  static bool OnlySubstitution(const Template& tmpl, const Node& node) {
    return node.firstChild != kNoNode &&
           tmpl.nodes[node.firstChild].kind == NodeKind::Substitution &&
           tmpl.nodes[node.firstChild].next == kNoNode;
  }

  // The value of a node whose only part is a substitution, when it is there and not null.
  static const ValueRef* OnlyValue(const Template& tmpl, const Node& node, const ValueRef* values,
                                   quint32 count) {
    if (!OnlySubstitution(tmpl, node)) {
      return nullptr;
    }
    const ValueRef* value = ValueAt(values, count, tmpl.nodes[node.firstChild].number);
    return value && value->type != vt::kNull ? value : nullptr;
  }

  // Writes the value's text between `before` and `after` when it is ASCII that no escape
  // touches (numbers, GUIDs, times, SIDs); false, with nothing written, for any other value.
  bool AsciiValue(const ValueRef& value, std::string_view before, std::string_view after) {
    if (value.type == vt::kString) {
      return false;
    }
    bool wrote = false;
    m_sink.AppendWritten(before.size() + size_t(kMaxAsciiText) + after.size(), [&](char* out) {
      const int length = AsciiValueText(value, out + before.size());
      if (length <= 0) {
        return out;
      }
      if (!before.empty()) {
        std::memcpy(out, before.data(), before.size());
      }
      out += before.size() + length;
      if (!after.empty()) {
        std::memcpy(out, after.data(), after.size());
      }
      wrote = true;
      return out + after.size();
    });
    return wrote;
  }

  // The text of a string value without building it, read where it lies in the chunk (copied
  // as it is into m_units when it lies at an odd address, as every other value does); it stays
  // valid until the next call. False for any other value.
  bool StringText(const ValueRef& value, QStringView* text) {
    if (value.type == vt::kString) {
      quint32 units = value.size / 2;
      while (units > 0 && ReadLe<char16_t>(value.data + 2 * (units - 1)) == 0) {
        --units;  // values often carry their terminating NUL
      }
      const char16_t* at = reinterpret_cast<const char16_t*>(value.data);
      if ((quintptr(value.data) & 1) && units > 0) {
        if (units > m_unitsRoom) {
          m_units = std::make_unique_for_overwrite<char16_t[]>(units);
          m_unitsRoom = units;
        }
        std::memcpy(m_units.get(), value.data, 2 * size_t(units));
        at = m_units.get();
      }
      *text = QStringView(at, qsizetype(units));
      return true;
    }
    return false;
  }

  // After the start tag of an element whose content is one value (or one null or missing
  // value) that needs no nested walk: the content and the end, in the form the held-back text
  // would have chosen, without holding the text. False, with nothing written, for any other
  // content.
  bool OnlyValueContent(const Template& tmpl, const Node& element, const ValueRef* values,
                        quint32 count) {
    if (!OnlySubstitution(tmpl, element)) {
      return false;
    }
    const ValueRef* value = OnlyValue(tmpl, element, values, count);
    if (value && AsciiValue(*value, ">", {})) {
      const Open open = m_open.back();
      m_open.pop_back();
      EndTag(open, -1);
      return true;
    }
    QStringView text;
    if (value && !StringText(*value, &text)) {
      return false;  // a nested fragment, an array or a value whose text is built
    }
    const Open open = m_open.back();
    m_open.pop_back();
    if (text.isEmpty()) {
      m_sink.AppendAscii(" />\n");
      return true;
    }
    m_sink.AppendAscii(">");
    m_sink.AppendXmlEscaped(text, false);
    EndTag(open, -1);
    return true;
  }

  // The values of the nested instances being walked, one vector per nesting level, kept from
  // record to record. They stay where they are while a deeper level is walked: the walk of an
  // outer level goes on with its vector afterwards. A level deeper than any walk is allowed to
  // go shares the last vector, which WalkValue refuses before touching.
  std::vector<ValueRef>& NestedValues(int nesting) {
    return m_nestedValues[std::min(size_t(nesting), m_nestedValues.size() - 1)];
  }

  // A value of type Binary XML: its fragments in place of the substitution.
  void Nested(const ValueRef& value, int depth, int nesting) {
    const int outer = m_nesting;
    m_nesting = nesting;
    WalkValue(
        *m_chunk, value, nesting, NestedValues(nesting),
        [&](const Template& tmpl, const ValueRef* values, quint32 count) {
          Nodes(tmpl, tmpl.first, values, count, depth);
        },
        [&](const Template& own) { Nodes(own, own.first, nullptr, 0, depth); });
    m_nesting = outer;
  }

  // The text of an attribute's value parts: every text below them, elements' texts included.
  void InnerText(const Template& tmpl, quint32 node, const ValueRef* values, quint32 count,
                 QString* out, int nesting) {
    for (; node != kNoNode && node < tmpl.nodes.size(); node = tmpl.nodes[node].next) {
      const Node& n = tmpl.nodes[node];
      switch (n.kind) {
        case NodeKind::Element:
          if (const ValueRef* array = ArrayContent(tmpl, n, values, count)) {
            for (const QString& item : ValueItems(*array)) {
              *out += item;
            }
          } else {
            InnerText(tmpl, n.firstChild, values, count, out, nesting);
          }
          break;
        case NodeKind::Text:
        case NodeKind::CData:
          AppendView(out, n.text);
          break;
        case NodeKind::CharRef:
          out->append(QChar(n.number));
          break;
        case NodeKind::EntityRef:
          AppendEntity(out, n.text);
          break;
        case NodeKind::Substitution:
          if (const ValueRef* value = ValueAt(values, count, n.number)) {
            if (value->type == vt::kBinXml) {
              NestedText(*value, out, nesting + 1);
            } else {
              AppendValueText(out, *value);
            }
          }
          break;
        case NodeKind::PI:
        case NodeKind::Attribute:
          break;
      }
    }
  }

  void NestedText(const ValueRef& value, QString* out, int nesting) {
    WalkValue(
        *m_chunk, value, nesting, NestedValues(nesting),
        [&](const Template& tmpl, const ValueRef* values, quint32 count) {
          InnerText(tmpl, tmpl.first, values, count, out, nesting);
        },
        [&](const Template& own) { InnerText(own, own.first, nullptr, 0, out, nesting); });
  }

  Sink& m_sink;
  Chunk* m_chunk = nullptr;
  std::vector<Open> m_open;
  QString m_text;  // from m_held: text of the open element not written yet
  qsizetype m_held = 0;
  QString m_name;       // a name copied out of the chunk, which may lie at an odd address
  QString m_attribute;  // the record's attribute values, each written as it ends
  int m_nesting = 0;
  std::unique_ptr<char16_t[]> m_units;  // a text of one value that lies at an odd address
  quint32 m_unitsRoom = 0;
  std::array<std::vector<ValueRef>, kMaxNestedFragments + 2> m_nestedValues;
};

}  // namespace corvane::evtx
