// The font collection: system fonts, registered font blobs, generic families and
// per-character fallback; the shared font context that guards it with one mutex.
#pragma once

#include <text/blob.h>
#include <text/font.h>
#include <text/system_fonts.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace text {

using FamilyId = std::uint32_t;

/// The bytes of one font file plus the face index inside it.
struct FontData {
    Blob blob;
    std::uint32_t index = 0;
    friend bool operator==(const FontData& a, const FontData& b) { return a.blob == b.blob && a.index == b.index; }
};

/// One face of a family, as the collection knows it before its data is loaded.
struct FontInfo {
    std::uint32_t id = 0;       ///< index in the collection's font table
    FamilyId family = 0;
    FontAttributes attributes;  ///< weight is the default of a variable weight axis
    float weight_min = 0.0f;    ///< weight range of a variable face (equal to weight otherwise)
    float weight_max = 0.0f;
};

/// A family and its faces.
struct FamilyInfo {
    FamilyId id = 0;
    std::string name;
    std::vector<std::uint32_t> fonts;  ///< FontInfo ids
};

/// A family entry of a query: a family of the collection, or a generic family.
using QueryFamily = std::variant<FamilyId, GenericFamily>;

/// A matched font with what the renderer must synthesise.
struct QueryFont {
    std::uint32_t font_id = 0;
    FontData data;
    float synthetic_skew = 0.0f;  ///< degrees, for italic or oblique without such a face
    bool synthetic_bold = false;
};

class FontCollection;

/// Loads font data for faces that live in files (system fonts) and keeps it.
class SourceCache {
public:
    /// The data of a file (its path as UTF-8 text), read once; an empty blob when
    /// the file cannot be read.
    Blob load(const std::string& path);

private:
    struct Entry {
        std::string path;
        Blob blob;
    };
    std::vector<Entry> entries_;
};

/// Metrics of a face at a size, in pixels (y up: descent and underline offsets
/// below the baseline are negative, as the font stores them).
struct FontMetrics {
    float units_per_em = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;   ///< positive distance below the baseline
    float leading = 0.0f;
    std::optional<float> x_height;
    std::optional<float> cap_height;
    float underline_offset = 0.0f;
    float underline_size = 0.0f;
    float strikethrough_offset = 0.0f;
    float strikethrough_size = 0.0f;
};

/// One command of a glyph outline; points in pixels, y up from the baseline.
struct OutlineCommand {
    enum class Verb : std::uint8_t { MoveTo, LineTo, QuadTo, CubicTo, Close };
    Verb verb = Verb::MoveTo;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;  ///< control points (as the verb needs) and end point
};

struct CollectionOptions {
    bool system_fonts = true;
};

/// Every family and face the text stack can use. Not thread-safe: reach it through
/// `SharedFontContext`.
class FontCollection {
public:
    explicit FontCollection(CollectionOptions options = {});
    ~FontCollection();
    FontCollection(FontCollection&&) noexcept;
    FontCollection& operator=(FontCollection&&) noexcept;
    FontCollection(const FontCollection&) = delete;
    FontCollection& operator=(const FontCollection&) = delete;

    /// Registers every face of a blob. Families are named by their typographic family
    /// name (name 16) when the face has one, else by the legacy name (name 1).
    /// Returns each touched family with the font ids added to it.
    std::vector<std::pair<FamilyId, std::vector<std::uint32_t>>> register_fonts(const Blob& blob);

    /// A family by name, compared without regard to ASCII case.
    std::optional<FamilyId> family_by_name(std::string_view name) const;
    const FamilyInfo* family(FamilyId id) const;
    std::size_t family_count() const;
    const FontInfo* font(std::uint32_t font_id) const;

    /// The fallback family list of a generic family (families the collection knows, best first).
    std::vector<FamilyId> generic_families(GenericFamily generic);
    /// Replaces the fallback list of a generic family.
    void set_generic_families(GenericFamily generic, std::vector<FamilyId> families);

    /// The data of a face (system faces are read through the cache); none when it cannot be read.
    std::optional<FontData> load(std::uint32_t font_id, SourceCache& cache);
    /// The best face of a family for the attributes (CSS font matching).
    std::optional<QueryFont> match(FamilyId family, const FontAttributes& attributes, SourceCache& cache);
    /// Candidate faces in preference order: one per family, families in list order, generic
    /// families expanded into their fallback lists. Faces whose data does not load are left out.
    std::vector<QueryFont> query(std::span<const QueryFamily> families, const FontAttributes& attributes,
                                 SourceCache& cache);
    /// A face for a character none of the query's faces has; prefers the emoji family when asked.
    std::optional<QueryFont> fallback(char32_t c, const FontAttributes& attributes, bool prefer_emoji,
                                      SourceCache& cache);

    // Font reading (all sizes in pixels per em).
    /// Whether the face's character map maps c.
    bool maps_char(const FontData& font, char32_t c);
    /// Nominal glyph of c, if mapped.
    std::optional<std::uint32_t> glyph_for_char(const FontData& font, char32_t c);
    /// Variation axes of the face.
    std::vector<AxisInfo> axes(const FontData& font);
    /// Normalised coordinates (-1..1) for the face's axes; all zero without settings.
    std::vector<float> normalized_coords(const FontData& font, std::span<const Variation> variations);
    FontMetrics metrics(const FontData& font, float size, std::span<const float> coords);
    /// Horizontal advance of a glyph at a size with normalised coordinates.
    float glyph_advance(const FontData& font, std::uint32_t glyph, float size, std::span<const float> coords);
    /// The outline of a glyph at a size with normalised coordinates (empty for bitmap-only glyphs).
    std::vector<OutlineCommand> glyph_outline(const FontData& font, std::uint32_t glyph, float size,
                                              std::span<const float> coords);

    /// Private: shaping and fallback machinery shared with the layout builder.
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

/// The font collection plus its source cache, the text stack's font context.
struct FontContext {
    FontCollection collection;
    SourceCache source_cache;

    FontContext() = default;
    explicit FontContext(CollectionOptions options) : collection(options) {}
};

/// A `FontContext` shared by reference count behind one mutex. Copies share it.
class SharedFontContext {
public:
    explicit SharedFontContext(FontContext context);

    /// Exclusive access for the lifetime of the guard.
    class Guard {
    public:
        FontContext& operator*() const { return *context_; }
        FontContext* operator->() const { return context_; }

    private:
        friend class SharedFontContext;
        Guard(std::mutex& mutex, FontContext& context) : lock_(mutex), context_(&context) {}
        std::unique_lock<std::mutex> lock_;
        FontContext* context_;
    };

    Guard lock() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

/// Convenience for the CSS engine's font-metrics provider: the horizontal advance of a
/// character in the first candidate that maps it, or nothing.
std::optional<float> char_advance(FontContext& context, std::span<const QueryFont> candidates, char32_t c,
                                  float size, std::span<const Variation> variations);

}  // namespace text
