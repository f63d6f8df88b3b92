// xs:dateTime to the WMI date-time text.
#include "events/source/wsman/cimdatetime.h"

namespace corvane::wsman {
namespace {

bool Digits(QStringView text, qsizetype at, qsizetype count) {
  if (at + count > text.size()) {
    return false;
  }
  for (qsizetype i = at; i < at + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') {
      return false;
    }
  }
  return true;
}

int Number(QStringView text, qsizetype at, qsizetype count) {
  int n = 0;
  for (qsizetype i = at; i < at + count; ++i) {
    n = n * 10 + (text[i].unicode() - u'0');
  }
  return n;
}

}  // namespace

bool WmiDateTime(QStringView text, QString& out) {
  text = text.trimmed();
  // yyyy-mm-ddThh:mm:ss, then an optional fraction and zone
  if (!Digits(text, 0, 4) || text.size() < 19 || text[4] != u'-' || !Digits(text, 5, 2) ||
      text[7] != u'-' || !Digits(text, 8, 2) || text[10] != u'T' || !Digits(text, 11, 2) ||
      text[13] != u':' || !Digits(text, 14, 2) || text[16] != u':' || !Digits(text, 17, 2)) {
    return false;
  }
  out.resize(25);
  QChar* o = out.data();
  const auto copy = [&](qsizetype from, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
      *o++ = text[from + i];
    }
  };
  copy(0, 4);
  copy(5, 2);
  copy(8, 2);
  copy(11, 2);
  copy(14, 2);
  copy(17, 2);
  *o++ = u'.';

  qsizetype at = 19;
  int fractionDigits = 0;
  if (at < text.size() && text[at] == u'.') {
    ++at;
    const qsizetype start = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
      if (fractionDigits < 6) {
        *o++ = text[at];
        ++fractionDigits;
      }
      ++at;
    }
    if (at == start) {
      return false;
    }
  }
  for (; fractionDigits < 6; ++fractionDigits) {
    *o++ = u'0';
  }

  QChar sign = u'+';
  int minutes = 0;
  if (at == text.size()) {
    // no zone: UTC
  } else if (text[at] == u'Z' && at + 1 == text.size()) {
  } else if ((text[at] == u'+' || text[at] == u'-') && at + 6 == text.size() &&
             Digits(text, at + 1, 2) && text[at + 3] == u':' && Digits(text, at + 4, 2)) {
    sign = text[at];
    minutes = Number(text, at + 1, 2) * 60 + Number(text, at + 4, 2);
    if (minutes > 999) {
      return false;
    }
  } else {
    return false;
  }
  *o++ = sign;
  *o++ = QChar(u'0' + minutes / 100);
  *o++ = QChar(u'0' + minutes / 10 % 10);
  *o++ = QChar(u'0' + minutes % 10);
  return true;
}

}  // namespace corvane::wsman
