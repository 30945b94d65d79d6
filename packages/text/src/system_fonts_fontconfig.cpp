// System fonts on Linux through fontconfig.
#include <text/system_fonts.h>

#include <fontconfig/fontconfig.h>
#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <mutex>
#include <tuple>

namespace text {
namespace {

// RAII holders for fontconfig objects.
struct PatternDeleter { void operator()(FcPattern* p) const { FcPatternDestroy(p); } };
struct FontSetDeleter { void operator()(FcFontSet* s) const { FcFontSetDestroy(s); } };
struct ObjectSetDeleter { void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); } };
struct CharSetDeleter { void operator()(FcCharSet* s) const { FcCharSetDestroy(s); } };
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

const char* generic_name(GenericFamily g) {
    switch (g) {
    case GenericFamily::Serif: return "serif";
    case GenericFamily::SansSerif: return "sans-serif";
    case GenericFamily::Monospace: return "monospace";
    case GenericFamily::Cursive: return "cursive";
    case GenericFamily::Fantasy: return "fantasy";
    case GenericFamily::SystemUi: return "system-ui";
    case GenericFamily::Emoji: return "emoji";
    }
    return "sans-serif";
}

// Returns the first family name the pattern holds, or an empty string when it has none.
// FcPatternGetString hands out a pointer into the pattern, so the name is copied here, before the
// caller's set or pattern is destroyed.
std::string family_of(FcPattern* p) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, FC_FAMILY, 0, &s) != FcResultMatch || !s) return {};
    return reinterpret_cast<const char*>(s);
}

void add_attributes(FcPattern* p, const FontAttributes& a) {
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(int(a.weight)));
    int slant = a.style.kind == FontStyle::Kind::Italic    ? FC_SLANT_ITALIC
                : a.style.kind == FontStyle::Kind::Oblique ? FC_SLANT_OBLIQUE
                                                           : FC_SLANT_ROMAN;
    FcPatternAddInteger(p, FC_SLANT, slant);
    FcPatternAddInteger(p, FC_WIDTH, int(a.stretch * 100.0f));
}

// Sorted fonts for a pattern after the configuration's substitutions.
FontSet sorted(FcPattern* p) {
    // Both substitutions write into the caller's pattern and must run before the sort, which
    // matches the pattern as it stands. The null configuration means fontconfig's current one.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    // FcTrue trims fonts that add no characters beyond those of earlier fonts. The first font
    // covering a given character adds that character, so trimming cannot drop it, and
    // fallback_family relies on this.
    return FontSet(FcFontSort(nullptr, p, FcTrue, nullptr, &result));
}

// The four queries each hold mutex_ for their whole run, so one must not call another: std::mutex
// is not recursive. Patterns and sets live for one call, and results leave as copied strings.
class FontconfigSource final : public SystemFontSource {
public:
    FontconfigSource() {
#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
        // fontconfig loses a few blocks while it parses its configuration files (inside
        // the library, under FcInitLoadConfigAndFonts); the leak checker ignores what
        // loading the configuration allocates, and nothing else of fontconfig's.
        __lsan::ScopedDisabler loading_configuration;
#endif
        FcInit();
    }

    std::vector<SystemFontEntry> fonts() override {
        std::lock_guard lock(mutex_);
        std::vector<SystemFontEntry> out;
        Pattern pat(FcPatternCreate());
        // FcFontList returns only the properties named here. A property read in the loop below but
        // left out of this list would silently take its default. The empty pattern matches every
        // font.
        std::unique_ptr<FcObjectSet, ObjectSetDeleter> os(
            FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr));
        FontSet set(FcFontList(nullptr, pat.get(), os.get()));
        if (!set) return out;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            FcChar8* file = nullptr;
            if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            // The integer lookups below ignore their results: a failed one leaves its variable
            // untouched, so these defaults describe a regular, upright face of normal width.
            int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
            FcPatternGetInteger(p, FC_INDEX, 0, &index);
            // fontconfig keeps the face number in the low 16 bits and the instance number above
            // them: 0x20001 is instance 2 of face 1 and is skipped, while 1 is face 1 itself.
            if (index >> 16) continue;  // named instance of a variable face: the base face covers it
            FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(p, FC_SLANT, 0, &slant);
            FcPatternGetInteger(p, FC_WIDTH, 0, &width);
            SystemFontEntry e;
            e.family = family_of(p);
            e.path = reinterpret_cast<const char*>(file);
            e.index = std::uint32_t(index);
            // The reverse of add_attributes: 80 becomes 400 again, and width 75 becomes 0.75.
            e.attributes.weight = float(FcWeightToOpenType(weight));
            e.attributes.stretch = float(width) / 100.0f;
            // fontconfig's slant carries no angle, so each oblique face gets the same 14. Any
            // other slant keeps the entry's default style.
            if (slant == FC_SLANT_ITALIC) e.attributes.style = FontStyle::italic();
            else if (slant == FC_SLANT_OBLIQUE) e.attributes.style = FontStyle::oblique(14.0f);
            out.push_back(std::move(e));
        }
        // fontconfig lists in no fixed order; sort for a stable collection.
        std::sort(out.begin(), out.end(), [](const SystemFontEntry& a, const SystemFontEntry& b) {
            return std::tie(a.family, a.path, a.index) < std::tie(b.family, b.path, b.index);
        });
        return out;
    }

    std::vector<std::string> generic_family_names(GenericFamily generic) override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        Pattern pat(FcPatternCreate());
        FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(generic_name(generic)));
        FontSet set = sorted(pat.get());
        if (!set) return out;
        // The limit counts distinct names, not fonts looked at: regular and bold faces of one
        // family are separate entries in the set and add one name.
        for (int i = 0; i < set->nfont && out.size() < 4; ++i) {
            std::string fam = family_of(set->fonts[i]);
            if (!fam.empty() && std::find(out.begin(), out.end(), fam) == out.end()) out.push_back(fam);
        }
        // The sort orders fonts by closeness and goes on to ones that are not emoji fonts, so only
        // the best match is kept. The empty check matters because resize(1) would otherwise add an
        // empty name.
        if (generic == GenericFamily::Emoji && !out.empty()) out.resize(1);
        return out;
    }

    std::optional<std::string> fallback_family(char32_t c, const FontAttributes& attributes) override {
        std::lock_guard lock(mutex_);
        std::unique_ptr<FcCharSet, CharSetDeleter> cs(FcCharSetCreate());
        FcCharSetAddChar(cs.get(), c);
        Pattern pat(FcPatternCreate());
        FcPatternAddCharSet(pat.get(), FC_CHARSET, cs.get());
        add_attributes(pat.get(), attributes);
        FontSet set = sorted(pat.get());
        if (!set) return std::nullopt;
        for (int i = 0; i < set->nfont; ++i) {
            FcCharSet* have = nullptr;
            // A high place in the sorted set does not prove coverage, so each font's own character
            // set is tested. The set still owns that character set, so it is not destroyed here.
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &have) == FcResultMatch && have &&
                FcCharSetHasChar(have, c)) {
                return family_of(set->fonts[i]);
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> substitute_family(const std::string& name) override {
        std::lock_guard lock(mutex_);
        // The configuration's alias rules give metric-compatible or generic replacements
        // for names that are not installed.
        Pattern pat(FcPatternCreate());
        if (!pat) return std::nullopt;
        FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
        FcDefaultSubstitute(pat.get());
        FcResult result = FcResultNoMatch;
        // FcFontMatch returns a new pattern that the caller owns, hence the holder. It picks the
        // closest installed font even for an unknown name, so a result does not mean the name
        // itself is installed.
        Pattern match(FcFontMatch(nullptr, pat.get(), &result));
        if (!match) return std::nullopt;
        std::string family = family_of(match.get());
        if (family.empty()) return std::nullopt;
        return family;
    }

private:
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<SystemFontSource> make_system_font_source() { return std::make_unique<FontconfigSource>(); }

}  // namespace text

