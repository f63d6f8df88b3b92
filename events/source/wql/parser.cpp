// The tokenizer, and the parser that turns a query text into a condition tree. Every error
// names its place in the text in words and carries it as a position (Error::position), for a
// caret under the query.
#include "events/source/wql/querynodes.h"

#include <algorithm>

namespace corvane::wql {

// Turns a 0-based index into the 1-based count a reader expects: index 7 reads "at character 8 of
// the query". The leading space lets callers join it straight onto a word, as in "Unclosed
// quote%1.".
QString Place(qsizetype position) {
  return QStringLiteral(" at character %1 of the query").arg(position + 1);
}

// The position goes into the error unchanged, so it stays a 0-based index for the caret while
// Place() in the message counts from 1.
Error QueryError(const QString& message, qsizetype position, const QString& help) {
  return Error(ErrorCode::InvalidQuery, message, help, position);
}

namespace {

// The help of an unknown property: the properties the class has.
QString PropertiesHelp(EventClass eventClass) {
  QStringList names;
  for (int i = 0; i < kPropertyCount; ++i) {
    const Property property = static_cast<Property>(i);
    // A property belongs to the class when its name, looked up for that class, leads back to the
    // same property.
    if (PropertyFromName(eventClass, PropertyName(property)) == property) {
      names.append(PropertyName(property));
    }
  }
  const QString last = names.isEmpty() ? QString() : names.takeLast();
  QString help = QStringLiteral("The properties of %1 are %2 and %3.")
                     .arg(ClassName(eventClass), names.join(QStringLiteral(", ")), last);
  if (eventClass == EventClass::NTLogEvent) {
    help += QStringLiteral(
        " An item of an event's data is written EventData.Name "
        "(EventData.IpAddress).");
  }
  return help;
}

// ---------------------------------------------------------------------------------------------
// Tokens

enum class TokenKind {
  End,
  Identifier,
  Number,
  Text,
  LeftParen,
  RightParen,
  Star,
  Comma,
  // One kind serves all the comparison signs; ParseComparisonOf tells them apart by the raw text.
  Operator
};

// raw is a view into the query text, not a copy, so the text must outlive the tokens.
struct Token {
  TokenKind kind = TokenKind::End;
  qsizetype position = 0;                  // 0-based index into the query text
  QStringView raw;                         // as written
  QString text;                            // a quoted text without quotes and escapes
  std::vector<qsizetype> sourcePositions;  // for a quoted text: where each character stood
};

// ---------------------------------------------------------------------------------------------
// Tokenizer and parser

class Parser {
 public:
  explicit Parser(QStringView text) : m_text(text) {}

  Status ParseQuery(EventClass& eventClass, std::vector<SelectedColumn>& selected,
                    std::unique_ptr<Node>& root);

 private:
  Status Tokenize();
  // Valid only after Tokenize has succeeded: it then has appended at least the End token, and Take
  // never moves the index past that one.
  const Token& Peek() const { return m_tokens[m_index]; }
  // Returns the current token and steps on, except at the last token, where the index stays put so
  // that a following Peek is still in range. The reference stays good after further calls, as
  // m_tokens no longer changes once Tokenize is done.
  const Token& Take() { return m_tokens[m_index < m_tokens.size() - 1 ? m_index++ : m_index]; }
  // The tokenizer makes no difference between keywords and names, so the word is compared here, in
  // any case. A quoted 'and' is a Text token and can't be taken for the keyword.
  bool IsKeyword(const Token& token, QLatin1StringView word) const {
    return token.kind == TokenKind::Identifier && token.raw.compare(word, Qt::CaseInsensitive) == 0;
  }
  // Asked wherever a name must stand, so that in "SELECT FROM ..." the word FROM is reported as a
  // missing property instead of being read as one.
  bool IsAnyKeyword(const Token& token) const {
    for (const char* word :
         {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "LIKE", "IS", "NULL", "TRUE", "FALSE"}) {
      if (IsKeyword(token, QLatin1StringView(word))) {
        return true;
      }
    }
    return false;
  }
  // Describes the token that is current now, so call it before taking the offending token. It
  // consumes nothing.
  Error Expected(const QString& what, const QString& help = QString()) const {
    const Token& token = Peek();
    QString found;
    if (token.kind == TokenKind::End) {
      found = QStringLiteral("the end of the text");
    } else {
      QString raw = token.raw.toString();
      // A long token is cut to 21 characters and three dots, 24 in all, so that a long quoted text
      // doesn't swamp the message.
      if (raw.size() > 24) {
        raw = raw.left(21) + QStringLiteral("...");
      }
      found = QStringLiteral("\"%1\"").arg(raw);
    }
    return QueryError(
        QStringLiteral("Expected %1%2, found %3.").arg(what, Place(token.position), found),
        token.position, help);
  }

  // One method for each level of binding, loosest first: OR, AND, NOT, then parentheses, constants
  // and comparisons. "a = 1 OR b = 2 AND c = 3" thus becomes Or(a, And(b, c)). On success each
  // method fills out and leaves the index on the first token it didn't use; after an error out may
  // be half built.
  Status ParseOr(Node& out);
  Status ParseAnd(Node& out);
  Status ParseNot(Node& out);
  Status ParsePrimary(Node& out);
  Status ParseComparison(Node& out);
  Status ParseComparisonOf(Node& out);
  Status PropertyOf(const Token& token, Property& property, QString& dataName) const;
  // Where the previous token ends in the text.
  qsizetype EndOfTaken() const {
    // Right only once at least one token has been taken. raw includes the quotes of a text, so the
    // end lies behind the closing quote.
    const Token& last = m_tokens[m_index > 0 ? m_index - 1 : 0];
    return last.position + last.raw.size();
  }

 public:
  // Moves the list out, so it is to be called once, after ParseQuery. The edits come in order of
  // their start; after a failed parse they cover only what was read before the error.
  std::vector<TextEdit> TakeDataEdits() {
    std::sort(m_dataEdits.begin(), m_dataEdits.end(),
              [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
    return std::move(m_dataEdits);
  }

 private:
  // Replacements for the stretches of the query that name data items, each with start, end
  // (exclusive) and new text. ParseQuery adds the one for the select list, ParseComparison those
  // for the conditions.
  std::vector<TextEdit> m_dataEdits;

  QStringView m_text;
  std::vector<Token> m_tokens;
  size_t m_index = 0;
  // PropertyOf resolves names against this class, so ParseQuery must set it before the select list
  // or a condition is resolved.
  EventClass m_class = EventClass::NTLogEvent;
};

// Each round skips spaces, chooses the kind of token by its first character and appends the token.
// The closing End token stands at the length of the text with an empty raw, so an error there
// points just behind the last character.
Status Parser::Tokenize() {
  const qsizetype n = m_text.size();
  qsizetype i = 0;
  // Checks the bound itself, so callers may ask about i + 1 freely. Only ASCII digits count,
  // whereas names also accept the digits of other scripts.
  auto isDigit = [&](qsizetype at) { return at < n && m_text[at] >= u'0' && m_text[at] <= u'9'; };
  while (true) {
    while (i < n && m_text[i].isSpace()) {
      ++i;
    }
    Token token;
    token.position = i;
    if (i >= n) {
      token.kind = TokenKind::End;
      m_tokens.push_back(std::move(token));
      return {};
    }
    const QChar c = m_text[i];
    qsizetype start = i;
    if (c.isLetter() || c == u'_') {
      // A dot joins a name only when a letter or underscore follows. "EventData.1" therefore
      // splits into the name "EventData" and the number ".1".
      auto isNameCharacter = [&](qsizetype at) {
        return at < n && (m_text[at].isLetterOrNumber() || m_text[at] == u'_');
      };
      // A dotted name ("EventData.IpAddress") is one identifier.
      while (isNameCharacter(i) || (i + 1 < n && m_text[i] == u'.' &&
                                    (m_text[i + 1].isLetter() || m_text[i + 1] == u'_'))) {
        ++i;
      }
      token.kind = TokenKind::Identifier;
    } else if (isDigit(i) || (c == u'.' && isDigit(i + 1)) ||
               ((c == u'-' || c == u'+') &&
                (isDigit(i + 1) || (i + 2 < n && m_text[i + 1] == u'.' && isDigit(i + 2))))) {
      // Steps over the first character, be it a sign, a dot or a digit. A sign belongs to the
      // number because the grammar has no arithmetic: "RecordNumber>-5" gives a name, ">" and
      // "-5".
      ++i;
      // Allows one decimal point, counting a leading one. "1.2.3" stops before the second dot and
      // leaves ".3" as a token of its own, which the parser then rejects.
      bool point = c == u'.';
      while (isDigit(i) || (m_text.size() > i && m_text[i] == u'.' && !point)) {
        point = point || m_text[i] == u'.';
        ++i;
      }
      // Without this check "12ab" would fall apart into a number and a name. The message quotes up
      // to and including the first wrong character, here "12a".
      if (i < n && (m_text[i].isLetter() || m_text[i] == u'_')) {
        return QueryError(QStringLiteral("Malformed number \"%1\"%2.")
                              .arg(m_text.mid(start, i - start + 1).toString(), Place(start)),
                          start);
      }
      token.kind = TokenKind::Number;
    } else if (c == u'\'' || c == u'"') {
      ++i;
      bool closed = false;
      while (i < n) {
        QChar ch = m_text[i];
        if (ch == c) {
          closed = true;
          ++i;
          break;
        }
        // The character after a backslash is taken as it is, even a quote, which then doesn't end
        // the text. A backslash as the very last character leaves the loop with closed still false
        // and is reported as an unclosed quote.
        if (ch == u'\\') {
          if (i + 1 >= n) {
            break;
          }
          ++i;
          ch = m_text[i];
        }
        // text and sourcePositions grow in step, one entry per character, which
        // LikePattern::Compile relies on to place its errors. For 'a\'b' with its opening quote at
        // 10, the characters a, ' and b get 11, 13 and 14: an escaped character is placed at
        // itself, not at its backslash.
        token.text.append(ch);
        token.sourcePositions.push_back(i);
        ++i;
      }
      if (!closed) {
        return QueryError(QStringLiteral("Unclosed quote%1.").arg(Place(start)), start,
                          QStringLiteral("End the text with the quote it starts with. A "
                                         "backslash makes the next character part of the "
                                         "text: write \\\\ for a backslash itself."));
      }
      token.kind = TokenKind::Text;
    } else if (c == u'(') {
      token.kind = TokenKind::LeftParen;
      ++i;
    } else if (c == u')') {
      token.kind = TokenKind::RightParen;
      ++i;
    } else if (c == u'*') {
      token.kind = TokenKind::Star;
      ++i;
    } else if (c == u',') {
      token.kind = TokenKind::Comma;
      ++i;
    } else if (c == u'=') {
      token.kind = TokenKind::Operator;
      ++i;
    } else if (c == u'<') {
      token.kind = TokenKind::Operator;
      ++i;
      // Takes the second character when there is one, so that "<=" and "<>" become one operator
      // and not two.
      if (i < n && (m_text[i] == u'>' || m_text[i] == u'=')) {
        ++i;
      }
    } else if (c == u'>') {
      token.kind = TokenKind::Operator;
      ++i;
      if (i < n && m_text[i] == u'=') {
        ++i;
      }
    } else if (c == u'!' && i + 1 < n && m_text[i + 1] == u'=') {
      token.kind = TokenKind::Operator;
      i += 2;
    } else {
      return QueryError(QStringLiteral("Unexpected character \"%1\"%2.").arg(QString(c), Place(i)),
                        i);
    }
    // The token as written, with quotes and backslashes; EndOfTaken needs this full length.
    token.raw = m_text.mid(start, i - start);
    m_tokens.push_back(std::move(token));
  }
}

Status Parser::ParseQuery(EventClass& eventClass, std::vector<SelectedColumn>& selected,
                          std::unique_ptr<Node>& root) {
  // The whole text is split first, so a bad character or open quote near the end is reported
  // before any mistake in the grammar ahead of it.
  if (Status status = Tokenize(); !status) {
    return status;
  }
  const QString form = QStringLiteral(
                           "A query is written \"SELECT * FROM %1\" or with the properties "
                           "wanted in place of *, separated by commas (\"SELECT EventCode, "
                           "Message FROM %1\"), optionally followed by WHERE and a condition.")
                           .arg(ClassName(EventClass::NTLogEvent));
  if (!IsKeyword(Peek(), QLatin1StringView("SELECT"))) {
    return Expected(QStringLiteral("SELECT"), form);
  }
  Take();
  // The select list is resolved once the class is known: the names are kept as tokens until
  // then. An empty list stands for "*".
  std::vector<size_t> names;
  if (Peek().kind == TokenKind::Star) {
    Take();
  } else {
    for (;;) {
      const Token& name = Peek();
      if (name.kind != TokenKind::Identifier || IsAnyKeyword(name)) {
        return Expected(names.empty() ? QStringLiteral("\"*\" or a property name")
                                      : QStringLiteral("a property name"),
                        form);
      }
      // Keeps the index, since the name can't be resolved until the class behind FROM has been
      // read.
      names.push_back(m_index);
      Take();
      if (Peek().kind != TokenKind::Comma) {
        break;
      }
      // After a comma the loop demands another name, so "SELECT Message, FROM" is reported at
      // FROM.
      Take();
    }
  }
  if (!IsKeyword(Peek(), QLatin1StringView("FROM"))) {
    return Expected(names.empty() ? QStringLiteral("FROM") : QStringLiteral("a comma or FROM"),
                    form);
  }
  Take();
  const Token& classToken = Peek();
  if (classToken.kind != TokenKind::Identifier || IsAnyKeyword(classToken)) {
    return Expected(QStringLiteral("a class name"), form);
  }
  const std::optional<EventClass> parsedClass = ClassFromName(classToken.raw);
  if (!parsedClass) {
    return QueryError(
        QStringLiteral("Unknown class \"%1\"%2.")
            .arg(classToken.raw.toString(), Place(classToken.position)),
        classToken.position,
        QStringLiteral("The classes are %1 (the events of the logs) and %2 (the "
                       "logs themselves).")
            .arg(ClassName(EventClass::NTLogEvent), ClassName(EventClass::NTEventlogFile)));
  }
  m_class = *parsedClass;
  eventClass = m_class;
  // A list naming data items is written for a service without them with its properties only.
  std::vector<size_t> properties;
  for (size_t index : names) {
    if (!DataItemName(m_class, m_tokens[index].raw)) {
      properties.push_back(index);
    }
  }
  // The edit replaces the list from its first name to its last. "Message, EventData.IpAddress,
  // EventCode" becomes "Message, EventCode"; a list of data items alone becomes RecordNumber, as
  // the select list can't be left empty.
  if (properties.size() < names.size()) {
    QStringList kept;
    for (size_t index : properties) {
      kept.append(m_tokens[index].raw.toString());
    }
    const Token& first = m_tokens[names.front()];
    const Token& last = m_tokens[names.back()];
    m_dataEdits.push_back(
        {first.position, last.position + last.raw.size(),
         kept.isEmpty() ? QStringLiteral("RecordNumber") : kept.join(QStringLiteral(", "))});
  }
  // A property named twice is selected once, where it first stands.
  selected.clear();
  for (size_t index : names) {
    SelectedColumn column;
    if (Status status = PropertyOf(m_tokens[index], column.property, column.dataName); !status) {
      return status;
    }
    // Data items and properties never equal each other. Names of data items are compared without
    // regard to case, and the spelling that came first is kept.
    const bool seen = std::any_of(selected.begin(), selected.end(), [&](const SelectedColumn& c) {
      return c.isData() == column.isData() &&
             (column.isData() ? c.dataName.compare(column.dataName, Qt::CaseInsensitive) == 0
                              : c.property == column.property);
    });
    if (!seen) {
      selected.push_back(std::move(column));
    }
  }
  // Takes the class name, which stayed the current token while the select list was resolved.
  Take();
  if (IsKeyword(Peek(), QLatin1StringView("WHERE"))) {
    Take();
    auto node = std::make_unique<Node>();
    if (Status status = ParseOr(*node); !status) {
      return status;
    }
    // Set only when the condition parsed in full. Without WHERE root is left as the caller passed
    // it, and the message below goes by it, so it should come in null.
    root = std::move(node);
  }
  // Catches whatever the condition left over, such as the ")" in "WHERE EventCode = 1)".
  if (Peek().kind != TokenKind::End) {
    return Expected(root ? QStringLiteral("AND, OR or the end of the query")
                         : QStringLiteral("WHERE or the end of the query"));
  }
  return {};
}

Status Parser::ParseOr(Node& out) {
  if (Status status = ParseAnd(out); !status) {
    return status;
  }
  while (IsKeyword(Peek(), QLatin1StringView("OR"))) {
    Take();
    // The first OR wraps what was read so far into a new node; later ones only append, so "a OR b
    // OR c" is one node with three children. A parenthesized OR on the left is extended likewise,
    // which doesn't change the result.
    if (out.kind != Node::Kind::Or) {
      Node first = std::move(out);
      out = Node();
      out.kind = Node::Kind::Or;
      out.children.push_back(std::move(first));
    }
    Node next;
    if (Status status = ParseAnd(next); !status) {
      return status;
    }
    out.children.push_back(std::move(next));
  }
  return {};
}

Status Parser::ParseAnd(Node& out) {
  if (Status status = ParseNot(out); !status) {
    return status;
  }
  // Works as in ParseOr, one level tighter: the operands come from ParseNot, so an OR ends this
  // loop and is left to the caller.
  while (IsKeyword(Peek(), QLatin1StringView("AND"))) {
    Take();
    if (out.kind != Node::Kind::And) {
      Node first = std::move(out);
      out = Node();
      out.kind = Node::Kind::And;
      out.children.push_back(std::move(first));
    }
    Node next;
    if (Status status = ParseNot(next); !status) {
      return status;
    }
    out.children.push_back(std::move(next));
  }
  return {};
}

// NOT binds tighter than AND: "NOT a = 1 AND b = 2" is And(Not(a), b). The operand is read by this
// same method, so NOT may be repeated.
Status Parser::ParseNot(Node& out) {
  if (IsKeyword(Peek(), QLatin1StringView("NOT"))) {
    Take();
    Node operand;
    if (Status status = ParseNot(operand); !status) {
      return status;
    }
    out = Node();
    out.kind = Node::Kind::Not;
    out.children.push_back(std::move(operand));
    return {};
  }
  return ParsePrimary(out);
}

Status Parser::ParsePrimary(Node& out) {
  const Token& token = Peek();
  if (token.kind == TokenKind::LeftParen) {
    // Kept so that a missing ")" is reported where the parenthesis opens, not at the end of the
    // query. Parentheses themselves make no node; the inner condition goes straight into out.
    const qsizetype open = token.position;
    Take();
    if (Status status = ParseOr(out); !status) {
      return status;
    }
    if (Peek().kind == TokenKind::End) {
      return QueryError(QStringLiteral("Unclosed parenthesis%1.").arg(Place(open)), open);
    }
    if (Peek().kind != TokenKind::RightParen) {
      return Expected(QStringLiteral("\")\", AND or OR"));
    }
    Take();
    return {};
  }
  if (IsKeyword(token, QLatin1StringView("TRUE")) || IsKeyword(token, QLatin1StringView("FALSE"))) {
    out = Node();
    out.kind = Node::Kind::Constant;
    out.flag = IsKeyword(token, QLatin1StringView("TRUE"));
    Take();
    return {};
  }
  return ParseComparison(out);
}

// Data items are tried first. A non-empty dataName marks a data item and property is then left
// untouched; for a plain property dataName is cleared.
Status Parser::PropertyOf(const Token& token, Property& property, QString& dataName) const {
  if (const std::optional<QStringView> item = DataItemName(m_class, token.raw)) {
    dataName = item->toString();
    return {};
  }
  dataName.clear();
  const std::optional<Property> found = PropertyFromName(m_class, token.raw);
  if (!found) {
    return QueryError(QStringLiteral("Unknown property \"%1\"%2.")
                          .arg(token.raw.toString(), Place(token.position)),
                      token.position, PropertiesHelp(m_class));
  }
  property = *found;
  return {};
}

Status Parser::ParseComparison(Node& out) {
  // Must be read before the comparison is parsed, as that moves the index on.
  const qsizetype start = Peek().position;
  Status status = ParseComparisonOf(out);
  if (status && !out.dataName.isEmpty()) {
    // What the condition is for an event without the item.
    const bool nullHolds = out.kind == Node::Kind::IsNull && !out.flag;
    // "EventData.IpAddress IS NULL" gets the NOT NULL form; IS NOT NULL, LIKE, NOT LIKE and the
    // comparisons get the other. The edit covers just this comparison, so an AND, OR or NOT around
    // it stays in the text.
    m_dataEdits.push_back({start, EndOfTaken(),
                           nullHolds ? QStringLiteral("(RecordNumber IS NOT NULL)")
                                     : QStringLiteral("(RecordNumber IS NULL)")});
  }
  return status;
}

// Reads a property with IS [NOT] NULL, a property with [NOT] LIKE and a quoted pattern, or a
// comparison of a property with a literal in either order. out.flag records the NOT of the first
// two forms.
Status Parser::ParseComparisonOf(Node& out) {
  out = Node();
  const Token& left = Peek();
  const bool leftIsProperty = left.kind == TokenKind::Identifier && !IsAnyKeyword(left);
  const bool leftIsLiteral = left.kind == TokenKind::Number || left.kind == TokenKind::Text;
  if (!leftIsProperty && !leftIsLiteral) {
    return Expected(QStringLiteral("a condition"));
  }
  const Token* literal = nullptr;
  if (leftIsProperty) {
    if (Status status = PropertyOf(left, out.property, out.dataName); !status) {
      return status;
    }
    Take();
    if (IsKeyword(Peek(), QLatin1StringView("IS"))) {
      Take();
      out.kind = Node::Kind::IsNull;
      if (IsKeyword(Peek(), QLatin1StringView("NOT"))) {
        Take();
        out.flag = true;
      }
      if (!IsKeyword(Peek(), QLatin1StringView("NULL"))) {
        return Expected(QStringLiteral("NULL"));
      }
      Take();
      return {};
    }
    if (IsKeyword(Peek(), QLatin1StringView("NOT")) ||
        IsKeyword(Peek(), QLatin1StringView("LIKE"))) {
      if (IsKeyword(Peek(), QLatin1StringView("NOT"))) {
        Take();
        out.flag = true;
        if (!IsKeyword(Peek(), QLatin1StringView("LIKE"))) {
          return Expected(QStringLiteral("LIKE"));
        }
      }
      Take();
      if (Peek().kind != TokenKind::Text) {
        return Expected(QStringLiteral("a quoted pattern after LIKE"));
      }
      out.kind = Node::Kind::Like;
      // The source positions go along so that an unclosed "[" is reported at its place in the
      // query, even behind escaped characters.
      if (Status status = LikePattern::Compile(Peek().text, Peek().sourcePositions, out.like);
          !status) {
        return status;
      }
      Take();
      return {};
    }
    if (Peek().kind != TokenKind::Operator) {
      return Expected(QStringLiteral("a comparison operator, LIKE or IS"));
    }
  } else {
    literal = &left;
    Take();
    if (Peek().kind != TokenKind::Operator) {
      return Expected(QStringLiteral("a comparison operator"));
    }
  }
  // The node is always stored as property, operator, literal. With the literal on the left the
  // order signs are therefore turned round: "5 < RecordNumber" is kept as RecordNumber Greater 5.
  // Equal and NotEqual read the same both ways.
  const QStringView op = Peek().raw;
  if (op == u"=") {
    out.op = CompareOp::Equal;
  } else if (op == u"<>" || op == u"!=") {
    out.op = CompareOp::NotEqual;
  } else if (op == u"<") {
    out.op = leftIsProperty ? CompareOp::Less : CompareOp::Greater;
  } else if (op == u">") {
    out.op = leftIsProperty ? CompareOp::Greater : CompareOp::Less;
  } else if (op == u"<=") {
    out.op = leftIsProperty ? CompareOp::LessEqual : CompareOp::GreaterEqual;
  } else {
    // Only ">=" is left here, as Tokenize makes no other operator.
    out.op = leftIsProperty ? CompareOp::GreaterEqual : CompareOp::LessEqual;
  }
  Take();
  const Token& right = Peek();
  if (leftIsProperty) {
    if (right.kind != TokenKind::Number && right.kind != TokenKind::Text) {
      return Expected(QStringLiteral("a number or a quoted text"));
    }
    literal = &right;
  } else {
    if (right.kind != TokenKind::Identifier || IsAnyKeyword(right)) {
      return Expected(QStringLiteral("a property"));
    }
    if (Status status = PropertyOf(right, out.property, out.dataName); !status) {
      return status;
    }
  }
  out.kind = Node::Kind::Compare;
  if (literal->kind == TokenKind::Number) {
    out.literalIsNumber = true;
    if (!ReadNumber(literal->raw, out.number)) {
      return QueryError(QStringLiteral("Malformed number \"%1\"%2.")
                            .arg(literal->raw.toString(), Place(literal->position)),
                        literal->position);
    }
    out.folded = FoldText(literal->raw);
  } else {
    Number read;
    // A quoted literal counts as a number only if ReadNumber accepts it and marks it whole;
    // otherwise out.number keeps its default. The folded text is stored in both cases.
    out.literalReadsWhole = ReadNumber(literal->text, read) && read.whole;
    if (out.literalReadsWhole) {
      out.number = read;
    }
    out.folded = FoldText(literal->text);
  }
  // Takes the right-hand operand, so that EndOfTaken in ParseComparison gives the end of the whole
  // comparison.
  Take();
  return {};
}

}  // namespace

Status ParseQueryText(QStringView text, EventClass& eventClass,
                      std::vector<SelectedColumn>& selected, std::unique_ptr<Node>& root,
                      std::vector<TextEdit>& dataEdits) {
  // The parser and its tokens only view the text, which must stay alive for this call.
  Parser parser(text);
  Status status = parser.ParseQuery(eventClass, selected, root);
  // Done whether or not the parse succeeded. After an error the class, the columns and the edits
  // may be partly filled, so the status is to be checked before they are used.
  dataEdits = parser.TakeDataEdits();
  return status;
}

}  // namespace corvane::wql
