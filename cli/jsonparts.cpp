// The JSON texts of values, of the parts an EVTX record gives, and of an event's EventData,
// shared by the writers of JSON (JSON lines, ECS, Timesketch).
#include "cli/jsonparts.h"

namespace corvane::cli {

void AppendJsonValue(Utf8Buffer* out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out->AppendAscii("null");
      return;
    case Value::Kind::Integer:
      out->AppendInteger(value.integer());
      return;
    case Value::Kind::Text:
      out->AppendJsonString(value.text());
      return;
    case Value::Kind::Bytes:
      out->AppendChar('"');
      out->AppendHex(value.bytes());
      out->AppendChar('"');
      return;
    case Value::Kind::TextArray: {
      out->AppendChar('[');
      bool first = true;
      for (const QString& item : value.textArray()) {
        if (!first) {
          out->AppendChar(',');
        }
        first = false;
        out->AppendJsonString(item);
      }
      out->AppendChar(']');
      return;
    }
  }
}

void AppendJsonParts(Utf8Buffer* out, std::span<const evtx::TextPart> parts,
                     RepeatedTexts* repeated, bool note) {
  out->AppendChar('"');
  for (const evtx::TextPart& part : parts) {
    switch (part.kind) {
      case PartKind::Ascii:
        AppendAsciiPart(out, part);
        break;
      case PartKind::LineEnd:
        out->AppendAscii("\\r\\n");
        break;
      case PartKind::Utf16:
        repeated->Write(out, part, note, [&](QStringView text) { out->AppendJsonEscaped(text); });
        break;
    }
  }
  out->AppendChar('"');
}

// InsertionStrings note their texts for the message.
void AppendJsonDirect(Utf8Buffer* out, const evtx::DirectProperty& value, RepeatedTexts* repeated) {
  using Kind = evtx::DirectProperty::Kind;
  switch (value.kind) {
    case Kind::Other:
    case Kind::Null:
      out->AppendAscii("null");
      return;
    case Kind::Integer:
      out->AppendInteger(value.integer);
      return;
    case Kind::Text:
      AppendJsonParts(out, value.parts, repeated, false);
      return;
    case Kind::Bytes:
      out->AppendChar('"');
      out->AppendHex(value.bytes.data(), value.bytes.size());
      out->AppendChar('"');
      return;
    case Kind::Items: {
      out->AppendChar('[');
      quint32 from = 0;
      for (size_t i = 0; i < value.itemEnds.size(); ++i) {
        if (i > 0) {
          out->AppendChar(',');
        }
        AppendJsonParts(out, value.parts.subspan(from, value.itemEnds[i] - from), repeated, true);
        from = value.itemEnds[i];
      }
      out->AppendChar(']');
      return;
    }
  }
}

// The EventData object of an EVTX event straight from its record, each value copying the bytes
// its InsertionStrings item became (written just before). False, with nothing written, where the
// record does not give its items so, or a name repeats away from its neighbours: the object is
// then made from the event's items as for any other event, to the same bytes.
bool AppendDirectEventData(Utf8Buffer* out, const evtx::EvtxEvent& event, RepeatedTexts* repeated,
                           bool numberUnnamed, bool note) {
  const evtx::DirectProperty items = event.Direct(Property::InsertionStrings);
  if (items.kind == evtx::DirectProperty::Kind::Null) {
    out->AppendAscii("{}");
    return true;
  }
  const std::span<const evtx::TextPart> names = event.DirectItemNames();
  if (items.kind != evtx::DirectProperty::Kind::Items || names.size() != items.itemEnds.size()) {
    return false;
  }
  if (!event.DirectItemNamesGrouped()) {
    return false;
  }
  if (!note) {
    repeated->Rewind();
  }
  out->AppendChar('{');
  bool first = true;
  int unnamed = 0;
  quint32 from = 0;
  for (size_t i = 0; i < names.size();) {
    size_t end = i + 1;
    while (end < names.size() && SameName(names[end], names[i])) {
      ++end;
    }
    const quint32 partsEnd = items.itemEnds[end - 1];
    if (names[i].length == 0 && numberUnnamed) {
      // Each unnamed item is a parameter of its own, even beside another.
      end = i + 1;
      if (!first) {
        out->AppendChar(',');
      }
      first = false;
      out->AppendAscii("\"param");
      out->AppendInteger(qint64(++unnamed));
      out->AppendAscii("\":");
      AppendJsonParts(out, items.parts.subspan(from, items.itemEnds[i] - from), repeated, note);
      from = items.itemEnds[i];
      i = end;
      continue;
    }
    if (names[i].length == 0) {
      for (; from < partsEnd; ++from) {
        repeated->Pass(items.parts[from]);
      }
      i = end;
      continue;
    }
    if (!first) {
      out->AppendChar(',');
    }
    first = false;
    if (names[i].kind == PartKind::Ascii) {
      out->AppendChar('"');
      out->AppendAscii(names[i].Ascii().substr(0, names[i].length - 2));  // without its ": "
      out->AppendAscii("\":");
    } else {
      out->AppendJsonString(names[i].Utf16());
      out->AppendChar(':');
    }
    if (end - i > 1) {
      out->AppendChar('[');
    }
    for (size_t k = i; k < end; ++k) {
      if (k > i) {
        out->AppendChar(',');
      }
      AppendJsonParts(out, items.parts.subspan(from, items.itemEnds[k] - from), repeated, note);
      from = items.itemEnds[k];
    }
    if (end - i > 1) {
      out->AppendChar(']');
    }
    i = end;
  }
  out->AppendChar('}');
  return true;
}

}  // namespace corvane::cli
