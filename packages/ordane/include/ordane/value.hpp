#pragma once
// The value a dynamic attribute takes at one render.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace ordane {

class Event;

// A handler run for the events named by its attribute. Copies share the handler.
struct Listener {
    Listener() = default;
    template <class F>
        requires std::is_invocable_v<F&, Event&>
    Listener(F fn) : fn(std::make_shared<const std::function<void(Event&)>>(std::move(fn))) {}
    std::shared_ptr<const std::function<void(Event&)>> fn;
};

// Base of values that the framework passes through unread (a host's
// sub-document slot, for one). Hosts recover the type with a dynamic cast.
class OpaqueValue {
public:
    virtual ~OpaqueValue() = default;
};

class AttributeValue {
public:
    enum class Kind : std::uint8_t { None, Text, Float, Int, Bool, Listener, Opaque };

    AttributeValue() = default;  // none: the attribute is absent
    AttributeValue(std::string text) : v_(std::move(text)) {}
    AttributeValue(const char* text) : v_(std::string(text)) {}
    AttributeValue(std::string_view text) : v_(std::string(text)) {}
    AttributeValue(double number) : v_(number) {}
    template <class T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    AttributeValue(T number) : v_(static_cast<std::int64_t>(number)) {}
    AttributeValue(bool flag) : v_(flag) {}
    AttributeValue(Listener listener) : v_(std::move(listener)) {}
    AttributeValue(std::shared_ptr<OpaqueValue> value) : v_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_none() const { return kind() == Kind::None; }
    bool is_listener() const { return kind() == Kind::Listener; }

    const std::string& as_text() const { return std::get<std::string>(v_); }
    double as_float() const { return std::get<double>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    bool as_bool() const { return std::get<bool>(v_); }
    const Listener& as_listener() const { return std::get<Listener>(v_); }
    const std::shared_ptr<OpaqueValue>& as_opaque() const { return std::get<std::shared_ptr<OpaqueValue>>(v_); }

    // Whether writing `other` over this value would change the output: same kind
    // and same content; any two listeners are the same, opaque values compare by
    // identity, and NaN equals NaN.
    bool same_as(const AttributeValue& other) const;

private:
    std::variant<std::monostate, std::string, double, std::int64_t, bool, Listener,
                 std::shared_ptr<OpaqueValue>>
        v_;
};

}  // namespace ordane
