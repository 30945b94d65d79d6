// Font facts for font-relative CSS units (ex, ch, cap, ic), answered from the document's
// font collection so that the units agree with the glyphs that are finally drawn.
#pragma once

#include <frelm/device.h>
#include <text/font_collection.h>

#include <string>
#include <vector>

namespace quarn_dom {

/// The style engine's font-metrics provider over the document's shared font context. Safe to
/// call from several style threads: each call holds the font-context mutex throughout.
class QuarnFontMetricsProvider final : public frelm::FontMetricsProvider {
public:
    explicit QuarnFontMetricsProvider(text::SharedFontContext fonts) : fonts_(std::move(fonts)) {}

    std::string debug_name() const override { return "QuarnFontMetricsProvider"; }
    /// Horizontal metrics at `base_size` CSS px; `vertical` and `flags` are not used.
    frelm::FontMetrics query_font_metrics(bool vertical, const frelm::ComputedValues& font, float base_size,
                                          std::uint32_t flags) const override;
    /// 13 px for monospace, 16 px for every other generic family.
    float base_size_for_generic(frelm::GenericFamily generic) const override;

private:
    text::SharedFontContext fonts_;
};

/// The stretch, weight and style a computed font asks the font collection for.
text::FontAttributes font_query_attributes(const frelm::ComputedValues& font);
/// The families of a computed font's family list, in order: named families the collection
/// knows, generic families as generic entries (none counts as sans-serif).
std::vector<text::QueryFamily> font_query_families(const text::FontCollection& collection,
                                                   const frelm::ComputedValues& font);

}  // namespace quarn_dom
