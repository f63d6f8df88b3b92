// The JSON texts of values, of the parts an EVTX record gives, and of an event's EventData,
// shared by the writers of JSON (JSON lines, ECS, Timesketch).
#include "cli/jsonparts.h"

#include <cstring>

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

namespace {

bool SameName(const evtx::TextPart& a, const evtx::TextPart& b) {
  if (a.kind != b.kind || a.length != b.length) {
    return false;
  }
  return a.kind == PartKind::Ascii ? a.Ascii() == b.Ascii() : a.Utf16() == b.Utf16();
}

}  // namespace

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
  for (size_t i = 1; i < names.size(); ++i) {
    for (size_t j = 0; j + 1 < i; ++j) {
      if (names[i].length > 0 && SameName(names[i], names[j]) &&
          !SameName(names[i], names[i - 1])) {
        return false;
      }
    }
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

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back.
qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d) {
  y -= m <= 2;
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + qint64(doe) - 719468;
}

void CivilFromDays(qint64 z, qint64* y, unsigned* m, unsigned* d) {
  z += 719468;
  const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = qint64(yoe) + era * 400 + (*m <= 2);
}

template <typename Char>
bool ReadCim(const Char* c, size_t size, qint64* micro, char* iso) {
  // yyyymmddHHMMSS.ffffff, a sign and the offset in minutes.
  if (size != 25 || c[14] != '.' || (c[21] != '+' && c[21] != '-')) {
    return false;
  }
  auto number = [&](size_t at, size_t length, unsigned* out) {
    unsigned value = 0;
    for (size_t i = at; i < at + length; ++i) {
      if (c[i] < '0' || c[i] > '9') {
        return false;
      }
      value = value * 10 + unsigned(c[i] - '0');
    }
    *out = value;
    return true;
  };
  unsigned year, month, day, hour, minute, second, fraction, offset;
  if (!number(0, 4, &year) || !number(4, 2, &month) || !number(6, 2, &day) ||
      !number(8, 2, &hour) || !number(10, 2, &minute) || !number(12, 2, &second) ||
      !number(15, 6, &fraction) || !number(22, 3, &offset) || month < 1 || month > 12 || day < 1 ||
      day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  // The offset is local time's from UTC: UTC is the time less it.
  const qint64 minutes = c[21] == '+' ? qint64(offset) : -qint64(offset);
  const qint64 seconds =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - minutes * 60;
  *micro = seconds * 1000000 + fraction;
  if (iso) {
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const qint64 inDay = seconds - days * 86400;
    qint64 y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    if (y < 0 || y > 9999) {
      return false;
    }
    auto put = [&](char* at, unsigned value, int digits) {
      for (int i = digits - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
      }
    };
    put(iso, unsigned(y), 4);
    iso[4] = '-';
    put(iso + 5, m, 2);
    iso[7] = '-';
    put(iso + 8, d, 2);
    iso[10] = 'T';
    put(iso + 11, unsigned(inDay / 3600), 2);
    iso[13] = ':';
    put(iso + 14, unsigned(inDay / 60 % 60), 2);
    iso[16] = ':';
    put(iso + 17, unsigned(inDay % 60), 2);
    iso[19] = '.';
    put(iso + 20, fraction, 6);
    iso[26] = 'Z';
    iso[27] = 0;
  }
  return true;
}

}  // namespace

bool ReadCimTime(std::string_view cim, qint64* micro, char* iso) {
  return ReadCim(cim.data(), cim.size(), micro, iso);
}

bool ReadCimTime(QStringView cim, qint64* micro, char* iso) {
  return ReadCim(cim.utf16(), size_t(cim.size()), micro, iso);
}

std::string_view CimTimeText(const evtx::EvtxEvent* event, const EventObject& object,
                             Property property, Value* scratch, char (&room)[32]) {
  if (event) {
    const evtx::DirectProperty direct = event->Direct(property);
    if (direct.kind == evtx::DirectProperty::Kind::Null) {
      return {};
    }
    if (direct.kind == evtx::DirectProperty::Kind::Text) {
      size_t size = 0;
      bool ascii = true;
      for (const evtx::TextPart& part : direct.parts) {
        if (part.kind != PartKind::Ascii || size + part.length > sizeof room) {
          ascii = false;
          break;
        }
        std::memcpy(room + size, part.data, part.length);
        size += part.length;
      }
      if (ascii) {
        return {room, size};
      }
    }
  }
  const Value& value = ReadProperty(object, property, *scratch);
  if (value.kind() != Value::Kind::Text || value.text().size() > qsizetype(sizeof room)) {
    return {};
  }
  const QStringView text = value.text();
  for (qsizetype i = 0; i < text.size(); ++i) {
    room[i] = text[i].unicode() < 0x80 ? char(text[i].unicode()) : '?';
  }
  return {room, size_t(text.size())};
}

}  // namespace corvane::cli
