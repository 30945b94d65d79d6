// Private state of the font collection, shared with the shaper.
#pragma once

#include <text/font_collection.h>

#include <hb.h>

#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>

namespace text {

/// A face of the collection with where its data lives.
struct FontRecord {
    FontInfo info;
    std::variant<Blob, std::string> source;  ///< registered bytes, or a file path
    std::uint32_t index = 0;
};

/// HarfBuzz objects of one loaded face, kept for the collection's lifetime.
struct LoadedFace {
    Blob blob;  ///< keeps the bytes alive for HarfBuzz
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;  ///< scale = units per em
    float upem = 1000.0f;
};

struct FontCollection::Impl {
    std::vector<FontRecord> fonts;
    std::vector<FamilyInfo> families;
    std::unordered_map<std::string, FamilyId> family_names;  ///< lower-cased name
    std::array<std::optional<std::vector<FamilyId>>, 7> generics;
    std::unique_ptr<SystemFontSource> system;
    std::map<std::pair<std::uint64_t, std::uint32_t>, LoadedFace> faces;
    std::map<std::pair<char32_t, bool>, std::optional<FamilyId>> fallback_cache;

    ~Impl();
    FamilyId family_for_name(const std::string& name);
    /// The HarfBuzz face and font of font data, created on first use.
    LoadedFace& loaded(const FontData& data);
    std::optional<FontData> load(std::uint32_t font_id, SourceCache& cache);
};

/// Lower-cases ASCII letters.
std::string ascii_lower(std::string_view s);

}  // namespace text
