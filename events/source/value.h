// The typed value of one event property, as a source delivers it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>

namespace corvane {

// Texts, byte arrays and text arrays are Qt's implicitly shared types, so handing a value on
// copies a reference, not the text.
class Value {
 public:
  enum class Kind { Null, Integer, Text, Bytes, TextArray };

  Value() = default;
  Value(qint64 number) : m_data(number) {}
  Value(QString text) : m_data(std::move(text)) {}
  Value(QByteArray bytes) : m_data(std::move(bytes)) {}
  Value(QStringList texts) : m_data(std::move(texts)) {}

  Kind kind() const { return static_cast<Kind>(m_data.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  // Each accessor gives the stored value when it is of that kind, else a default.
  qint64 integer() const {
    const auto* p = std::get_if<qint64>(&m_data);
    return p ? *p : 0;
  }
  const QString& text() const {
    const auto* p = std::get_if<QString>(&m_data);
    return p ? *p : EmptyText();
  }
  const QByteArray& bytes() const {
    const auto* p = std::get_if<QByteArray>(&m_data);
    return p ? *p : EmptyBytes();
  }
  const QStringList& textArray() const {
    const auto* p = std::get_if<QStringList>(&m_data);
    return p ? *p : EmptyTextArray();
  }

  // The text to fill in place: a source that refills its values record after record reuses
  // the text's buffer when nobody else holds it (copies made by readers keep their own text).
  QString& MutableText() {
    if (auto* p = std::get_if<QString>(&m_data)) {
      return *p;
    }
    return m_data.emplace<QString>();
  }

  bool operator==(const Value& other) const = default;

 private:
  static const QString& EmptyText() {
    static const QString empty;
    return empty;
  }
  static const QByteArray& EmptyBytes() {
    static const QByteArray empty;
    return empty;
  }
  static const QStringList& EmptyTextArray() {
    static const QStringList empty;
    return empty;
  }

  std::variant<std::monostate, qint64, QString, QByteArray, QStringList> m_data;
};

}  // namespace corvane
