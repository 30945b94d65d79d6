/*
 * Keeps a success or a failure in one variant and tells them apart by position, so callers test
 * ok() before reading value() or error().
 */
#pragma once
// Recoverable outcomes: a value, or the failure that took its place.

#include <utility>
#include <variant>

namespace ordane {

template <class T, class E>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return v_.index() == 0; }
    // Throws std::bad_variant_access when the result holds a failure.
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const E& error() const { return std::get<1>(v_); }

private:
    // Building by index rather than by type keeps Result<std::string, std::string> unambiguous.
    template <std::size_t I, class A>
    Result(std::in_place_index_t<I> tag, A&& a) : v_(tag, std::forward<A>(a)) {}
    std::variant<T, E> v_;
};

}  // namespace ordane
