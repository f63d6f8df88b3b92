// The UTF-8 output buffer of corvane-query: encoding across the ASCII fast path and CSV fields.
#include "cli/utf8buffer.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>
#include <string>

namespace corvane::cli {
namespace {

std::string Bytes(const Utf8Buffer& buffer) {
  return std::string(buffer.data(), buffer.size());
}

std::string Encoded(const QString& text) {
  Utf8Buffer buffer;
  buffer.AppendUtf16(text);
  return Bytes(buffer);
}

TEST(Utf8Buffer, EncodesLikeQtWhateverWhereTheNonAsciiFalls) {
  // Texts longer than one block of eight units, with the non-ASCII unit at every offset, so the
  // fast path hands over to the slow one and back at each position.
  const QString others[] = {QStringLiteral("\u00E9"), QStringLiteral("\u20AC"),
                            QStringLiteral("\U0001F600"), QStringLiteral("\u007F")};
  for (const QString& other : others) {
    for (int at = 0; at <= 20; ++at) {
      const QString text = QString(at, u'a') + other + QString(20 - at, u'z');
      EXPECT_EQ(Encoded(text), text.toUtf8().toStdString()) << "offset " << at;
    }
  }
  // Unpaired surrogates, at the end and before an ordinary unit, become U+FFFD.
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(Encoded(QString(QChar(0xD83D))), replacement);
  EXPECT_EQ(Encoded(QString(QChar(0xDE00)) + u'x'), replacement + "x");
  EXPECT_EQ(Encoded(QStringLiteral("abcdefgh") + QChar(0xD83D) + u'y'),
            "abcdefgh" + replacement + "y");
}

TEST(Utf8Buffer, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    QString text;
    std::string expected;
  };
  const Case cases[] = {
      {QString(), ""},
      {QStringLiteral("plain text"), "plain text"},
      {QStringLiteral("a,b"), "\"a,b\""},
      {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
      {QStringLiteral("line\r\nnext"), "\"line\r\nnext\""},
      {QStringLiteral("0123456789abcdef\n"), "\"0123456789abcdef\n\""},  // found past a whole block
      {QStringLiteral("caf\u00E9, \"ol\u00E9\""), "\"caf\xC3\xA9, \"\"ol\xC3\xA9\"\"\""},
  };
  for (const Case& c : cases) {
    Utf8Buffer buffer;
    buffer.AppendCsvField(c.text);
    EXPECT_EQ(Bytes(buffer), c.expected) << c.text.toStdString();
  }

  Utf8Buffer items;
  items.AppendCsvItems({});
  items.AppendChar('|');
  items.AppendCsvItems({QStringLiteral("only")});
  items.AppendChar('|');
  items.AppendCsvItems({QStringLiteral("a"), QStringLiteral("b\"c")});
  EXPECT_EQ(Bytes(items), "|only|\"a\nb\"\"c\"");
}

TEST(Utf8Buffer, XmlAndJsonEscapes) {
  struct Case {
    QString text;
    std::string xmlText;
    std::string xmlAttribute;
    std::string json;
  };
  const Case cases[] = {
      {QString(), "", "", "\"\""},
      {QStringLiteral("plain"), "plain", "plain", "\"plain\""},
      {QStringLiteral("<a href=\"x\">&amp;</a>"), "&lt;a href=\"x\"&gt;&amp;amp;&lt;/a&gt;",
       "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;", "\"<a href=\\\"x\\\">&amp;</a>\""},
      {QStringLiteral("C:\\dir\ttab\r\nend"), "C:\\dir\ttab\r\nend", "C:\\dir\ttab\r\nend",
       "\"C:\\\\dir\\ttab\\r\\nend\""},
      {QStringLiteral("bell\aend\x1f"), "bell\aend\x1f", "bell\aend\x1f",
       "\"bell\\u0007end\\u001f\""},
      // Escapes beside text beyond ASCII and past a block of eight units.
      {QStringLiteral("0123456789\u00E9<\U0001F600\""), "0123456789\xC3\xA9&lt;\xF0\x9F\x98\x80\"",
       "0123456789\xC3\xA9&lt;\xF0\x9F\x98\x80&quot;",
       "\"0123456789\xC3\xA9<\xF0\x9F\x98\x80\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    Utf8Buffer text, attribute, json;
    text.AppendXmlEscaped(c.text, false);
    attribute.AppendXmlEscaped(c.text, true);
    json.AppendJsonString(c.text);
    EXPECT_EQ(Bytes(text), c.xmlText);
    EXPECT_EQ(Bytes(attribute), c.xmlAttribute);
    EXPECT_EQ(Bytes(json), c.json);
  }
}

TEST(Utf8Buffer, EscapesWhereverTheSpecialOrNonAsciiUnitFalls) {
  // The escapes (and the doubling of a CSV field's quotes) take eight units at a time and stop at
  // the first special or non-ASCII unit among them: every offset in and past a block, against an
  // escape of one unit at a time.
  auto reference = [](const QString& text, bool json) {
    Utf8Buffer out;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t u = text[i].unicode();
      if (json && (u == u'"' || u == u'\\' || u < 0x20)) {
        Utf8Buffer one;
        one.AppendJsonString(QString(QChar(u)));
        out.AppendAscii(std::string_view(one.data() + 1, one.size() - 2));
      } else if (!json && (u == u'<' || u == u'"')) {
        out.AppendAscii(u == u'<' ? "&lt;" : "&quot;");
      } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        out.AppendUtf16(text.mid(i, 2));
        ++i;
      } else {
        out.AppendUtf16(text.mid(i, 1));
      }
    }
    return Bytes(out);
  };
  const QString others[] = {QStringLiteral("\""),
                            QStringLiteral("<"),
                            QStringLiteral("\n"),
                            QStringLiteral("\u00E9"),
                            QStringLiteral("\U0001F600"),
                            QString(QChar(0xD83D)),
                            QStringLiteral("\u00E9<\u20AC\"")};
  for (const QString& other : others) {
    for (int at = 0; at <= 20; ++at) {
      const QString text = QString(at, u'a') + other + QString(20 - at, u'z');
      SCOPED_TRACE(text.toStdString() + " at " + std::to_string(at));
      Utf8Buffer json, xml;
      json.AppendJsonString(text);
      xml.AppendXmlEscaped(text, true);
      EXPECT_EQ(Bytes(json), "\"" + reference(text, true) + "\"");
      EXPECT_EQ(Bytes(xml), reference(text, false));
      if (other == u"\"") {
        Utf8Buffer csv;
        csv.AppendCsvField(text);
        EXPECT_EQ(Bytes(csv),
                  "\"" + std::string(at, 'a') + "\"\"" + std::string(20 - at, 'z') + "\"");
      }
    }
  }
}

TEST(Utf8Buffer, NumbersHexAndGrowth) {
  Utf8Buffer buffer;
  buffer.AppendInteger(LLONG_MIN);
  buffer.AppendChar(' ');
  buffer.AppendInteger(0);
  buffer.AppendChar(' ');
  buffer.AppendHex(QByteArray("\x00\x7F\xA5\xFF", 4));
  EXPECT_EQ(Bytes(buffer), "-9223372036854775808 0 007FA5FF");

  // Far more than the first allocation, appended in pieces: nothing is lost as it grows.
  Utf8Buffer big;
  const QString piece = QStringLiteral("\u00E9t\u00E9 ");
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    big.AppendUtf16(piece);
    expected += piece.toUtf8().toStdString();
  }
  EXPECT_EQ(Bytes(big), expected);
}

}  // namespace
}  // namespace corvane::cli
