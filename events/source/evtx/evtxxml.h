// The event XML of a record: Binary XML resolved into a small tree (templates filled in,
// nested Binary XML values expanded), and that tree written as the document Windows shows.
#pragma once

#include "events/source/evtx/evtxfile.h"

#include <QString>

#include <utility>
#include <vector>

namespace corvane::evtx {

struct XmlNode {
  enum class Kind : quint8 { Element, Text, PI };
  Kind kind = Kind::Element;
  QString name;  // element name, processing-instruction target
  QString text;  // text, processing-instruction data
  std::vector<std::pair<QString, QString>> attributes;
  std::vector<XmlNode> children;

  // The text of the node and of everything below it.
  QString InnerText() const;
  const XmlNode* Child(QStringView name) const;
  QString Attribute(QStringView name) const;
};

// Resolves nodes of a compiled template with the values of one instance. Nested Binary XML
// values are parsed from the chunk as they are met, to a bounded depth.
class XmlResolver {
 public:
  explicit XmlResolver(Chunk& chunk) : m_chunk(chunk) {}

  // Appends the node `node` (with its following siblings when `siblings`) to parent's children.
  void Resolve(const Template& tmpl, quint32 node, const ValueRef* values, quint32 count,
               XmlNode* parent, bool siblings = true, int nesting = 0);
  // The text of an attribute node's value parts.
  QString AttributeText(const Template& tmpl, quint32 attribute, const ValueRef* values,
                        quint32 count, int nesting = 0);
  // Resolves a Binary XML value into parent's children.
  void ResolveValue(const ValueRef& value, XmlNode* parent, int nesting);

  bool damaged() const { return m_damaged; }

 private:
  void ResolveElement(const Template& tmpl, const Node& element, const ValueRef* values,
                      quint32 count, XmlNode* parent, int nesting);

  Chunk& m_chunk;
  bool m_damaged = false;
};

// The whole record as a tree: one root per top-level item (normally the Event element).
XmlNode ResolveRecord(const EvtxRecord& record);

// The event XML, indented by two spaces, as Windows' XML view shows it. The record's is written
// from its templates without a tree (evtxxmlwriter.h), the same text as the tree's.
QString RenderXml(const EvtxRecord& record);
QString RenderXml(const XmlNode& root);

}  // namespace corvane::evtx
