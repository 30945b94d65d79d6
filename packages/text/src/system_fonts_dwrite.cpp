// System fonts on Windows through DirectWrite.
#include <text/system_fonts.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <dwrite.h>

#include <algorithm>
#include <mutex>

namespace text {
namespace {

/// Owns one COM reference.
template <class T>
class Com {
public:
    Com() = default;
    // Whatever path leaves a scope, the reference is given back here, so the early returns and
    // `continue`s below need no cleanup of their own.
    ~Com() { reset(); }
    // A copy would hold the same pointer without an AddRef, and both owners would then release it;
    // ownership can only be moved.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    // Swaps rather than releases: the reference held before passes to `o` and is released when `o`
    // is destroyed or reset. Moving an object onto itself changes nothing.
    Com& operator=(Com&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    // For calls that return an interface through a pointer argument. They hand over a reference
    // already counted for the caller, so the old one is released first; otherwise it would be
    // overwritten and leak.
    T** out() {
        reset();
        return &p_;
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size. `length` counts UTF-16 units without a terminator, so none is written: one unit U+00E9
// gives n = 2 bytes.
std::string utf8(const wchar_t* s, int length) {
    if (length <= 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s, length, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, length, out.data(), n, nullptr, nullptr);
    return out;
}

// Returns an empty string when a DirectWrite call fails; fonts() skips such a family.
std::string family_name(IDWriteFontFamily* family) {
    Com<IDWriteLocalizedStrings> names;
    if (FAILED(family->GetFamilyNames(names.out()))) return {};
    UINT32 index = 0;
    BOOL exists = FALSE;
    names->FindLocaleName(L"en-us", &index, &exists);
    // The index is not usable when the locale is missing, so the first name in the list is taken.
    // A failed lookup ends here too, since `exists` starts as FALSE.
    if (!exists) index = 0;
    UINT32 length = 0;
    if (FAILED(names->GetStringLength(index, &length))) return {};
    // The reported length leaves out the terminator but GetString needs room for it: "Arial" has
    // length 5 and takes a buffer of 6.
    std::wstring w(length + 1, L'\0');
    if (FAILED(names->GetString(index, w.data(), length + 1))) return {};
    return utf8(w.c_str(), int(length));
}

// The enum value is the table index: 1 (ultra-condensed) gives 0.5, 5 (normal) gives 1.0, 9
// (ultra-expanded) gives 2.0. Undefined (0) and values beyond the table count as normal width.
float stretch_factor(DWRITE_FONT_STRETCH s) {
    static const float table[] = {1.0f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.125f, 1.25f, 1.5f, 2.0f};
    unsigned i = unsigned(s);
    return i < 10 ? table[i] : 1.0f;
}

FontAttributes attributes_of(IDWriteFont* font) {
    FontAttributes a;
    a.weight = float(font->GetWeight());
    a.stretch = stretch_factor(font->GetStretch());
    switch (font->GetStyle()) {
    case DWRITE_FONT_STYLE_ITALIC: a.style = FontStyle::italic(); break;
    // The enum says only that a face is oblique, not by how much, so all oblique faces get the
    // same value.
    case DWRITE_FONT_STYLE_OBLIQUE: a.style = FontStyle::oblique(14.0f); break;
    default: break;
    }
    return a;
}

// The file path and face index of a font, when it lives in a local file.
bool font_file(IDWriteFont* font, std::string& path, std::uint32_t& index) {
    Com<IDWriteFontFace> face;
    if (FAILED(font->CreateFontFace(face.out()))) return false;
    UINT32 count = 0;
    // With a null array the call only reports how many files the face has.
    if (FAILED(face->GetFiles(&count, nullptr)) || count == 0) return false;
    // Raw pointers, because GetFiles fills a plain array. Each entry filled holds a reference that
    // the loop at the end releases, so nothing between may return early.
    std::vector<IDWriteFontFile*> files(count, nullptr);
    if (FAILED(face->GetFiles(&count, files.data()))) return false;
    bool ok = false;
    const void* key = nullptr;
    UINT32 key_size = 0;
    Com<IDWriteFontFileLoader> loader;
    Com<IDWriteLocalFontFileLoader> local;
    // The key belongs to the file object and is valid only while that is held, so the path is read
    // before the files are released. The QueryInterface fails for a font that a non-local loader
    // serves, which leaves `ok` false. Only the face's first file is looked at.
    if (SUCCEEDED(files[0]->GetReferenceKey(&key, &key_size)) && SUCCEEDED(files[0]->GetLoader(loader.out())) &&
        SUCCEEDED(loader->QueryInterface(__uuidof(IDWriteLocalFontFileLoader),
                                         reinterpret_cast<void**>(local.out())))) {
        UINT32 length = 0;
        if (SUCCEEDED(local->GetFilePathLengthFromKey(key, key_size, &length))) {
            std::wstring w(length + 1, L'\0');
            if (SUCCEEDED(local->GetFilePathFromKey(key, key_size, w.data(), length + 1))) {
                path = utf8(w.c_str(), int(length));
                index = face->GetIndex();
                ok = !path.empty();
            }
        }
    }
    for (IDWriteFontFile* f : files) {
        if (f) f->Release();
    }
    return ok;
}

class DirectWriteSource final : public SystemFontSource {
public:
    DirectWriteSource() {
        if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                          reinterpret_cast<IUnknown**>(factory_.out())))) {
            // FALSE skips the check for newly installed fonts. If this or the factory fails,
            // `collection_` stays null, which the methods test before using it.
            factory_->GetSystemFontCollection(collection_.out(), FALSE);
        }
    }

    std::vector<SystemFontEntry> fonts() override {
        std::lock_guard lock(mutex_);
        std::vector<SystemFontEntry> out;
        if (!collection_) return out;
        UINT32 families = collection_->GetFontFamilyCount();
        for (UINT32 f = 0; f < families; ++f) {
            Com<IDWriteFontFamily> family;
            if (FAILED(collection_->GetFontFamily(f, family.out()))) continue;
            std::string name = family_name(family.get());
            if (name.empty()) continue;
            UINT32 count = family->GetFontCount();
            for (UINT32 i = 0; i < count; ++i) {
                Com<IDWriteFont> font;
                if (FAILED(family->GetFont(i, font.out()))) continue;
                // Simulated bold or oblique faces are drawn from the file of a real face; listing
                // them would repeat that file with attributes it does not have.
                if (font->GetSimulations() != DWRITE_FONT_SIMULATIONS_NONE) continue;
                SystemFontEntry e;
                e.family = name;
                e.attributes = attributes_of(font.get());
                if (font_file(font.get(), e.path, e.index)) out.push_back(std::move(e));
            }
        }
        return out;
    }

    std::vector<std::string> generic_family_names(GenericFamily generic) override {
        // No lock is taken here: preferred_names and fallback_family each lock the mutex, which is
        // not recursive, so holding it across these calls would deadlock.
        std::vector<std::string> out = preferred_names(generic);
        // None of the usual families installed: the first family that draws Latin text stands in.
        if (out.empty() && generic != GenericFamily::Emoji) {
            if (auto name = fallback_family(U'a', {})) out.push_back(*name);
        }
        return out;
    }

    std::vector<std::string> preferred_names(GenericFamily generic) {
        std::lock_guard lock(mutex_);
        // Indexed by the value of GenericFamily, so the rows must stay in the order of that enum,
        // with one row for each value passed in.
        static const std::vector<const wchar_t*> names[] = {
            {L"Times New Roman", L"Georgia"},                 // serif
            {L"Arial", L"Segoe UI", L"Tahoma"},                // sans-serif
            {L"Consolas", L"Courier New", L"Lucida Console"},  // monospace
            {L"Comic Sans MS"},                                // cursive
            {L"Impact"},                                       // fantasy
            {L"Segoe UI", L"Tahoma"},                          // system-ui
            {L"Segoe UI Emoji", L"Segoe UI Symbol"},           // emoji
        };
        std::vector<std::string> out;
        if (!collection_) return out;
        for (const wchar_t* n : names[std::size_t(generic)]) {
            UINT32 index = 0;
            BOOL exists = FALSE;
            // Keeps only installed families, in the order of preference of the row; the result may
            // be empty.
            if (SUCCEEDED(collection_->FindFamilyName(n, &index, &exists)) && exists) {
                out.push_back(utf8(n, int(wcslen(n))));
            }
        }
        return out;
    }

    // Walks the families in collection order and returns the first whose matching font has the
    // character, so the answer is not the closest in looks. Weight and style choose the font
    // inside a family; the requested stretch is not used.
    std::optional<std::string> fallback_family(char32_t c, const FontAttributes& attributes) override {
        std::lock_guard lock(mutex_);
        if (!collection_) return std::nullopt;
        DWRITE_FONT_STYLE style = attributes.style.kind == FontStyle::Kind::Italic    ? DWRITE_FONT_STYLE_ITALIC
                                  : attributes.style.kind == FontStyle::Kind::Oblique ? DWRITE_FONT_STYLE_OBLIQUE
                                                                                      : DWRITE_FONT_STYLE_NORMAL;
        UINT32 families = collection_->GetFontFamilyCount();
        for (UINT32 f = 0; f < families; ++f) {
            Com<IDWriteFontFamily> family;
            if (FAILED(collection_->GetFontFamily(f, family.out()))) continue;
            Com<IDWriteFont> font;
            if (FAILED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT(int(attributes.weight)),
                                                    DWRITE_FONT_STRETCH_NORMAL, style, font.out()))) {
                continue;
            }
            BOOL has = FALSE;
            if (SUCCEEDED(font->HasCharacter(UINT32(c), &has)) && has) return family_name(family.get());
        }
        return std::nullopt;
    }

    std::optional<std::string> substitute_family(const std::string& name) override {
        {
            // The inner block ends the lock before generic_family_names is called below, which
            // locks the same mutex again.
            std::lock_guard lock(mutex_);
            if (!collection_) return std::nullopt;
            int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), nullptr, 0);
            std::wstring wide(std::size_t(length), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), wide.data(), length);
            UINT32 index = 0;
            BOOL exists = FALSE;
            if (SUCCEEDED(collection_->FindFamilyName(wide.c_str(), &index, &exists)) && exists) {
                Com<IDWriteFontFamily> family;
                // Returns the name as family_name reads it, the spelling fonts() lists, rather
                // than the one asked for. If the family cannot be opened, the sans-serif choice
                // below applies.
                if (SUCCEEDED(collection_->GetFontFamily(index, family.out()))) return family_name(family.get());
            }
        }
        // DirectWrite keeps no aliases: a name that is not installed is drawn with the
        // system's sans-serif family, as text in an unknown family is.
        std::vector<std::string> sans = generic_family_names(GenericFamily::SansSerif);
        if (sans.empty()) return std::nullopt;
        return sans.front();
    }

private:
    std::mutex mutex_;
    Com<IDWriteFactory> factory_;
    Com<IDWriteFontCollection> collection_;
};

}  // namespace

// Yields a source even when DirectWrite is unavailable; it then answers with empty lists and
// nullopt.
std::unique_ptr<SystemFontSource> make_system_font_source() { return std::make_unique<DirectWriteSource>(); }

}  // namespace text
