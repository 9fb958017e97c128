#pragma once
// A value or an error. Fallible functions return this instead of throwing, so the
// caller sees at the call site that a failure has to be handled.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace panelora {

struct Error {
  std::string message;
  // The errno of the system call that failed, so callers can tell causes apart
  // without reading the text; 0 when the error did not come from one.
  int code = 0;

  // "<context>: <the system's text for code>", or the system's text alone.
  static Error from_errno(std::string_view context, int code);
  // The same error with "<context>: " in front of its text; the code is kept.
  [[nodiscard]] Error prefixed(std::string_view context) const;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  [[nodiscard]] bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const std::string& error() const { return std::get<Error>(state_).message; }
  int error_code() const { return std::get<Error>(state_).code; }
  // The whole error, to hand on unchanged.
  const Error& error_value() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success that carries no value, or an error: `return {};` reports success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const std::string& error() const { return error_.value().message; }
  int error_code() const { return error_.value().code; }
  const Error& error_value() const { return error_.value(); }

 private:
  std::optional<Error> error_;
};

}  // namespace panelora
