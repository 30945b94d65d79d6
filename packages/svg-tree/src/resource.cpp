/*
 * Parses SVG bytes with a font database chosen for the caller. The simple entry uses one database
 * shared by the whole process. The other tries the given family names in order, and the first with
 * usable fonts gives a database that extends the shared one and becomes the default family. Such
 * databases are cached by requested name, so a later call with that name skips loading the fonts.
 */
#include <svg_tree/resource.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace svg_tree {

namespace {

// Requested family name -> the shared database plus that family's fonts. Entries are
// replaced when built again and never removed.
std::mutex SVG_FONT_DB_CACHE_MUTEX;
// Hands out a bare reference, so callers must hold the cache mutex for as long as they use it.
std::map<std::string, std::shared_ptr<FontDatabase>>& svg_font_db_cache() {
    static std::map<std::string, std::shared_ptr<FontDatabase>> cache;
    return cache;
}

}  // namespace

std::shared_ptr<FontDatabase> svg_font_database() {
    static const std::shared_ptr<FontDatabase> db = FontDatabase::with_system_fonts(GenericNames{});
    return db;
}

ParseResult parse_svg_resource(std::span<const std::uint8_t> bytes) {
    Options options;
    options.fontdb = svg_font_database();
    return parse(bytes, options);
}

ParseResult parse_svg(std::span<const std::uint8_t> bytes, const text::SharedFontContext& font_context,
                      const std::vector<std::string>& family_names) {
    std::shared_ptr<FontDatabase> db;
    std::string family;
    for (const std::string& name : family_names) {
        {
            std::lock_guard lock(SVG_FONT_DB_CACHE_MUTEX);
            auto& cache = svg_font_db_cache();
            if (auto it = cache.find(name); it != cache.end()) {
                db = it->second;
                family = name;
            }
        }
        if (db) break;

        // The cache lock is released before the font context is taken.
        std::string own_name;
        std::vector<std::vector<std::uint8_t>> fonts;
        {
            auto context = font_context.lock();
            auto id = context->collection.family_by_name(name);
            // An unknown family is no error; the next name gets its turn.
            if (!id) continue;
            const text::FamilyInfo* info = context->collection.family(*id);
            if (!info) continue;
            own_name = info->name;
            for (std::uint32_t font_id : info->fonts) {
                auto data = context->collection.load(font_id, context->source_cache);
                // A face that fails to load is left out, and the family still counts if another
                // one loads.
                if (!data || data->blob.empty()) continue;
                auto bytes_of = data->blob.data();
                fonts.emplace_back(bytes_of.begin(), bytes_of.end());
            }
        }
        if (fonts.empty()) continue;
        // One file may hold several faces of the family; add each file once.
        std::vector<std::vector<std::uint8_t>> unique;
        // Compares whole file contents, so three faces from one collection file leave a single
        // entry.
        for (auto& f : fonts)
            if (std::find(unique.begin(), unique.end(), f) == unique.end()) unique.push_back(std::move(f));
        std::shared_ptr<FontDatabase> built = svg_font_database()->copy_with(unique);
        {
            std::lock_guard lock(SVG_FONT_DB_CACHE_MUTEX);
            // Two threads may both build a database for one name; the later one replaces the
            // entry, while the earlier stays alive through its shared pointer.
            svg_font_db_cache()[name] = built;
        }
        db = std::move(built);
        family = own_name;
        break;
    }
    // With no usable name, the font family option keeps its default and the shared database is
    // used.
    Options options;
    if (db) {
        options.fontdb = std::move(db);
        options.font_family = family;
    } else {
        options.fontdb = svg_font_database();
    }
    return parse(bytes, options);
}

}  // namespace svg_tree
