// Errors that cross the I/O boundary of an event source, carried as values.
#pragma once

#include <QString>

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {

// What kind of failure a source reports; the loader words its status texts from it.
enum class ErrorCode {
  AccessDenied,   // the user may not read the log or computer
  Unreachable,    // the computer or service cannot be reached
  NotAvailable,   // this kind of computer is not supported by this build
  InvalidMoniker, // the connection text does not parse
  InvalidQuery,   // the query text was rejected
  NotFound,       // the named folder, file or log does not exist
  DamagedData,    // the data read is not what the format allows
  Io,             // reading failed for another reason
};

struct Error {
  ErrorCode code = ErrorCode::Io;
  QString message;  // a sentence a person can act on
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
