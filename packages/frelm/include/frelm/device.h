// The device styles are computed for: media type, viewport, pixel ratio, colour
// scheme, and the font-metrics provider for font-relative units.
#pragma once

#include <frelm/computed.h>

#include <memory>
#include <optional>
#include <string>

namespace frelm {

/// What the engine asks about fonts (lengths in CSS px at the requested size).
struct FontMetrics {
    std::optional<float> x_height;
    std::optional<float> zero_advance_measure;
    std::optional<float> cap_height;
    std::optional<float> ic_width;
    float ascent = 0;
    std::optional<float> script_percent_scale_down;
    std::optional<float> script_script_percent_scale_down;
};

/// Implemented by the document over its font collection. May be called from several
/// style threads at once.
class FontMetricsProvider {
public:
    virtual ~FontMetricsProvider() = default;
    virtual std::string debug_name() const = 0;
    virtual FontMetrics query_font_metrics(bool vertical, const ComputedValues& font, float base_size,
                                           std::uint32_t flags) const = 0;
    /// The default size of a generic family in CSS px.
    virtual float base_size_for_generic(GenericFamily generic) const = 0;
};

enum class ColorScheme : std::uint8_t { Light, Dark };

struct Device {
    Atom media_type = Atom("screen");
    float viewport_width = 0, viewport_height = 0;  // CSS px
    float device_pixel_ratio = 1;
    ColorScheme color_scheme = ColorScheme::Light;
    std::shared_ptr<const FontMetricsProvider> font_metrics;  // may be null: fallbacks apply
    /// Root font size used for rem before the root is styled.
    float default_font_size = 16;
    bool operator==(const Device&) const = default;
};

}  // namespace frelm
