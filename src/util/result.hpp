#pragma once
// One result type from the deepest helper up to the command: the value, or the error text
// exactly as the page will receive it.
#include <expected>
#include <string>
#include <utility>

namespace korvel {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace korvel

// Binds the value of a Result expression to `var`, or returns its error from the enclosing
// function (whose return type must be a Result of any kind).
#define KV_CONCAT_INNER(a, b) a##b
#define KV_CONCAT(a, b) KV_CONCAT_INNER(a, b)
#define KV_TRY(var, expr)                                                   \
  auto KV_CONCAT(kv_try_, __LINE__) = (expr);                               \
  if (!KV_CONCAT(kv_try_, __LINE__))                                        \
    return ::korvel::fail(std::move(KV_CONCAT(kv_try_, __LINE__).error())); \
  auto var = std::move(*KV_CONCAT(kv_try_, __LINE__))

// For Result<void> expressions.
#define KV_CHECK(expr)                                                   \
  do {                                                                   \
    auto kv_check_ = (expr);                                             \
    if (!kv_check_) return ::korvel::fail(std::move(kv_check_.error())); \
  } while (0)
