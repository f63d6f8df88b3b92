// Errors that cross the I/O boundary of an event source, carried as values.
#pragma once

#include <QString>
#include <QStringView>

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {

// What kind of failure a source reports; the loader words its status texts from it.
enum class ErrorCode {
  AccessDenied,          // the user may not read the log or computer
  Unreachable,           // the computer or service cannot be reached
  NotAvailable,          // this kind of computer is not supported by this build
  InvalidMoniker,        // the connection text does not parse
  InvalidQuery,          // the query text was rejected
  NotFound,              // the named folder, file or log does not exist
  DamagedData,           // the data read is not what the format allows
  Io,                    // reading failed for another reason
  LoginRefused,          // a remote computer did not accept the login; another user or password may
  UntrustedCertificate,  // a remote computer's certificate is not trusted (Error::certificate)
};

// A failure, worded for a person by the part that knows its cause.
struct Error {
  Error() = default;
  Error(ErrorCode code, QString message, QString help = QString(), qsizetype position = -1)
      : code(code), message(std::move(message)), help(std::move(help)), position(position) {}

  ErrorCode code = ErrorCode::Io;
  // What went wrong, naming the file, computer or place in the query text it concerns.
  QString message;
  // What the person can do about it, one or two sentences; empty where there is no real
  // advice to give. Shown after the message, never instead of it.
  QString help;
  // For a rejected query text: the 0-based offset (in UTF-16 code units) of the offending
  // token, or the text's length when the text ended too early; -1 when there is none.
  qsizetype position = -1;
  // For UntrustedCertificate: the SHA-256 fingerprint of the certificate the computer showed
  // ("AB:CD:..."), for the person to compare and trust.
  QString certificate;

  bool hasPosition() const { return position >= 0; }

  // The error for a person: the message, then the help on a line of its own.
  QString Describe() const;
  // The same for an error about `queryText` (the text that was parsed): when the error has a
  // position, the line of the query that holds it follows the message, with a caret under
  // the position. Meant for fixed-width output such as a terminal.
  QString Describe(QStringView queryText) const;
};

// A value or an error. Small on purpose: the project builds with C++20, which has no
// std::expected.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_data.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(m_data);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(m_data);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(m_data));
  }
  const Error& error() const {
    assert(!ok());
    return std::get<1>(m_data);
  }

 private:
  std::variant<T, Error> m_data;
};

// Result of an operation that gives nothing back but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : m_error(std::move(error)) {}
  bool ok() const { return !m_error.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(!ok());
    return *m_error;
  }

 private:
  std::optional<Error> m_error;
};

}  // namespace corvane
