// The property table: every longhand with its parser/computer, inheritance and
// initial value, and the shorthands with their expansion into longhands.
#pragma once

#include "syntax.h"

#include <frelm/computed.h>
#include <frelm/device.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frelm::props {

using PropertyId = std::uint16_t;
inline constexpr PropertyId INVALID = 0xFFFF;

/// What computing a value needs beyond its text.
struct Context {
    const ComputedValues* parent = nullptr;  // null for the root
    ComputedValues* style = nullptr;         // being built
    const Device* device = nullptr;
    float root_font_size = 16;
    const std::string* base_url = nullptr;
};

/// Cursor over the component values of one declaration value.
struct Input {
    const syntax::ComponentList& v;
    std::size_t i = 0;
    void skip_ws() {
        while (i < v.size() && v[i].is(syntax::TokenType::Whitespace)) ++i;
    }
    bool at_end() { skip_ws(); return i >= v.size(); }
    const syntax::ComponentValue* peek() { skip_ws(); return i < v.size() ? &v[i] : nullptr; }
    const syntax::ComponentValue* next() { skip_ws(); return i < v.size() ? &v[i++] : nullptr; }
    bool ident(std::string_view name) {
        auto* p = peek();
        if (p && p->is_ident(name)) { ++i; return true; }
        return false;
    }
};

using Computer = bool (*)(Input& in, Context& ctx);
using Copier = void (*)(ComputedValues& dst, const ComputedValues& src);
using Comparer = bool (*)(const ComputedValues& a, const ComputedValues& b);

struct Longhand {
    const char* name;
    bool inherited;
    Computer compute;  // parses the whole value and writes the computed value into ctx.style
    Copier copy;       // copies this property's computed value between styles
    Comparer same;     // whether two styles hold the same computed value of this property
    bool early;        // computed before the others (font-size and friends)
};

struct Shorthand {
    const char* name;
    std::vector<PropertyId> longhands;
    /// Splits a value into one component list per longhand (same order); missing parts
    /// are given as the single ident "initial". False when the value is invalid.
    bool (*expand)(const syntax::ComponentList& value, std::vector<syntax::ComponentList>& out);
};

const std::vector<Longhand>& longhands();
const std::vector<Shorthand>& shorthands();
PropertyId find_longhand(std::string_view name);   // ASCII case-insensitive; aliases included
int find_shorthand(std::string_view name);          // index, or -1

/// Whether two styles agree on every inherited longhand (what a child copies from its parent).
bool same_inherited(const ComputedValues& a, const ComputedValues& b);

/// Validates a longhand value with a neutral context (no var() inside).
bool validate(PropertyId id, const syntax::ComponentList& value);

/// Computes one longhand into ctx.style; false when the value is invalid there.
bool compute(PropertyId id, const syntax::ComponentList& value, Context& ctx);

/// Whether a valid value of longhand `id` computes the same on every element: it reads
/// no parent, font, viewport or root value and no other property of the style.
bool context_free(PropertyId id, const syntax::ComponentList& value);

/// Whether the list holds a var() anywhere.
bool contains_var(const syntax::ComponentList& value);

// Value pieces shared with the media queries and the presentational hints.
std::optional<float> parse_length_px(const syntax::ComponentValue& v, const Context& ctx);
std::optional<Rgba> parse_color_value(Input& in, bool& is_current);

}  // namespace frelm::props
