#pragma once
// Recoverable failures are values: a launcher operation yields its result or one
// human-readable message.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <url/url.hpp>

namespace trovane {

// The value-or-failure type is the URL package's: one result type for the program.
using url::Failure;
using url::fail;
using url::Result;

// Success or a message.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure) : error_(std::move(failure.message)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return *error_; }
    Failure failure() const { return Failure{*error_}; }

private:
    std::optional<std::string> error_;
};

}  // namespace trovane

// Propagates a failed Status or Result out of the calling function.
#define TROVANE_TRY(expr)                          \
    do {                                           \
        auto&& trovane_try_ = (expr);              \
        if (!trovane_try_.ok()) return trovane_try_.failure(); \
    } while (0)
