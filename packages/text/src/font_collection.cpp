// Font collection: families, faces, matching, generic families and fallback.
#include "font_impl.h"

#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace text {

// Changes A to Z and nothing else, whatever the locale. Bytes of multi-byte UTF-8 characters pass
// through untouched, so names differing only in the case of such letters remain distinct keys.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return out;
}

// ---------------------------------------------------------------------------
// Source cache

namespace {

// A file path given as UTF-8 text. Windows opens a narrow path in the ANSI code
// page, which has no form for most characters of a user's name: the path goes
// through its wide form there. Text that is not UTF-8 names no file.
std::optional<std::filesystem::path> file_path(const std::string& utf8) {
#ifdef _WIN32
    // Converting the UTF-8 text to the wide form throws when the text is malformed; that is turned
    // into an empty result, which load treats like a file that did not open.
    try {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
#else
    return std::filesystem::path(utf8);
#endif
}

}  // namespace

// Returns the same blob for the same path string. The comparison is exact, so two spellings of one
// path are read and stored separately.
Blob SourceCache::load(const std::string& path) {
    for (const Entry& e : entries_) {
        if (e.path == path) return e.blob;
    }
    std::ifstream in;
    if (auto file = file_path(path)) in.open(*file, std::ios::binary | std::ios::ate);
    Blob blob;
    if (in) {
        // The stream was opened at its end, so the position is the file size. A failed query gives
        // -1, and the check for a positive size turns that into an empty buffer.
        std::streamoff size = in.tellg();
        std::vector<std::uint8_t> bytes(size > 0 ? std::size_t(size) : 0);
        in.seekg(0);
        if (!bytes.empty() && in.read(reinterpret_cast<char*>(bytes.data()), size)) {
            blob = Blob::from_vector(std::move(bytes));
        }
    }
    // Failures are stored too, as an empty blob, so a missing file is not opened again on each
    // lookup.
    entries_.push_back({path, blob});
    return blob;
}

// ---------------------------------------------------------------------------
// Impl

FontCollection::Impl::~Impl() {
    // The map holds the one reference to each font and face that loaded created. Copies of a
    // LoadedFace made elsewhere must not release them.
    for (auto& [key, f] : faces) {
        hb_font_destroy(f.font);
        hb_face_destroy(f.face);
    }
}

// An id is the index into families, so entries must not be removed or reordered. The lookup
// ignores ASCII case, and the spelling seen first is kept as the family's name.
FamilyId FontCollection::Impl::family_for_name(const std::string& name) {
    std::string key = ascii_lower(name);
    if (auto it = family_names.find(key); it != family_names.end()) return it->second;
    FamilyId id = FamilyId(families.size());
    families.push_back({id, name, {}});
    family_names.emplace(std::move(key), id);
    return id;
}

// Creates the HarfBuzz objects for a face once and keeps them under the blob's id and the face
// index. The font is shared by later calls, so variations go on a sub-font and not on this one.
LoadedFace& FontCollection::Impl::loaded(const FontData& data) {
    auto key = std::make_pair(data.blob.id(), data.index);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    // HarfBuzz borrows the bytes in this mode and gets no callback to free them, so they have to
    // outlive the face.
    hb_blob_t* hb_blob = hb_blob_create(reinterpret_cast<const char*>(data.blob.data().data()),
                                        unsigned(data.blob.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    LoadedFace f;
    f.blob = data.blob;
    f.face = hb_face_create(hb_blob, data.index);
    // The face holds its own reference to the blob, so the one from creation is dropped here.
    hb_blob_destroy(hb_blob);
    f.font = hb_font_create(f.face);
    unsigned upem = hb_face_get_upem(f.face);
    f.upem = float(upem ? upem : 1000);
    // With the scale equal to the units per em, HarfBuzz answers in font units, and callers
    // multiply by size / upem. At 2048 units and size 16 an advance of 1024 becomes 8.
    hb_font_set_scale(f.font, int(f.upem), int(f.upem));
    return faces.emplace(key, f).first->second;
}

// The font id is an index into fonts. In-memory fonts are returned directly, while file fonts are
// read on first use through the cache. An unknown id or unreadable file gives no value.
std::optional<FontData> FontCollection::Impl::load(std::uint32_t font_id, SourceCache& cache) {
    if (font_id >= fonts.size()) return std::nullopt;
    const FontRecord& r = fonts[font_id];
    if (const Blob* b = std::get_if<Blob>(&r.source)) return FontData{*b, r.index};
    Blob blob = cache.load(std::get<std::string>(r.source));
    if (blob.empty()) return std::nullopt;
    return FontData{blob, r.index};
}

// ---------------------------------------------------------------------------
// Collection

FontCollection::FontCollection(CollectionOptions options) : impl_(std::make_unique<Impl>()) {
    // Without system fonts the source stays null, and generic_families and fallback test for that.
    if (!options.system_fonts) return;
    impl_->system = make_system_font_source();
    for (SystemFontEntry& e : impl_->system->fonts()) {
        if (e.family.empty()) continue;
        FamilyId fam = impl_->family_for_name(e.family);
        FontRecord r;
        // The id is the record's future index, so it must be taken before the push and nothing may
        // be added to fonts in between.
        r.info.id = std::uint32_t(impl_->fonts.size());
        r.info.family = fam;
        r.info.attributes = e.attributes;
        // The attributes come from the system's listing; no font file is opened here. Both ends of
        // the weight range therefore get the one listed weight.
        r.info.weight_min = r.info.weight_max = e.attributes.weight;
        r.source = std::move(e.path);
        r.index = e.index;
        impl_->families[fam].fonts.push_back(r.info.id);
        impl_->fonts.push_back(std::move(r));
    }
}

// Defaulted here and not in the header, since destroying the unique_ptr needs the complete Impl
// type.
FontCollection::~FontCollection() = default;
FontCollection::FontCollection(FontCollection&&) noexcept = default;
FontCollection& FontCollection::operator=(FontCollection&&) noexcept = default;

namespace {

std::string face_name(hb_face_t* face, hb_ot_name_id_t id) {
    // The first call only asks for the length, which leaves out the terminator. The second needs
    // room for it, hence len + 1, and reports the bytes written, to which the string is then cut.
    unsigned len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
    if (len == 0) return {};
    std::string s(len + 1, '\0');
    unsigned size = len + 1;
    hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, s.data());
    s.resize(size);
    return s;
}

FontAttributes face_attributes(hb_font_t* font) {
    FontAttributes a;
    a.weight = hb_style_get_value(font, HB_STYLE_TAG_WEIGHT);
    float width = hb_style_get_value(font, HB_STYLE_TAG_WIDTH);
    // HarfBuzz gives the width in percent, so 75 becomes 0.75. A value of zero or less counts as
    // normal width.
    a.stretch = width > 0 ? width / 100.0f : 1.0f;
    if (hb_style_get_value(font, HB_STYLE_TAG_ITALIC) > 0.5f) {
        a.style = FontStyle::italic();
    } else {
        float slant = hb_style_get_value(font, HB_STYLE_TAG_SLANT_ANGLE);
        // HarfBuzz measures the angle counter-clockwise, which makes a forward lean negative. The
        // sign is turned so that -12 becomes an oblique of 12 degrees.
        if (std::fabs(slant) > 0.01f) a.style = FontStyle::oblique(-slant);
    }
    return a;
}

// CSS font matching: a key that orders faces by preference (smaller is better).
struct MatchKey {
    float stretch = 0, style = 0, weight = 0;
    bool operator<(const MatchKey& o) const {
        if (stretch != o.stretch) return stretch < o.stretch;
        if (style != o.style) return style < o.style;
        return weight < o.weight;
    }
};

float stretch_distance(float want, float have) {
    if (have == want) return 0;
    // Narrower preferred for want <= 1, wider otherwise; the other direction ranks after.
    bool preferred = want <= 1.0f ? have < want : have > want;
    // The added 100 puts every width on the wrong side behind the preferred ones, as long as
    // distances stay below it. For a wanted 1.0, a face at 0.75 scores 0.25 and one at 1.25 scores
    // 100.25.
    return std::fabs(have - want) + (preferred ? 0.0f : 100.0f);
}

// Ranks the three kinds from 0 to 2 for the wanted one. A slanted request accepts the other
// slanted kind before an upright face; an upright request takes oblique before italic.
float style_rank(const FontStyle& want, const FontStyle& have) {
    using K = FontStyle::Kind;
    auto order = [&](K a, K b, K c) { return have.kind == a ? 0.0f : have.kind == b ? 1.0f : have.kind == c ? 2.0f : 3.0f; };
    switch (want.kind) {
    case K::Italic: return order(K::Italic, K::Oblique, K::Normal);
    case K::Oblique: return order(K::Oblique, K::Italic, K::Normal);
    case K::Normal: break;
    }
    return order(K::Normal, K::Oblique, K::Italic);
}

// A weight inside the face's range costs nothing; otherwise the nearer end of the range is
// compared. The steps of 1000 keep the groups apart, whatever the distance within them.
float weight_distance(float want, float min, float max) {
    if (want >= min && want <= max) return 0;
    float have = want < min ? min : max;
    float d = std::fabs(have - want);
    // Wanted weights from 400 to 500 look first upwards to 500, then below, then above 500. For
    // 400, a face at 500 scores 100, one at 300 scores 1100 and one at 700 scores 2300.
    if (want >= 400 && want <= 500) {
        if (have > want && have <= 500) return d;
        if (have < want) return 1000 + d;
        return 2000 + d;
    }
    // Light weights prefer still lighter faces and heavy ones still heavier. For 300, a face at
    // 200 scores 100 and one at 400 scores 1100; for 600, a face at 700 scores 100 and one at 500
    // scores 1100.
    if (want < 400) return have < want ? d : 1000 + d;
    return have > want ? d : 1000 + d;
}

}  // namespace

// Adds every named face of a font file or collection held in memory, and returns the new font ids
// grouped by family in the order the families first appear. An empty blob adds nothing.
std::vector<std::pair<FamilyId, std::vector<std::uint32_t>>> FontCollection::register_fonts(const Blob& blob) {
    std::vector<std::pair<FamilyId, std::vector<std::uint32_t>>> out;
    if (blob.empty()) return out;
    hb_blob_t* hb_blob = hb_blob_create(reinterpret_cast<const char*>(blob.data().data()), unsigned(blob.size()),
                                        HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    unsigned count = hb_face_count(hb_blob);
    // This blob served only for counting; loaded wraps the same bytes again for each face.
    hb_blob_destroy(hb_blob);
    for (unsigned i = 0; i < count; ++i) {
        LoadedFace& f = impl_->loaded(FontData{blob, i});
        // The typographic name keeps all styles of a large family together, where the older name
        // may split them into several. A face with neither name is skipped.
        std::string family = face_name(f.face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
        if (family.empty()) family = face_name(f.face, HB_OT_NAME_ID_FONT_FAMILY);
        if (family.empty()) continue;
        FamilyId fam = impl_->family_for_name(family);
        FontRecord r;
        r.info.id = std::uint32_t(impl_->fonts.size());
        r.info.family = fam;
        r.info.attributes = face_attributes(f.font);
        // A fixed font has a range of one weight. A weight axis widens it below, so that matching
        // treats every weight on the axis as an exact hit.
        r.info.weight_min = r.info.weight_max = r.info.attributes.weight;
        unsigned axis_count = hb_ot_var_get_axis_count(f.face);
        std::vector<hb_ot_var_axis_info_t> infos(axis_count);
        hb_ot_var_get_axis_infos(f.face, 0, &axis_count, infos.data());
        for (unsigned a = 0; a < axis_count; ++a) {
            if (infos[a].tag == HB_OT_TAG_VAR_AXIS_WEIGHT) {
                r.info.weight_min = infos[a].min_value;
                r.info.weight_max = infos[a].max_value;
            }
        }
        r.source = blob;
        r.index = i;
        impl_->families[fam].fonts.push_back(r.info.id);
        // The faces of one file may belong to different families, so an existing group is looked
        // up before a new one is added.
        auto it = std::find_if(out.begin(), out.end(), [&](auto& p) { return p.first == fam; });
        if (it == out.end()) {
            out.push_back({fam, {}});
            it = out.end() - 1;
        }
        it->second.push_back(r.info.id);
        impl_->fonts.push_back(std::move(r));
    }
    // A new font may cover a character that was recorded as having no fallback, so the recorded
    // answers are dropped.
    impl_->fallback_cache.clear();
    return out;
}

std::optional<FamilyId> FontCollection::family_by_name(std::string_view name) const {
    auto it = impl_->family_names.find(ascii_lower(name));
    if (it == impl_->family_names.end()) return std::nullopt;
    return it->second;
}

// Returns a pointer into the collection's own list, or null for an unknown id. Do not hold it
// across a registration, which adds to that list.
const FamilyInfo* FontCollection::family(FamilyId id) const {
    return id < impl_->families.size() ? &impl_->families[id] : nullptr;
}

std::size_t FontCollection::family_count() const { return impl_->families.size(); }

const FontInfo* FontCollection::font(std::uint32_t font_id) const {
    return font_id < impl_->fonts.size() ? &impl_->fonts[font_id].info : nullptr;
}

// The list is worked out on first use and then kept in its slot; set_generic_families replaces it.
std::vector<FamilyId> FontCollection::generic_families(GenericFamily generic) {
    auto& slot = impl_->generics[std::size_t(generic)];
    if (!slot) {
        std::vector<FamilyId> ids;
        if (impl_->system) {
            for (const std::string& name : impl_->system->generic_family_names(generic)) {
                // Names the collection does not have are skipped, and two names leading to one
                // family add it once. The order of the system's preference is kept.
                if (auto id = family_by_name(name); id && std::find(ids.begin(), ids.end(), *id) == ids.end()) {
                    ids.push_back(*id);
                }
            }
        }
        // SansSerif is left out because it would call itself without end. Emoji is left out so
        // that its list stays empty when there is no such font, and fallback moves on to its next
        // step.
        if (ids.empty() && generic != GenericFamily::SansSerif && generic != GenericFamily::Emoji) {
            ids = generic_families(GenericFamily::SansSerif);
        }
        if (ids.empty() && generic != GenericFamily::Emoji) {
            // No system font at all: the first family with faces stands in.
            for (const FamilyInfo& f : impl_->families) {
                if (!f.fonts.empty()) {
                    ids.push_back(f.id);
                    break;
                }
            }
        }
        slot = std::move(ids);
    }
    return *slot;
}

void FontCollection::set_generic_families(GenericFamily generic, std::vector<FamilyId> families) {
    impl_->generics[std::size_t(generic)] = std::move(families);
}

std::optional<FontData> FontCollection::load(std::uint32_t font_id, SourceCache& cache) {
    return impl_->load(font_id, cache);
}

// Ranks the faces of one family and returns the best one that can be loaded. An unknown family, or
// one whose faces all fail to load, gives no value.
std::optional<QueryFont> FontCollection::match(FamilyId family, const FontAttributes& want, SourceCache& cache) {
    if (family >= impl_->families.size()) return std::nullopt;
    std::vector<std::pair<MatchKey, std::uint32_t>> ranked;
    for (std::uint32_t id : impl_->families[family].fonts) {
        const FontInfo& info = impl_->fonts[id].info;
        MatchKey key{stretch_distance(want.stretch, info.attributes.stretch),
                     style_rank(want.style, info.attributes.style),
                     weight_distance(want.weight, info.weight_min, info.weight_max)};
        ranked.push_back({key, id});
    }
    // The stable sort lets faces with equal keys stay in the order they were added.
    std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [key, id] : ranked) {
        auto data = impl_->load(id, cache);
        if (!data) continue;
        const FontInfo& info = impl_->fonts[id].info;
        QueryFont q;
        q.font_id = id;
        q.data = std::move(*data);
        // A slant is imitated when one was wanted and the chosen face is upright: by the requested
        // angle for oblique, by 14 degrees for italic.
        if (want.style.kind != FontStyle::Kind::Normal && info.attributes.style.kind == FontStyle::Kind::Normal) {
            q.synthetic_skew = want.style.kind == FontStyle::Kind::Oblique ? want.style.oblique_degrees : 14.0f;
        }
        // Wanting 700 from a face of 400 asks for imitated bold; wanting 500 does not. A variable
        // font reaching 900 does not either, since its own axis can supply the weight.
        q.synthetic_bold = want.weight >= 600 && info.weight_max < 600;
        return q;
    }
    return std::nullopt;
}

// Gives at most one face for each family, in order of preference. Generic names are expanded in
// place, a family named twice keeps its first position, and ids that do not exist are ignored.
std::vector<QueryFont> FontCollection::query(std::span<const QueryFamily> families, const FontAttributes& attributes,
                                             SourceCache& cache) {
    std::vector<FamilyId> order;
    auto add = [&](FamilyId id) {
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    };
    for (const QueryFamily& f : families) {
        if (const FamilyId* id = std::get_if<FamilyId>(&f)) {
            if (*id < impl_->families.size()) add(*id);
        } else {
            for (FamilyId id : generic_families(std::get<GenericFamily>(f))) add(id);
        }
    }
    std::vector<QueryFont> out;
    for (FamilyId id : order) {
        if (auto q = match(id, attributes, cache)) out.push_back(std::move(*q));
    }
    return out;
}

// Looks for a family with a glyph for c and remembers the answer by character and emoji
// preference. The stored value is the family, not the face, so each call still matches its own
// attributes.
std::optional<QueryFont> FontCollection::fallback(char32_t c, const FontAttributes& attributes, bool prefer_emoji,
                                                  SourceCache& cache) {
    auto key = std::make_pair(c, prefer_emoji);
    auto try_family = [&](FamilyId fam) -> std::optional<QueryFont> {
        auto q = match(fam, attributes, cache);
        // Only the face that match picks is tested, so the result is both the preferred face and
        // one that has the character.
        if (q && maps_char(q->data, c)) return q;
        return std::nullopt;
    };
    if (auto it = impl_->fallback_cache.find(key); it != impl_->fallback_cache.end()) {
        // A stored entry without a family means an earlier search found nothing, so the search is
        // not repeated.
        if (!it->second) return std::nullopt;
        return try_family(*it->second);
    }
    std::vector<FamilyId> tried;
    auto attempt = [&](FamilyId fam) -> std::optional<QueryFont> {
        // One family can turn up in several of the steps below; testing it again would give the
        // same result.
        if (std::find(tried.begin(), tried.end(), fam) != tried.end()) return std::nullopt;
        tried.push_back(fam);
        auto q = try_family(fam);
        if (q) impl_->fallback_cache[key] = fam;
        return q;
    };
    // The emoji families go first only on request, so that characters with both a text and an
    // emoji form otherwise come from a text font.
    if (prefer_emoji) {
        for (FamilyId fam : generic_families(GenericFamily::Emoji)) {
            if (auto q = attempt(fam)) return q;
        }
    }
    if (impl_->system) {
        if (auto name = impl_->system->fallback_family(c, attributes)) {
            if (auto fam = family_by_name(*name)) {
                if (auto q = attempt(*fam)) return q;
            }
        }
    }
    // Registered fonts (in memory, cheap to test), then the generic sans-serif list.
    for (const FontRecord& r : impl_->fonts) {
        if (std::holds_alternative<Blob>(r.source)) {
            if (auto q = attempt(r.info.family)) return q;
        }
    }
    for (FamilyId fam : generic_families(GenericFamily::SansSerif)) {
        if (auto q = attempt(fam)) return q;
    }
    // The failure is recorded too, since this is the most costly outcome. The entry lasts until
    // register_fonts clears the cache.
    impl_->fallback_cache[key] = std::nullopt;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Font reading

bool FontCollection::maps_char(const FontData& font, char32_t c) { return glyph_for_char(font, c).has_value(); }

std::optional<std::uint32_t> FontCollection::glyph_for_char(const FontData& font, char32_t c) {
    if (font.blob.empty()) return std::nullopt;
    hb_codepoint_t g = 0;
    // Looks up the plain character mapping of the font, without shaping, so ligatures and
    // variation selectors play no part. A character the font lacks gives no value and not glyph 0.
    if (!hb_font_get_nominal_glyph(impl_->loaded(font).font, c, &g)) return std::nullopt;
    return g;
}

std::vector<AxisInfo> FontCollection::axes(const FontData& font) {
    LoadedFace& f = impl_->loaded(font);
    unsigned count = hb_ot_var_get_axis_count(f.face);
    std::vector<hb_ot_var_axis_info_t> infos(count);
    hb_ot_var_get_axis_infos(f.face, 0, &count, infos.data());
    std::vector<AxisInfo> out;
    for (unsigned i = 0; i < count; ++i) {
        out.push_back({infos[i].tag, infos[i].min_value, infos[i].default_value, infos[i].max_value});
    }
    return out;
}

// Returns one coordinate per axis in the font's own axis order, whatever the order of the
// variations. Axes that are not mentioned stay at 0, their default position, and a font without
// axes gives an empty list.
std::vector<float> FontCollection::normalized_coords(const FontData& font, std::span<const Variation> variations) {
    LoadedFace& f = impl_->loaded(font);
    unsigned count = hb_ot_var_get_axis_count(f.face);
    std::vector<float> out(count, 0.0f);
    if (variations.empty() || count == 0) return out;
    std::vector<hb_variation_t> vars;
    for (const Variation& v : variations) vars.push_back({v.tag, v.value});
    std::vector<int> coords(count, 0);
    hb_ot_var_normalize_variations(f.face, vars.data(), unsigned(vars.size()), coords.data(), count);
    // HarfBuzz uses fixed-point numbers with 14 fraction bits, so 16384 stands for 1.0 and 8192
    // becomes 0.5.
    for (unsigned i = 0; i < count; ++i) out[i] = float(coords[i]) / 16384.0f;
    return out;
}

namespace {

// A font with the given coordinates; the shared font when there are none. Destroy with release_font.
hb_font_t* font_with_coords(LoadedFace& f, std::span<const float> coords) {
    bool any = std::any_of(coords.begin(), coords.end(), [](float c) { return c != 0.0f; });
    // All-zero coordinates mean the default instance, which is what the shared font already is.
    // The extra reference lets callers end both cases with the same hb_font_destroy.
    if (!any) return hb_font_reference(f.font);
    // The sub-font takes over scale and face from its parent, so the coordinates do not leak into
    // the shared font.
    hb_font_t* sub = hb_font_create_sub_font(f.font);
    std::vector<int> ints;
    for (float c : coords) ints.push_back(int(std::lround(c * 16384.0f)));
    hb_font_set_var_coords_normalized(sub, ints.data(), unsigned(ints.size()));
    return sub;
}

}  // namespace

// Values are scaled to the given size. With 1000 units per em and size 20, k is 0.02 and a
// descender of -250 becomes a descent of 5.
FontMetrics FontCollection::metrics(const FontData& font, float size, std::span<const float> coords) {
    LoadedFace& f = impl_->loaded(font);
    hb_font_t* hf = font_with_coords(f, coords);
    float k = size / f.upem;
    auto get = [&](hb_ot_metrics_tag_t tag) {
        hb_position_t p = 0;
        // HarfBuzz makes up a plausible value when the font has none, so these metrics are filled
        // in for any font. get_opt below leaves the gap visible to the caller instead.
        hb_ot_metrics_get_position_with_fallback(hf, tag, &p);
        return float(p) * k;
    };
    auto get_opt = [&](hb_ot_metrics_tag_t tag) -> std::optional<float> {
        hb_position_t p = 0;
        if (!hb_ot_metrics_get_position(hf, tag, &p)) return std::nullopt;
        return float(p) * k;
    };
    FontMetrics m;
    m.units_per_em = f.upem;
    m.ascent = get(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
    // Font files count the descender upwards from the baseline, so it is normally negative; the
    // sign is turned to make descent a positive distance.
    m.descent = -get(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
    m.leading = get(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP);
    m.x_height = get_opt(HB_OT_METRICS_TAG_X_HEIGHT);
    m.cap_height = get_opt(HB_OT_METRICS_TAG_CAP_HEIGHT);
    m.underline_offset = get(HB_OT_METRICS_TAG_UNDERLINE_OFFSET);
    m.underline_size = get(HB_OT_METRICS_TAG_UNDERLINE_SIZE);
    m.strikethrough_offset = get(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET);
    m.strikethrough_size = get(HB_OT_METRICS_TAG_STRIKEOUT_SIZE);
    hb_font_destroy(hf);
    return m;
}

float FontCollection::glyph_advance(const FontData& font, std::uint32_t glyph, float size, std::span<const float> coords) {
    LoadedFace& f = impl_->loaded(font);
    hb_font_t* hf = font_with_coords(f, coords);
    float adv = float(hb_font_get_glyph_h_advance(hf, glyph)) * size / f.upem;
    hb_font_destroy(hf);
    return adv;
}

namespace {

// Collects the path while HarfBuzz walks a glyph. The callbacks receive it through their data
// pointer and multiply each coordinate by k, leaving the y axis pointing up as in the font.
struct OutlineSink {
    std::vector<OutlineCommand> commands;
    float k = 1.0f;
};

void draw_move(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    auto* s = static_cast<OutlineSink*>(data);
    s->commands.push_back({OutlineCommand::Verb::MoveTo, 0, 0, 0, 0, x * s->k, y * s->k});
}
void draw_line(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    auto* s = static_cast<OutlineSink*>(data);
    s->commands.push_back({OutlineCommand::Verb::LineTo, 0, 0, 0, 0, x * s->k, y * s->k});
}
// A quadratic curve has one control point, so the second pair stays zero and the end point keeps
// its place in the last two fields.
void draw_quad(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
    auto* s = static_cast<OutlineSink*>(data);
    s->commands.push_back({OutlineCommand::Verb::QuadTo, cx * s->k, cy * s->k, 0, 0, x * s->k, y * s->k});
}
void draw_cubic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
                float y, void*) {
    auto* s = static_cast<OutlineSink*>(data);
    s->commands.push_back(
        {OutlineCommand::Verb::CubicTo, c1x * s->k, c1y * s->k, c2x * s->k, c2y * s->k, x * s->k, y * s->k});
}
void draw_close(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
    static_cast<OutlineSink*>(data)->commands.push_back({OutlineCommand::Verb::Close});
}

}  // namespace

// The outline is drawn with the variation coordinates applied and comes back in units of size. A
// glyph without contours, such as a space, gives an empty list.
std::vector<OutlineCommand> FontCollection::glyph_outline(const FontData& font, std::uint32_t glyph, float size,
                                                          std::span<const float> coords) {
    LoadedFace& f = impl_->loaded(font);
    hb_font_t* hf = font_with_coords(f, coords);
    hb_draw_funcs_t* funcs = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(funcs, draw_move, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(funcs, draw_line, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(funcs, draw_quad, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(funcs, draw_cubic, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(funcs, draw_close, nullptr, nullptr);
    OutlineSink sink;
    sink.k = size / f.upem;
    // The address of sink is what the callbacks get as data, so sink.k must be set before this
    // call.
    hb_font_get_glyph_shape(hf, glyph, funcs, &sink);
    hb_draw_funcs_destroy(funcs);
    hb_font_destroy(hf);
    // A member of a local object is not moved on return by itself; without std::move the whole
    // list would be copied.
    return std::move(sink.commands);
}

// The first candidate that has the character decides, and later ones are not asked. No value is
// returned when none has it.
std::optional<float> char_advance(FontContext& context, std::span<const QueryFont> candidates, char32_t c, float size,
                                  std::span<const Variation> variations) {
    FontCollection& fc = context.collection;
    for (const QueryFont& q : candidates) {
        if (!fc.maps_char(q.data, c)) continue;
        // The coordinates are worked out for each font anew because axes and their ranges differ
        // between fonts.
        std::vector<float> coords = fc.normalized_coords(q.data, variations);
        auto glyph = fc.glyph_for_char(q.data, c);
        if (!glyph) return std::nullopt;
        return fc.glyph_advance(q.data, *glyph, size, coords);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Shared context

struct SharedFontContext::State {
    // The mutex lives beside the context it guards, in one shared allocation, so copies of a
    // SharedFontContext lock the same mutex and the state lasts until the last copy is gone.
    std::mutex mutex;
    FontContext context;
    explicit State(FontContext c) : context(std::move(c)) {}
};

SharedFontContext::SharedFontContext(FontContext context) : state_(std::make_shared<State>(std::move(context))) {}

// The method can be const and still hand out a changeable context, because constness of the shared
// pointer does not extend to the state behind it.
SharedFontContext::Guard SharedFontContext::lock() const { return Guard(state_->mutex, state_->context); }

}  // namespace text
