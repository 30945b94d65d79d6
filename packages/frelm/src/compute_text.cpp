// Longhand computers: font and text properties.
#include "property_compute.h"

namespace frelm::props::detail {

// ---- font and text -----------------------------------------------------------------------------

bool c_font_family(Input& in, Context& ctx) {
    // The new list is built apart and moved into the style at the end, so a bad item leaves the
    // old families in place.
    std::vector<FontFamily> list;
    auto items = split_commas(in.v);
    for (const auto& item : items) {
        if (item.empty()) return false;
        // A lone string is taken as a family name without a look at the generics, so "serif" in
        // quotes names a font while serif without them is the generic.
        if (item.size() == 1 && item[0].is(TokenType::String)) {
            list.push_back({Atom(item[0].token.text), GenericFamily::None});
            continue;
        }
        // An unquoted name may span several identifiers, joined by one space however they were
        // spaced, as in Times New Roman. A token of another type, such as a number, makes the
        // whole declaration invalid.
        std::string name;
        for (const auto& v : item) {
            if (v.is(TokenType::Whitespace)) continue;
            if (!v.is(TokenType::Ident)) return false;
            if (!name.empty()) name += ' ';
            name += v.token.text;
        }
        static const Kw<GenericFamily> generics[] = {
            {"serif", GenericFamily::Serif}, {"sans-serif", GenericFamily::SansSerif},
            {"monospace", GenericFamily::Monospace}, {"cursive", GenericFamily::Cursive},
            {"fantasy", GenericFamily::Fantasy}, {"system-ui", GenericFamily::SystemUi},
            {"-apple-system", GenericFamily::SystemUi},
        };
        bool generic = false;
        // Generics and the reserved words count only when they stand alone: a longer name that
        // contains one, such as Comic inherit, is kept as a plain family.
        if (item.size() == 1) {
            for (const auto& g : generics) {
                if (eq_ignore_ascii_case(name, g.name)) {
                    list.push_back({{}, g.value});
                    generic = true;
                    break;
                }
            }
            if (!generic && (eq_ignore_ascii_case(name, "inherit") || eq_ignore_ascii_case(name, "initial") ||
                             eq_ignore_ascii_case(name, "default") || eq_ignore_ascii_case(name, "unset")))
                return false;
        }
        if (!generic) list.push_back({Atom(name), GenericFamily::None});
    }
    S(ctx).font_family = std::move(list);
    // The items were read from the split lists and not through in, so its cursor is moved to the
    // end to mark the whole value as read.
    in.i = in.v.size();
    return true;
}

// Gives the size that the keyword medium stands for. A generic counts only when it is the sole
// family, so without device metrics monospace gives 13 while monospace, monospace gives 16. The
// families are read from the style in hand, so font-family has to be computed before font-size.
float generic_base_size(const Context& ctx) {
    GenericFamily g = GenericFamily::None;
    if (ctx.style && ctx.style->font_family.size() == 1) g = ctx.style->font_family[0].generic;
    if (ctx.device && ctx.device->font_metrics && g != GenericFamily::None)
        return ctx.device->font_metrics->base_size_for_generic(g);
    return g == GenericFamily::Monospace ? 13.0f : 16.0f;
}

// Keywords scale the generic's base size, while larger, smaller and lengths work from the parent.
// With a base of 16, x-large gives 16 * 3/2 = 24; with a parent of 20, larger gives 24 and 150%
// gives 30.
bool c_font_size(Input& in, Context& ctx) {
    static const Kw<float> kw[] = {{"xx-small", 3.f / 5}, {"x-small", 3.f / 4}, {"small", 8.f / 9},
                                   {"medium", 1.f}, {"large", 6.f / 5}, {"x-large", 3.f / 2},
                                   {"xx-large", 2.f}, {"xxx-large", 3.f}};
    float parent = ctx.parent ? ctx.parent->font_size : 16.0f;
    float scale;
    if (keyword(in, kw, scale)) { S(ctx).font_size = generic_base_size(ctx) * scale; return true; }
    if (in.ident("larger")) { S(ctx).font_size = parent * 1.2f; return true; }
    if (in.ident("smaller")) { S(ctx).font_size = parent / 1.2f; return true; }
    // em and percentages are relative to the parent's size: the style in hand reads as
    // having the parent's size while the length is worked out
    const float own = S(ctx).font_size;
    S(ctx).font_size = parent;
    auto lp = length_percentage(in, ctx, false);
    // Put back before the result is checked, so a value that fails leaves the style's size as it
    // was.
    S(ctx).font_size = own;
    if (!lp) return false;
    S(ctx).font_size = std::max(0.0f, lp->resolve(parent));
    return true;
}
bool c_font_weight(Input& in, Context& ctx) {
    float parent = ctx.parent ? ctx.parent->font_weight.value() : 400.0f;
    if (in.ident("normal")) { S(ctx).font_weight = FontWeight::of(400); return true; }
    if (in.ident("bold")) { S(ctx).font_weight = FontWeight::of(700); return true; }
    if (in.ident("bolder")) {
        // Steps up from the parent's weight: 300 gives 400, 400 gives 700, 600 gives 900. Above
        // 900 the parent's weight is kept, so 950 stays 950 and bolder never makes text lighter.
        S(ctx).font_weight = FontWeight::of(parent < 350 ? 400 : parent < 550 ? 700 : std::max(parent, 900.0f));
        return true;
    }
    if (in.ident("lighter")) {
        // Steps down in the same way: 800 gives 700, 600 gives 400, 400 gives 100. Below 100 the
        // parent's weight is kept, since 100 would be heavier.
        S(ctx).font_weight = FontWeight::of(parent < 100 ? parent : parent < 550 ? 100 : parent < 750 ? 400 : 700);
        return true;
    }
    auto v = number(in, false);
    if (!v || *v < 1 || *v > 1000) return false;
    S(ctx).font_weight = FontWeight::of(*v);
    return true;
}
bool c_font_style(Input& in, Context& ctx) {
    if (in.ident("normal")) { S(ctx).font_style = FontStyle{}; return true; }
    if (in.ident("italic")) { S(ctx).font_style = FontStyle{FontStyle::ITALIC}; return true; }
    if (in.ident("oblique")) {
        // oblique alone means 14 degrees. An angle that follows must lie from -90 to 90, both ends
        // included; one outside is refused, not clamped.
        float deg = 14;
        if (!in.at_end()) {
            auto a = angle_deg(in, false);
            if (!a || *a < -90 || *a > 90) return false;
            deg = *a;
        }
        S(ctx).font_style = FontStyle::oblique(deg);
        return true;
    }
    return false;
}
bool c_font_stretch(Input& in, Context& ctx) {
    static const Kw<float> kw[] = {{"ultra-condensed", 50}, {"extra-condensed", 62.5f}, {"condensed", 75},
                                   {"semi-condensed", 87.5f}, {"normal", 100}, {"semi-expanded", 112.5f},
                                   {"expanded", 125}, {"extra-expanded", 150}, {"ultra-expanded", 200}};
    float p;
    if (keyword(in, kw, p)) { S(ctx).font_stretch = FontStretch::of(p); return true; }
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Percentage) || v->token.number < 0) return false;
    ++in.i;
    // Large percentages are capped at 1000 while still double, before they are narrowed to float.
    // Negative ones were refused above.
    S(ctx).font_stretch = FontStretch::of(float(std::min(v->token.number, 1000.0)));
    return true;
}
bool c_font_variation_settings(Input& in, Context& ctx) {
    if (in.ident("normal")) { S(ctx).font_variation_settings.clear(); return true; }
    std::vector<FontVariation> list;
    for (const auto& item : split_commas(in.v)) {
        // Each item gets its own Input and must be exactly a string of four bytes and one number,
        // such as "wght" 650.
        Input it{item};
        const ComponentValue* t = it.next();
        if (!t || !t->is(TokenType::String) || t->token.text.size() != 4) return false;
        auto n = number(it);
        if (!n || !it.at_end()) return false;
        // The four bytes are packed with the first one highest, so "wght" becomes 0x77676874. The
        // cast to an unsigned byte stops a char above 0x7f from sign-extending over the bits
        // already packed.
        std::uint32_t tag = 0;
        for (char c : t->token.text) tag = (tag << 8) | std::uint8_t(c);
        list.push_back({tag, *n});
    }
    S(ctx).font_variation_settings = std::move(list);
    in.i = in.v.size();
    return true;
}
bool c_line_height(Input& in, Context& ctx) {
    if (in.ident("normal")) { S(ctx).line_height = {}; return true; }
    std::size_t save = in.i;
    // A plain number is tried before a length, so that 1.5 is kept as a factor and not turned into
    // a fixed length.
    if (auto n = number(in, false)) { S(ctx).line_height = {LineHeight::Kind::Number, *n}; return true; }
    in.i = save;
    auto lp = length_percentage(in, ctx, false);
    if (!lp) return false;
    // Percentages use the element's own font size, so 150% at 20 becomes the fixed length 30.
    // font-size must therefore be final before line-height is computed.
    S(ctx).line_height = {LineHeight::Kind::Length, lp->resolve(S(ctx).font_size)};
    return true;
}
// Shared by letter-spacing and word-spacing. out is the style's own field and is written only once
// the value has been read, so a failed value leaves it alone; normal stores a default
// LengthPercentage.
bool spacing(Input& in, Context& ctx, LengthPercentage& out) {
    if (in.ident("normal")) { out = {}; return true; }
    auto lp = length_percentage(in, ctx);
    if (!lp) return false;
    out = *lp;
    return true;
}
bool c_letter_spacing(Input& in, Context& ctx) { return spacing(in, ctx, S(ctx).letter_spacing); }
bool c_word_spacing(Input& in, Context& ctx) { return spacing(in, ctx, S(ctx).word_spacing); }
bool c_text_align(Input& in, Context& ctx) {
    // The -webkit- forms of left, right and center keep values of their own, so later code can
    // tell them from the plain ones.
    static const Kw<TextAlign> t[] = {
        {"start", TextAlign::Start}, {"end", TextAlign::End}, {"left", TextAlign::Left},
        {"right", TextAlign::Right}, {"center", TextAlign::Center}, {"justify", TextAlign::Justify},
        {"match-parent", TextAlign::Start}, {"-webkit-left", TextAlign::LegacyLeft},
        {"-webkit-right", TextAlign::LegacyRight}, {"-webkit-center", TextAlign::LegacyCenter},
        {"-webkit-match-parent", TextAlign::Start},
    };
    return keyword(in, t, S(ctx).text_align);
}
bool c_text_indent(Input& in, Context& ctx) {
    return assign(length_percentage(in, ctx), S(ctx).text_indent);
}
bool c_text_transform(Input& in, Context& ctx) {
    static const Kw<TextTransform> t[] = {{"none", TextTransform::None}, {"capitalize", TextTransform::Capitalize},
                                          {"uppercase", TextTransform::Uppercase},
                                          {"lowercase", TextTransform::Lowercase}};
    return keyword(in, t, S(ctx).text_transform);
}
bool c_white_space(Input& in, Context& ctx) {
    static const Kw<WhiteSpace> t[] = {{"normal", WhiteSpace::Normal}, {"pre", WhiteSpace::Pre},
                                       {"nowrap", WhiteSpace::Nowrap}, {"pre-wrap", WhiteSpace::PreWrap},
                                       {"break-spaces", WhiteSpace::BreakSpaces}, {"pre-line", WhiteSpace::PreLine}};
    return keyword(in, t, S(ctx).white_space);
}
bool c_word_break(Input& in, Context& ctx) {
    static const Kw<WordBreak> t[] = {{"normal", WordBreak::Normal}, {"break-all", WordBreak::BreakAll},
                                      {"keep-all", WordBreak::KeepAll}, {"break-word", WordBreak::BreakWord}};
    return keyword(in, t, S(ctx).word_break);
}
bool c_overflow_wrap(Input& in, Context& ctx) {
    static const Kw<OverflowWrap> t[] = {{"normal", OverflowWrap::Normal}, {"break-word", OverflowWrap::BreakWord},
                                         {"anywhere", OverflowWrap::Anywhere}};
    return keyword(in, t, S(ctx).overflow_wrap);
}
bool c_text_overflow(Input& in, Context& ctx) {
    static const Kw<TextOverflow> t[] = {{"clip", TextOverflow::Clip}, {"ellipsis", TextOverflow::Ellipsis}};
    return keyword(in, t, S(ctx).text_overflow);
}
bool c_vertical_align(Input& in, Context& ctx) {
    using K = VerticalAlign::Kind;
    static const Kw<K> t[] = {{"baseline", K::Baseline}, {"sub", K::Sub}, {"super", K::Super}, {"top", K::Top},
                              {"text-top", K::TextTop}, {"middle", K::Middle}, {"bottom", K::Bottom},
                              {"text-bottom", K::TextBottom}};
    K k;
    if (keyword(in, t, k)) { S(ctx).vertical_align = {k, {}}; return true; }
    auto lp = length_percentage(in, ctx);
    if (!lp) return false;
    // The length is stored with its percentage part still open, unlike line-height, which is
    // resolved at once.
    S(ctx).vertical_align = {K::Length, *lp};
    return true;
}
bool c_text_decoration_line(Input& in, Context& ctx) {
    // none is tested in first place only; after another line keyword it reaches the final else
    // below and makes the value invalid.
    if (in.ident("none")) { S(ctx).text_decoration_line = {}; return true; }
    std::uint8_t bits = 0;
    while (!in.at_end()) {
        std::uint8_t b = 0;
        if (in.ident("underline")) b = TextDecorationLine::UNDERLINE;
        else if (in.ident("overline")) b = TextDecorationLine::OVERLINE;
        else if (in.ident("line-through")) b = TextDecorationLine::LINE_THROUGH;
        else if (in.ident("blink")) b = TextDecorationLine::BLINK;
        else return false;
        // Each line is one bit, and a bit seen before means a repeated keyword: underline overline
        // is accepted in either order, underline underline isn't.
        if (bits & b) return false;
        bits |= b;
    }
    if (!bits) return false;
    S(ctx).text_decoration_line = {bits};
    return true;
}
bool c_text_decoration_style(Input& in, Context& ctx) {
    if (in.ident("wavy")) { S(ctx).text_decoration_style = LineStyle::Wavy; return true; }
    auto v = line_style(in);
    if (!v || (*v != LineStyle::Solid && *v != LineStyle::Double && *v != LineStyle::Dotted && *v != LineStyle::Dashed))
        return false;
    S(ctx).text_decoration_style = *v;
    return true;
}
bool c_text_decoration_color(Input& in, Context& ctx) {
    return assign(color(in), S(ctx).text_decoration_color);
}
bool c_text_decoration_thickness(Input& in, Context& ctx) {
    using K = TextDecorationThickness::Kind;
    if (in.ident("auto")) { S(ctx).text_decoration_thickness = {K::Auto, {}}; return true; }
    if (in.ident("from-font")) { S(ctx).text_decoration_thickness = {K::FromFont, {}}; return true; }
    auto lp = length_percentage(in, ctx);
    if (!lp) return false;
    S(ctx).text_decoration_thickness = {K::Length, *lp};
    return true;
}

}  // namespace frelm::props::detail
