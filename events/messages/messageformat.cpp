// The message composer: the template's escapes and !printf! formats, and the "%%N"
// parameter references of insertion strings.
#include "messageformat.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace corvane::messages {

namespace {

// Parse turns a message text into pieces, each a literal run or a numbered insertion with its
// printf-like directive, all stored as ranges of one string. Format then walks those pieces and
// takes each value from the event's insertion strings. The value first goes through
// ResolveParameters, which swaps "%%N" references for looked-up texts, and then through
// FormatValue, which applies width, precision and conversion. ResolveParameters in turn parses and
// formats the text it looked up, but with no insertions and no lookup, so the recursion ends after
// one level.
bool IsDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

// Reads digits at `*at` into `*value` (saturating at `limit`); false when there are none.
bool ReadNumber(QStringView text, qsizetype* at, int limit, int* value) {
  // Digits past the limit are still consumed, so a width of 99999 yields 4096 and leaves the
  // position behind the last digit. With no digits `*value` becomes 0, which is why a caller
  // wanting "none" must set it back itself.
  const qsizetype start = *at;
  qint64 number = 0;
  while (*at < text.size() && IsDigit(text[*at])) {
    number = std::min<qint64>(number * 10 + (text[*at].unicode() - u'0'), limit);
    ++*at;
  }
  *value = int(number);
  return *at > start;
}

// A number as an insertion string holds it: decimal with an optional sign, or hexadecimal
// after 0x.
bool ParseInteger(const QString& value, qint64* out) {
  const QString text = value.trimmed();
  bool ok = false;
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    *out = qint64(text.mid(2).toULongLong(&ok, 16));
    return ok;
  }
  *out = text.toLongLong(&ok, 10);
  // Values above the signed range get a second try as unsigned and keep their bit pattern:
  // 18446744073709551615 comes out as -1, which the unsigned conversions turn back.
  if (!ok) {
    *out = qint64(text.toULongLong(&ok, 10));
  }
  return ok;
}

}  // namespace

MessageTemplate MessageTemplate::Parse(QStringView text) {
  MessageTemplate parsed;
  parsed.m_literals.reserve(text.size());
  // Appends to the last piece when that is already a literal run, so "a%tb" makes one piece and
  // not three. This works because an insertion's own text enters m_literals only together with its
  // piece, which keeps a run contiguous.
  auto literal = [&](QStringView run) {
    if (run.isEmpty()) {
      return;
    }
    if (parsed.m_pieces.empty() || parsed.m_pieces.back().insertion != 0) {
      parsed.m_pieces.push_back(Piece{0, parsed.m_literals.size(), 0, {}});
    }
    parsed.m_literals += run;
    parsed.m_pieces.back().length += run.size();
  };
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype percent = text.indexOf(u'%', i);
    if (percent < 0) {
      literal(text.sliced(i));
      break;
    }
    literal(text.sliced(i, percent - i));
    if (percent + 1 == text.size()) {
      literal(u"%");
      break;
    }
    const QChar next = text[percent + 1];
    i = percent + 2;
    // Tested before the digits below, so an insertion number always starts with 1 to 9 and
    // insertion 0 stays free to mark a literal run.
    if (next == u'0') {
      break;
    }
    if (!IsDigit(next)) {
      switch (next.unicode()) {
        case u'n':
          literal(u"\r\n");
          break;
        case u't':
          literal(u"\t");
          break;
        case u'r':
          literal(u"\r");
          break;
        case u'b':
          literal(u" ");
          break;
        default:
          literal(text.sliced(percent + 1, 1));  // %% %. %! "% " and the rest
      }
      continue;
    }
    Piece piece;
    qsizetype at = percent + 1;
    // One or two digits: "%100" is insertion 10 followed by "0".
    piece.insertion = next.unicode() - u'0';
    if (at + 1 < text.size() && IsDigit(text[at + 1])) {
      piece.insertion = piece.insertion * 10 + (text[at + 1].unicode() - u'0');
      ++at;
    }
    ++at;
    if (at < text.size() && text[at] == u'!') {
      // A missing closing sign gives -1 and "!!" gives an empty format; both fail the test below.
      // The insertion then keeps the default string directive and the text from the first "!" on
      // is read as literal.
      const qsizetype close = text.indexOf(u'!', at + 1);
      Directive directive;
      qsizetype s = at + 1;
      bool valid = close > s;
      if (valid) {
        // Zeros are flags here, so "08" becomes the flag 0 and the width 8.
        while (s < close && QStringView(u"-+ #0").contains(text[s])) {
          directive.flags += text[s++];
        }
        if (s < close && text[s] == u'*') {
          directive.width = kFromArgument;
          ++s;
        } else if (!ReadNumber(text.first(close), &s, kMaxWidth, &directive.width)) {
          directive.width = -1;
        }
        if (s < close && text[s] == u'.') {
          ++s;
          if (s < close && text[s] == u'*') {
            directive.precision = kFromArgument;
            ++s;
          } else if (!ReadNumber(text.first(close), &s, kMaxWidth, &directive.precision)) {
            // A dot without digits means precision 0, as in printf, whereas an absent width goes
            // back to -1, none.
            directive.precision = 0;
          }
        }
        const QStringView rest = text.sliced(s, close - s);
        static const QStringView kPrefixes[] = {u"I64", u"I32", u"ll", u"hh", u"I", u"h",
                                                u"l",   u"w",   u"L",  u"z",  u"j", u"t"};
        QStringView conversion = rest;
        for (QStringView prefix : kPrefixes) {
          // A prefix counts only when exactly one character follows it: "I64d" gives I64 and d.
          // "ld" stays 32 bits wide, like Windows' long.
          if (rest.startsWith(prefix) && rest.size() == prefix.size() + 1) {
            directive.wide64 = prefix == u"I64" || prefix == u"ll" || prefix == u"j";
            conversion = rest.sliced(prefix.size());
            break;
          }
        }
        valid = conversion.size() == 1 &&
                QStringView(u"sScCdiuxXoeEfgGaAp").contains(conversion.front());
        if (valid) {
          directive.conversion = conversion.front().unicode();
        }
      }
      // The directive is taken over only when the whole format was understood; a half-read one is
      // dropped and `at` stays at the "!".
      if (valid) {
        piece.directive = directive;
        at = close + 1;
      }
    }
    // The insertion is stored as written, format included, because Format puts exactly this text
    // out when the event has too few strings.
    piece.start = parsed.m_literals.size();
    piece.length = at - percent;
    parsed.m_literals += text.sliced(percent, at - percent);
    parsed.m_highestInsertion = std::max(parsed.m_highestInsertion, piece.insertion);
    parsed.m_pieces.push_back(piece);
    i = at;
  }
  parsed.m_plain = true;
  for (const Piece& piece : parsed.m_pieces) {
    const Directive& d = piece.directive;
    if (piece.insertion != 0 && (!d.flags.isEmpty() || d.width != -1 || d.precision != -1 ||
                                 !QStringView(u"sSdiu").contains(QChar(d.conversion)))) {
      parsed.m_plain = false;
    }
  }
  // Built only after the last append to m_literals: the pieces are views into that string, and
  // growing it could move its buffer.
  if (parsed.m_plain) {
    for (const Piece& piece : parsed.m_pieces) {
      const char16_t conversion = piece.directive.conversion;
      parsed.m_plainPieces.push_back(PlainPiece{
          QStringView(parsed.m_literals).sliced(piece.start, piece.length), piece.insertion,
          piece.insertion != 0 && conversion != u's' && conversion != u'S'});
    }
  }
  return parsed;
}

QString MessageTemplate::Format(const QStringList& insertions,
                                const ParameterLookup& parameters) const {
  QString out;
  out.reserve(m_literals.size() + 16 * insertions.size());
  for (const Piece& piece : m_pieces) {
    const QStringView written = QStringView(m_literals).sliced(piece.start, piece.length);
    if (piece.insertion == 0) {
      out += written;
      continue;
    }
    // Each `*` uses up one insertion and moves the value on by one: "%1!*d!" takes its width from
    // insertion 1 and its value from insertion 2.
    qsizetype argument = piece.insertion;  // 1-based
    int width = piece.directive.width;
    int precision = piece.directive.precision;
    bool missing = false;
    auto fromArgument = [&](int* value) {
      qint64 number = 0;
      if (argument > insertions.size()) {
        missing = true;
        return;
      }
      *value = ParseInteger(insertions[argument - 1], &number)
                   ? int(std::clamp<qint64>(number, -kMaxWidth, kMaxWidth))
                   : -1;
      ++argument;
    };
    // Compared once, against the directive's own marker. A width of -2 read from an insertion is
    // therefore an ordinary left-justified width of 2, not another request for an argument.
    if (width == kFromArgument) {
      fromArgument(&width);
    }
    if (precision == kFromArgument) {
      fromArgument(&precision);
    }
    if (missing || argument > insertions.size()) {
      out += written;
      continue;
    }
    out += FormatValue(piece.directive, ResolveParameters(insertions[argument - 1], parameters),
                       width, precision);
  }
  return out;
}

QString MessageTemplate::FormatValue(const Directive& directive, const QString& value, int width,
                                     int precision) {
  QString flags = directive.flags;
  if (width < -1) {  // a negative width from an insertion: left-justified
    flags += u'-';
    width = std::min(-width, kMaxWidth);
  }
  if (precision < 0) {
    precision = -1;
  }
  const bool left = flags.contains(u'-');
  // Strings and characters are padded with spaces whatever the flags say; only the numeric
  // conversions hand the 0 flag on to snprintf.
  auto pad = [&](QString text) {
    if (width > text.size()) {
      const QString fill(width - text.size(), u' ');
      text = left ? text + fill : fill + text;
    }
    return text;
  };
  switch (directive.conversion) {
    case u's':
    case u'S':
      return pad(precision >= 0 ? value.left(precision) : value);
    case u'c':
    case u'C':
      return pad(value.left(1));
    default:
      break;
  }
  // Only characters from "-+ #0" can be among the flags, so nothing from the message but checked
  // flags, numbers and a known conversion letter reaches the format string.
  std::string format = "%" + flags.toStdString();
  if (width >= 0) format += std::to_string(width);
  if (precision >= 0) format += "." + std::to_string(precision);
  // Room for the longest result: width and precision stop at 4096, and the largest double printed
  // with %f adds 309 digits before the point.
  char buffer[2 * kMaxWidth + 64];
  int written = 0;
  const char16_t conversion = directive.conversion;
  if (QStringView(u"eEfgGaA").contains(QChar(conversion))) {
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok) {
      return value;
    }
    format += char(conversion);
    written = std::snprintf(buffer, sizeof buffer, format.c_str(), number);
  } else {
    qint64 number = 0;
    if (!ParseInteger(value, &number)) {
      return value;
    }
    // Takes all 64 bits and ignores flags, width and precision: 4096 gives 0000000000001000.
    if (conversion == u'p') {
      written =
          std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(number));
    } else if (conversion == u'd' || conversion == u'i') {
      format += "lld";
      // Without a 64-bit prefix the low 32 bits are read as signed, so 4294967295 prints as -1;
      // with I64 it prints unchanged.
      const long long signedValue = directive.wide64 ? number : qint32(quint32(quint64(number)));
      written = std::snprintf(buffer, sizeof buffer, format.c_str(), signedValue);
    } else {
      format += "ll";
      format += char(conversion);
      // Negative input wraps to the width asked for: -1 under %u gives 4294967295, and under %I64u
      // 18446744073709551615.
      const unsigned long long unsignedValue =
          directive.wide64 ? quint64(number) : quint64(quint32(quint64(number)));
      written = std::snprintf(buffer, sizeof buffer, format.c_str(), unsignedValue);
    }
  }
  if (written < 0) {
    return value;
  }
  return QString::fromLatin1(buffer, std::min<int>(written, int(sizeof buffer) - 1));
}

QString ResolveParameters(const QString& insertion, const ParameterLookup& parameters) {
  if (!parameters || !insertion.contains(QLatin1String("%%"))) {
    return insertion;
  }
  QString out;
  qsizetype i = 0;
  while (i < insertion.size()) {
    const qsizetype at = insertion.indexOf(QLatin1String("%%"), i);
    if (at < 0) {
      out += QStringView(insertion).sliced(i);
      break;
    }
    out += QStringView(insertion).sliced(i, at - i);
    qsizetype end = at + 2;
    quint64 id = 0;
    // Ten digits are enough for the largest id, 4294967295; an eleventh is ordinary text after the
    // reference. Ten digits can still exceed 32 bits, hence the range test before the lookup.
    while (end < insertion.size() && IsDigit(insertion[end]) && end - at - 2 < 10) {
      id = id * 10 + (insertion[end].unicode() - u'0');
      ++end;
    }
    std::optional<QString> text;
    if (end > at + 2 && id <= 0xffffffffu) {
      text = parameters(quint32(id));
    }
    if (!text) {
      // Not a reference, or one nobody knows: as written, the second '%' free to start one.
      const qsizetype keep = end > at + 2 ? end : at + 1;
      // "%%%1833" has no digit after its first two signs, so one sign is copied and the search
      // restarts at the second, where it finds %%1833. An unknown reference with digits is copied
      // whole.
      out += QStringView(insertion).sliced(at, keep - at);
      i = keep;
      continue;
    }
    // Without insertions a "%1" inside the parameter text stays as written, and without a lookup
    // its own "%%" is not followed.
    QString resolved = MessageTemplate::Parse(*text).Format({});
    // Trimmed after formatting so that line breaks made by a closing %n go as well as stored ones.
    qsizetype trimmed = resolved.size();
    while (trimmed > 0 && (resolved[trimmed - 1] == u'\n' || resolved[trimmed - 1] == u'\r')) {
      --trimmed;
    }
    resolved.truncate(trimmed);
    out += resolved;
    i = end;
  }
  return out;
}

}  // namespace corvane::messages
