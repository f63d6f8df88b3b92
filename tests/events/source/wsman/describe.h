// An event source object as one line of text, for tests that compare objects.
#pragma once

#include "events/source/eventsource.h"

#include <QStringList>

#include <algorithm>
#include <ostream>
#include <vector>

// Texts in failure messages as text, not as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace corvane::testing {

// "Class Name=value ..." in the class's order; Null left out, texts quoted, bytes in hex,
// arrays in brackets. An empty array reads as Null: WS-Management cannot tell them apart.
// `only`, when given, names the properties to describe (a query's select list).
inline QString DescribeObject(const EventObject& object,
                              const std::vector<Property>* only = nullptr) {
  QStringList parts;
  for (int i = 0; i < kPropertyCount; ++i) {
    const Property property = static_cast<Property>(i);
    if (only && std::find(only->begin(), only->end(), property) == only->end()) {
      continue;
    }
    const Value value = object.Get(property);
    QString text;
    switch (value.kind()) {
      case Value::Kind::Null:
        continue;
      case Value::Kind::Integer:
        text = QString::number(value.integer());
        break;
      case Value::Kind::Text:
        text = u'\'' + value.text() + u'\'';
        break;
      case Value::Kind::Bytes:
        if (value.bytes().isEmpty()) {
          continue;
        }
        text = QStringLiteral("0x") + QString::fromLatin1(value.bytes().toHex());
        break;
      case Value::Kind::TextArray:
        if (value.textArray().isEmpty()) {
          continue;
        }
        text = u'[' + value.textArray().join(u'|') + u']';
        break;
    }
    parts.append(PropertyName(property) + u'=' + text);
  }
  return ClassName(object.eventClass()) + u' ' + parts.join(u' ');
}

}  // namespace corvane::testing
