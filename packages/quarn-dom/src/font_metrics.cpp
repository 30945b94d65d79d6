/*
 * Finds the fonts that match an element's computed style and measures them. The style's families
 * and attributes are turned into a query, the collection answers with candidate fonts, and these
 * supply the widths of "0" and of one ideograph as well as the vertical metrics. A measurement
 * holds the shared font context's lock from start to end.
 */
#include <quarn_dom/font_metrics.hpp>

namespace quarn_dom {

namespace {

text::GenericFamily to_text_generic(frelm::GenericFamily g) {
    switch (g) {
    case frelm::GenericFamily::Serif: return text::GenericFamily::Serif;
    case frelm::GenericFamily::Monospace: return text::GenericFamily::Monospace;
    case frelm::GenericFamily::Cursive: return text::GenericFamily::Cursive;
    case frelm::GenericFamily::Fantasy: return text::GenericFamily::Fantasy;
    case frelm::GenericFamily::SystemUi: return text::GenericFamily::SystemUi;
    // No generic family is treated as sans-serif.
    case frelm::GenericFamily::None:
    case frelm::GenericFamily::SansSerif: break;
    }
    return text::GenericFamily::SansSerif;
}

constexpr char32_t ZERO = U'0';
constexpr char32_t WATER = U'\u6C34';  // the ideographic advance of the ic unit
constexpr char32_t SPACE = U' ';

}  // namespace

text::FontAttributes font_query_attributes(const frelm::ComputedValues& font) {
    text::FontAttributes a;
    // The style stores a percentage and the query wants a ratio: 75% becomes 0.75.
    a.stretch = font.font_stretch.percent() / 100.0f;
    a.weight = font.font_weight.value();
    if (font.font_style.is_normal())
        a.style = text::FontStyle::normal();
    else if (font.font_style.is_italic())
        a.style = text::FontStyle::italic();
    else
        a.style = text::FontStyle::oblique(font.font_style.oblique_degrees());
    return a;
}

// Keeps the style's order, which sets the preference. An empty name marks a generic family. The
// list can come back empty when none of the names is known.
std::vector<text::QueryFamily> font_query_families(const text::FontCollection& collection,
                                                   const frelm::ComputedValues& font) {
    std::vector<text::QueryFamily> out;
    for (const frelm::FontFamily& f : font.font_family) {
        if (f.name.empty()) {
            out.emplace_back(to_text_generic(f.generic));
        } else if (auto id = collection.family_by_name(f.name.str())) {
            out.emplace_back(*id);
        }  // unknown names are skipped
    }
    return out;
}

frelm::FontMetrics QuarnFontMetricsProvider::query_font_metrics(bool, const frelm::ComputedValues& font,
                                                                float base_size, std::uint32_t) const {
    // The collection and its source cache are reached through this guard, so it must outlive their
    // use.
    text::SharedFontContext::Guard guard = fonts_.lock();
    text::FontContext& context = *guard;
    text::FontCollection& collection = context.collection;
    const std::vector<text::QueryFamily> families = font_query_families(collection, font);
    const std::vector<text::QueryFont> candidates =
        collection.query(families, font_query_attributes(font), context.source_cache);
    std::vector<text::Variation> variations;
    variations.reserve(font.font_variation_settings.size());
    for (const frelm::FontVariation& v : font.font_variation_settings) variations.push_back({v.tag, v.value});

    frelm::FontMetrics out;
    out.zero_advance_measure = text::char_advance(context, candidates, ZERO, base_size, variations);
    out.ic_width = text::char_advance(context, candidates, WATER, base_size, variations);
    // The first candidate with a space supplies all the vertical metrics, so they come from a
    // single font. If none has one, the fields keep their defaults.
    for (const text::QueryFont& candidate : candidates) {
        if (!collection.maps_char(candidate.data, SPACE)) continue;
        const std::vector<float> coords = collection.normalized_coords(candidate.data, variations);
        const text::FontMetrics m = collection.metrics(candidate.data, base_size, coords);
        // An x-height of zero counts as unknown and leaves the field unset.
        if (m.x_height && *m.x_height != 0) out.x_height = m.x_height;
        out.cap_height = m.cap_height;
        out.ascent = m.ascent;
        break;
    }
    return out;
}

float QuarnFontMetricsProvider::base_size_for_generic(frelm::GenericFamily generic) const {
    // Monospace text starts smaller by default, as is usual in browsers.
    return generic == frelm::GenericFamily::Monospace ? 13.0f : 16.0f;
}

}  // namespace quarn_dom
