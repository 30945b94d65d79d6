/*
 * Answers which installed family stands for a requested name, and gives font faces small stable
 * numbers through which their data can be fetched later. A mutex guards the font collection, the
 * list of added fonts, the name cache and the face tables, so each public lookup takes it first.
 * Names go through the generic names, then the collection, then the system's substitution, and the
 * outcome is cached until a font is added. Face numbers index a list that only grows, so they hold
 * for the life of one database but mean nothing in another.
 */
#include <svg_tree/font_database.h>

#include <text/system_fonts.h>

#include <algorithm>
#include <cctype>

namespace svg_tree {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The family the system would draw a requested name with (fontconfig's alias rules on
// Linux; on Windows the name itself when installed, else the system's sans-serif). One
// source for the process, opened on first use.
std::optional<std::string> system_substitute(const std::string& name) {
    static const std::unique_ptr<text::SystemFontSource> source = text::make_system_font_source();
    return source->substitute_family(name);
}

}  // namespace

FontDatabase::FontDatabase(text::CollectionOptions options, GenericNames generics)
    : context_(options), generics_(std::move(generics)), system_fonts_(options.system_fonts) {}

std::shared_ptr<FontDatabase> FontDatabase::with_system_fonts(GenericNames generics) {
    return std::make_shared<FontDatabase>(text::CollectionOptions{true}, std::move(generics));
}

std::shared_ptr<FontDatabase> FontDatabase::empty(GenericNames generics) {
    return std::make_shared<FontDatabase>(text::CollectionOptions{false}, std::move(generics));
}

// The new database gets the same options, generic names and added fonts, but starts with no face
// numbers and no cached names.
std::shared_ptr<FontDatabase> FontDatabase::copy_with(const std::vector<std::vector<std::uint8_t>>& fonts) const {
    std::vector<text::Blob> added;
    {
        // The lock covers only the copying of the list; the new database is not yet shared, so
        // filling it needs no lock on this one.
        std::lock_guard lock(mutex_);
        added = added_;
    }
    auto copy = std::make_shared<FontDatabase>(text::CollectionOptions{system_fonts_}, generics_);
    for (const text::Blob& blob : added) {
        copy->context_.collection.register_fonts(blob);
        copy->added_.push_back(blob);
    }
    for (const auto& bytes : fonts) copy->add_font(bytes);
    return copy;
}

void FontDatabase::add_font(std::vector<std::uint8_t> bytes) {
    text::Blob blob = text::Blob::from_vector(std::move(bytes));
    std::lock_guard lock(mutex_);
    context_.collection.register_fonts(blob);
    added_.push_back(blob);
    // Cached answers may be out of date now: a name that found nothing before could match the new
    // font.
    substitutes_.clear();
}

bool FontDatabase::has_family(const std::string& name) {
    std::lock_guard lock(mutex_);
    return context_.collection.family_by_name(name).has_value();
}

// The caller must hold the mutex. Misses are cached as well, so an unknown name asks the system
// only once.
std::optional<std::string> FontDatabase::substitute_locked(const std::string& name) {
    if (auto it = substitutes_.find(name); it != substitutes_.end()) return it->second;
    std::optional<std::string> found;
    if (auto id = context_.collection.family_by_name(name)) {
        // A system substitute counts only if this collection has it; the result is then the
        // collection's own spelling of the family.
        found = context_.collection.family(*id)->name;
    } else if (auto sub = system_substitute(name); sub && context_.collection.family_by_name(*sub)) {
        found = context_.collection.family(*context_.collection.family_by_name(*sub))->name;
    }
    substitutes_.emplace(name, found);
    return found;
}

std::vector<std::string> FontDatabase::resolve_family(const std::string& requested) {
    // Generic names are recognised in any case, so "Serif" works like "serif"; other names are
    // looked up as given.
    std::string key = lower(requested);
    std::string name = requested;
    if (key == "serif") name = generics_.serif;
    else if (key == "sans-serif") name = generics_.sans_serif;
    else if (key == "cursive") name = generics_.cursive;
    else if (key == "fantasy") name = generics_.fantasy;
    else if (key == "monospace") name = generics_.monospace;
    std::lock_guard lock(mutex_);
    if (auto found = substitute_locked(name)) return {*found};
    return {};
}

FaceId FontDatabase::intern_face(const text::FontData& data) {
    // Called under with_context, which holds the mutex.
    auto key = std::make_pair(data.blob.id(), data.index);
    if (auto it = face_numbers_.find(key); it != face_numbers_.end()) return {it->second, data.index};
    auto number = std::uint32_t(faces_.size());
    faces_.push_back(data);
    face_numbers_.emplace(key, number);
    return {number, data.index};
}

std::optional<text::FontData> FontDatabase::face_data(FaceId id) {
    std::lock_guard lock(mutex_);
    // A number this database has not given out yields none.
    if (id.font >= faces_.size()) return std::nullopt;
    return faces_[id.font];
}

std::optional<FaceBytes> FontDatabase::face_bytes(FaceId id) {
    std::lock_guard lock(mutex_);
    if (auto it = face_bytes_.find(id.font); it != face_bytes_.end()) return it->second;
    if (id.font >= faces_.size() || faces_[id.font].blob.empty()) return std::nullopt;
    const text::FontData& data = faces_[id.font];
    auto span = data.blob.data();
    // The bytes are copied out once per face number; later calls share that copy.
    FaceBytes bytes{std::make_shared<const std::vector<std::uint8_t>>(span.begin(), span.end()), data.blob.id(),
                    data.index};
    face_bytes_.emplace(id.font, bytes);
    return bytes;
}

}  // namespace svg_tree
