// The font database SVG text is laid out with: a font collection (system fonts and
// fonts added to it), the generic family names, and the faces that laid-out text used,
// kept so a renderer can fetch each face's bytes once.
#pragma once

#include <text/font_collection.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace svg_tree {

/// A face of a database: its number among the faces the database handed out, and the
/// face index inside its font file.
struct FaceId {
    std::uint32_t font = 0;
    std::uint32_t index = 0;
    friend auto operator<=>(const FaceId&, const FaceId&) = default;
};

/// The bytes of a face's font file, shared, with an id that names these bytes for as
/// long as the database lives (the same face always gives the same buffer and id).
struct FaceBytes {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint64_t id = 0;
    std::uint32_t index = 0;
};

/// The family names a database gives the generic families.
struct GenericNames {
    std::string serif = "Times New Roman";
    std::string sans_serif = "Arial";
    std::string cursive = "Comic Sans MS";
    std::string fantasy = "Impact";
    std::string monospace = "Courier New";
};

class FontDatabase {
public:
    /// A database of the system's installed fonts (scanned now) with the given generic names.
    static std::shared_ptr<FontDatabase> with_system_fonts(GenericNames generics = {});
    /// An empty database (no system fonts); fonts are added with add_font.
    static std::shared_ptr<FontDatabase> empty(GenericNames generics = {});
    /// A new database holding this one's fonts and generic names plus the given font files.
    std::shared_ptr<FontDatabase> copy_with(const std::vector<std::vector<std::uint8_t>>& fonts) const;

    /// Adds every face of a font file.
    void add_font(std::vector<std::uint8_t> bytes);

    /// Installed family names for a requested family or generic keyword, best first:
    /// the family itself when the database has it, else the system's substitutes for it.
    std::vector<std::string> resolve_family(const std::string& name);
    const GenericNames& generics() const { return generics_; }
    bool has_family(const std::string& name);

    /// Runs f with exclusive use of the font context (collection and source cache).
    template <class F>
    auto with_context(F&& f) {
        std::lock_guard lock(mutex_);
        return f(context_);
    }

    /// A face id for font data met while laying out text (call under with_context).
    FaceId intern_face(const text::FontData& data);
    /// The font data behind a face id.
    std::optional<text::FontData> face_data(FaceId id);
    /// The face's bytes, copied into a shared buffer on first request and kept.
    std::optional<FaceBytes> face_bytes(FaceId id);

    explicit FontDatabase(text::CollectionOptions options, GenericNames generics);

private:
    struct Added {
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };
    std::optional<std::string> substitute_locked(const std::string& name);

    mutable std::mutex mutex_;
    text::FontContext context_;
    GenericNames generics_;
    bool system_fonts_ = false;
    std::vector<text::Blob> added_;                       ///< font files added to this database
    std::vector<text::FontData> faces_;                   ///< FaceId.font -> data
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t> face_numbers_;
    std::map<std::uint32_t, FaceBytes> face_bytes_;
    std::map<std::string, std::optional<std::string>> substitutes_;
};

}  // namespace svg_tree
