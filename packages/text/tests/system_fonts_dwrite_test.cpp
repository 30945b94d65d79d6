// Smoke test of the DirectWrite system font source (runs under Wine).
#include <text/system_fonts.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace text;

// The non-empty check aborts the test, since the loop below would pass without checking anything
// on an empty list. Opening every path shows that an entry names a readable file and not just some
// text.
TEST(DirectWriteSource, ListsInstalledFacesWithTheirFiles) {
    auto source = make_system_font_source();
    auto fonts = source->fonts();
    ASSERT_FALSE(fonts.empty());
    for (const SystemFontEntry& e : fonts) {
        EXPECT_FALSE(e.family.empty());
        std::FILE* f = std::fopen(e.path.c_str(), "rb");
        EXPECT_NE(f, nullptr) << e.path;
        if (f) std::fclose(f);
        EXPECT_GE(e.attributes.weight, 1.0f);
        EXPECT_LE(e.attributes.weight, 1000.0f);
    }
}

TEST(DirectWriteSource, GenericFamiliesAndFallbackNameInstalledFamilies) {
    auto source = make_system_font_source();
    auto fonts = source->fonts();
    // Compares names exactly, case included, against the list taken from this same source.
    auto installed = [&](const std::string& name) {
        for (const auto& e : fonts) {
            if (e.family == name) return true;
        }
        return false;
    };
    for (GenericFamily g : {GenericFamily::Serif, GenericFamily::SansSerif, GenericFamily::Monospace}) {
        for (const std::string& name : source->generic_family_names(g)) EXPECT_TRUE(installed(name)) << name;
    }
    // The loop above also passes when no names come back, so sans-serif is checked separately.
    EXPECT_FALSE(source->generic_family_names(GenericFamily::SansSerif).empty());
    auto latin = source->fallback_family(U'A', {});
    ASSERT_TRUE(latin);
    EXPECT_TRUE(installed(*latin));
    // U+10FFFD is the last private-use character, which the fonts here are expected not to cover,
    // so the lookup has to come back empty.
    EXPECT_FALSE(source->fallback_family(U'\U0010FFFD', {}));
}
