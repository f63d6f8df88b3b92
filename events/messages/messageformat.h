// MessageTemplate: a message text parsed once into literal runs and insertions, then composed
// with an event's insertion strings as Windows' FormatMessage composes it:
//
//   MessageTemplate message = MessageTemplate::Parse(*table.Find(messageId));  // cache this
//   QString text = message.Format(insertionStrings, [&](quint32 id) { return LookUp(id); });
//
// Escapes: %1..%99 with an optional !printf! format (default !s!; flags, width,
// precision, `*` taking them from the insertions before the value, the length prefixes h, l,
// ll, I32, I64, I, w); %n gives CR LF, %t a tab, %r a CR, %b and "% " a space, %% %. %! the
// sign itself, %0 ends the text; any other "%c" gives c. Line breaks stored in the text are
// copied as stored. An inserted text is never scanned again, and an insertion the event lacks
// stays as written ("%7" or "%7!d!"). Where a numeric format meets an insertion string
// that is no number, the string goes in unchanged.
//
// Parameter references "%%N" inside an insertion string (N up to 4294967295) are replaced by
// the text the caller's lookup gives for message id N (the caller tries the parameter file,
// the provider's files, msobjs.dll, kernel32.dll), with its escapes applied and its trailing
// line break dropped; a reference the lookup does not know stays as written.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace corvane::messages {

using ParameterLookup = std::function<std::optional<QString>(quint32 messageId)>;

class MessageTemplate {
 public:
  // Widths and precisions beyond this are taken as this, so that no message asks for gigabytes.
  static constexpr int kMaxWidth = 4096;

  static MessageTemplate Parse(QStringView text);

  QString Format(const QStringList& insertions, const ParameterLookup& parameters = {}) const;

  // The highest insertion number the text uses (0 when none).
  int highestInsertion() const { return m_highestInsertion; }

  // The text in pieces, for a writer that copies parts: a literal run (insertion 0), or an
  // insertion by number with its text as written (kept where the event lacks it). Views of this
  // template's own text.
  struct PlainPiece {
    QStringView text;
    int insertion = 0;
    // %N!d!, !i! or !u!: an insertion of one to nine decimal digits without a leading zero is
    // put in as it is; any other must be formatted.
    bool number = false;
  };
  // Whether every insertion is a plain %N or %N!s! (which takes its string as it is) or a plain
  // number: the pieces with the insertions put in give exactly what Format gives (for
  // insertions without "%%", numbers as said).
  bool isPlain() const { return m_plain; }
  const std::vector<PlainPiece>& plainPieces() const { return m_plainPieces; }

 private:
  struct Directive {
    QString flags;
    int width = -1;      // -1: none; kFromArgument: '*'
    int precision = -1;  // as width
    bool wide64 = false;
    char16_t conversion = u's';
  };
  static constexpr int kFromArgument = -2;
  struct Piece {
    int insertion = 0;  // 0: a literal run of m_literals
    qsizetype start = 0;
    qsizetype length = 0;  // of the literal, or of the insertion as written in m_literals
    Directive directive;
  };
  static QString FormatValue(const Directive& directive, const QString& value, int width,
                             int precision);

  QString m_literals;  // the literal runs, and each insertion's text as written
  std::vector<Piece> m_pieces;
  int m_highestInsertion = 0;
  bool m_plain = false;
  std::vector<PlainPiece> m_plainPieces;  // when plain
};

// "%%N" references in `insertion` replaced through `parameters`, as Format does.
QString ResolveParameters(const QString& insertion, const ParameterLookup& parameters);

}  // namespace corvane::messages
