#pragma once
// Recoverable failures are values: a launcher operation yields its result or one
// human-readable message.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace trovane {

struct Failure {
    std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : data_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const std::string& error() const { return std::get<1>(data_).message; }
    Failure failure() const { return std::get<1>(data_); }

private:
    std::variant<T, Failure> data_;
};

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
