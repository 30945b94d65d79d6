/*
 * Checks the font side of the library from the bottom up: bytes held in blobs, files read by path,
 * faces registered into families, and queries that turn family names, generic families or
 * characters into faces. A typical test builds its own FontContext, looks up a family id by name,
 * passes it to match or query with the context's source_cache, and reads metrics, advances or
 * outlines through the data of the QueryFont it gets back. The thread test goes through
 * SharedFontContext instead, whose lock guards the context, and the last test asks the system font
 * source directly.
 */
#include "test_fonts.h"

#include <text/font_collection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>

using namespace text;
using text_test::outfit_context;
using text_test::read_blob;

namespace {

// Goes from the candidate's font id to its family id and then to the name. The candidate must come
// from this same context, because the id is looked up in its collection and the result is
// dereferenced at once.
std::string family_of(FontContext& fc, const QueryFont& q) {
    return fc.collection.family(fc.collection.font(q.font_id)->family)->name;
}

}  // namespace

TEST(Blob, IdsAreUniqueAndSharedByCopies) {
    Blob a = Blob::from_vector({1, 2, 3});
    static const std::uint8_t bytes[] = {4, 5};
    Blob b = Blob::from_static(bytes, sizeof bytes);
    Blob c = a;
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.id(), c.id());
    EXPECT_EQ(b.data().data(), bytes);  // not copied
    // The first id is taken in its own statement, so the two calls have a fixed order and the
    // later one must give the larger number.
    std::uint64_t first = next_blob_id();
    EXPECT_LT(first, next_blob_id());
}

// A font file in a folder named outside ASCII (as a user's profile may be) loads
// from its UTF-8 path; text that is not UTF-8 names no file and throws nothing.
TEST(SourceCache, ReadsAFileWhosePathIsOutsideAscii) {
    namespace fs = std::filesystem;
    // The bytes are spelled as escapes, so the name does not depend on the encoding of this source
    // file. The random suffix keeps test processes running at the same time out of each other's
    // folder.
    const std::string name = "trovane-text-J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC-" +
                             std::to_string(std::random_device{}());
    // A path built from char8_t text is read as UTF-8 on every platform, while one built from
    // plain char uses the native narrow encoding, which on Windows need not be UTF-8.
    const fs::path folder = fs::temp_directory_path() / fs::path(std::u8string(name.begin(), name.end()));
    fs::create_directories(folder);
    struct Remove {
        fs::path folder;
        // Runs even when an ASSERT returns from the test early. The error_code overload reports a
        // failed removal without throwing, which a destructor must not do.
        ~Remove() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } remove{folder};
    const fs::path font = folder / "Outfit_400Regular.ttf";
    fs::copy_file(fs::path(text_test::outfit_path("Outfit_400Regular.ttf")), font);
    const std::u8string text = font.u8string();

    SourceCache cache;
    Blob blob = cache.load(std::string(text.begin(), text.end()));
    Blob expected = read_blob(text_test::outfit_path("Outfit_400Regular.ttf"));
    // Two empty blobs would compare equal, so the expected bytes must exist first. The sizes must
    // then agree because std::equal reads as many expected bytes as the loaded blob has.
    ASSERT_GT(expected.size(), 0u);
    ASSERT_EQ(blob.size(), expected.size());
    EXPECT_TRUE(std::equal(blob.data().begin(), blob.data().end(), expected.data().begin()));
    EXPECT_EQ(cache.load("\xff\xfe.ttf").size(), 0u);
}

TEST(FontCollection, TypographicFamilyJoinsBothOutfitFaces) {
    FontContext fc = outfit_context(false);
    auto family = fc.collection.family_by_name("outfit");
    ASSERT_TRUE(family);
    EXPECT_EQ(fc.collection.family(*family)->name, "Outfit");
    EXPECT_EQ(fc.collection.family(*family)->fonts.size(), 2u);
    // The semibold face is filed under the joined family, so its full style name is not a family
    // of its own.
    EXPECT_FALSE(fc.collection.family_by_name("Outfit SemiBold"));

    // With faces at 400 and 600, the two other requests go to the nearest in their direction: 700
    // gets 600 and 300 gets 400. Even at 700 no synthetic bold is asked for, since the 600 face is
    // already heavy.
    for (float weight : {400.0f, 600.0f, 700.0f, 300.0f}) {
        auto q = fc.collection.match(*family, {1.0f, weight, FontStyle::normal()}, fc.source_cache);
        ASSERT_TRUE(q);
        float want = weight >= 600 ? 600.0f : 400.0f;
        EXPECT_EQ(fc.collection.font(q->font_id)->attributes.weight, want) << weight;
        EXPECT_FALSE(q->synthetic_bold) << weight;
    }
    // Neither face is italic, so the match still succeeds and reports the slant to be applied to
    // an upright face.
    auto italic = fc.collection.match(*family, {1.0f, 400.0f, FontStyle::italic()}, fc.source_cache);
    ASSERT_TRUE(italic);
    EXPECT_EQ(italic->synthetic_skew, 14.0f);
}

TEST(FontCollection, RegisteringReportsFamiliesAndFaces) {
    FontContext fc{CollectionOptions{false}};
    auto result = fc.collection.register_fonts(read_blob(text_test::outfit_path("Outfit_600SemiBold.ttf")));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(fc.collection.family(result[0].first)->name, "Outfit");
    EXPECT_EQ(result[0].second.size(), 1u);
    // Four bytes that form no font give an empty result, so a caller detects bad data by checking
    // for emptiness.
    EXPECT_TRUE(fc.collection.register_fonts(Blob::from_vector({0, 1, 2, 3})).empty());
}

TEST(FontCollection, QueryKeepsFamilyOrderAndExpandsGenerics) {
    FontContext fc = outfit_context();
    // The order here is the order of preference: the named family comes first and the generic is
    // replaced in its place by the real family it stands for.
    std::vector<QueryFamily> families{*fc.collection.family_by_name("Outfit"), GenericFamily::SansSerif};
    auto candidates = fc.collection.query(families, {}, fc.source_cache);
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(family_of(fc, candidates[0]), "Outfit");
    EXPECT_EQ(family_of(fc, candidates[1]), "DejaVu Sans");
    std::vector<QueryFamily> mono{GenericFamily::Monospace};
    // Using at(0) turns an empty result into an exception that fails the test, where plain
    // indexing would be undefined behaviour.
    EXPECT_EQ(family_of(fc, fc.collection.query(mono, {}, fc.source_cache).at(0)),
              text_test::system_families().monospace);
}

TEST(FontCollection, FallbackFindsFontsForMissingCharacters) {
    FontContext fc = outfit_context();
    auto outfit = fc.collection.query(std::vector<QueryFamily>{*fc.collection.family_by_name("Outfit")}, {},
                                      fc.source_cache);
    ASSERT_EQ(outfit.size(), 1u);
    EXPECT_TRUE(fc.collection.maps_char(outfit[0].data, U'A'));
    // Establishes that the named family lacks U+2304, which is what makes the fallback lookup
    // below meaningful.
    EXPECT_FALSE(fc.collection.maps_char(outfit[0].data, U'\u2304'));

    auto q = fc.collection.fallback(U'\u2304', {}, false, fc.source_cache);
    ASSERT_TRUE(q);
    EXPECT_EQ(family_of(fc, *q), "DejaVu Sans");
    auto emoji = fc.collection.fallback(U'\U0001F600', {}, true, fc.source_cache);
    ASSERT_TRUE(emoji);
    EXPECT_EQ(family_of(fc, *emoji), text_test::system_families().emoji);
    // Cached answers are the same.
    EXPECT_EQ(fc.collection.fallback(U'\u2304', {}, false, fc.source_cache)->font_id, q->font_id);
    // U+10FFFD is a private use character, so no family is expected to cover it, and fallback
    // answers with an empty result instead of an unsuitable font.
    EXPECT_FALSE(fc.collection.fallback(U'\U0010FFFD', {}, false, fc.source_cache));
}

TEST(FontCollection, MetricsForTheCssEngine) {
    FontContext fc = outfit_context();
    std::vector<QueryFamily> families{*fc.collection.family_by_name("Outfit"), GenericFamily::SansSerif};
    auto candidates = fc.collection.query(families, {}, fc.source_cache);
    FontMetrics m = fc.collection.metrics(candidates[0].data, 16.0f, {});
    ASSERT_TRUE(m.x_height);
    ASSERT_TRUE(m.cap_height);
    // Together these checks order the heights at size 16: 5 < x-height < cap height < ascent.
    EXPECT_GT(*m.x_height, 5.0f);
    EXPECT_LT(*m.x_height, *m.cap_height);
    EXPECT_GT(m.ascent, *m.cap_height);
    // Decoration offsets count upwards from the baseline, so an underline is negative and a
    // strikethrough positive.
    EXPECT_LT(m.underline_offset, 0.0f);
    EXPECT_GT(m.strikethrough_offset, 0.0f);

    // The advance of "0" is what the CSS ch unit measures. The bounds only require a plausible
    // share of the 16 unit font size.
    auto zero = char_advance(fc, candidates, U'0', 16.0f, {});
    ASSERT_TRUE(zero);
    EXPECT_GT(*zero, 5.0f);
    EXPECT_LT(*zero, 16.0f);
    // U+2304 comes from the second candidate; no font here has U+6C34.
    EXPECT_TRUE(char_advance(fc, candidates, U'\u2304', 16.0f, {}));
    EXPECT_FALSE(char_advance(fc, candidates, U'\u6C34', 16.0f, {}));
    // Outfit has no axes: settings leave no coordinates.
    EXPECT_TRUE(fc.collection.normalized_coords(candidates[0].data, std::vector<Variation>{{make_tag("wght"), 700}}).empty());
}

TEST(FontCollection, UnknownFamiliesGiveNoCandidates) {
    FontContext fc = outfit_context();
    EXPECT_FALSE(fc.collection.family_by_name("No Such Family"));
    // An empty family list stays empty; no default family is slipped in.
    EXPECT_TRUE(fc.collection.query(std::vector<QueryFamily>{}, {}, fc.source_cache).empty());
}

TEST(SharedFontContext, OneMutexSerialisesUsers) {
    SharedFontContext shared(outfit_context(false));
    SharedFontContext copy = shared;
    // A plain int on purpose: without the lock the threads would race on it and increments could
    // be lost, so reaching 4 x 1000 = 4000 depends on mutual exclusion.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // The guard lives until the end of the iteration and so covers both the increment
                // and the lookup.
                auto guard = copy.lock();
                ++counter;
                guard->collection.family_by_name("Outfit");
            }
        });
    }
    // Every thread must be joined before the counter is read and before the locals captured by
    // reference go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4000);
    EXPECT_TRUE(shared.lock()->collection.family_by_name("Outfit"));
}

TEST(FontCollection, GlyphOutlines) {
    FontContext fc = outfit_context(false);
    auto q = fc.collection.match(*fc.collection.family_by_name("Outfit"), {}, fc.source_cache);
    ASSERT_TRUE(q);
    auto o = fc.collection.glyph_for_char(q->data, U'o');
    ASSERT_TRUE(o);
    auto outline = fc.collection.glyph_outline(q->data, *o, 100.0f, {});
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline.front().verb, OutlineCommand::Verb::MoveTo);
    // An "o" has two closed contours, all within the em box above the baseline (roughly).
    EXPECT_EQ(std::count_if(outline.begin(), outline.end(),
                            [](const OutlineCommand& c) { return c.verb == OutlineCommand::Verb::Close; }),
              2);
    for (const OutlineCommand& c : outline) {
        // The height check applies to commands that place a point, so closing commands are passed
        // over.
        if (c.verb == OutlineCommand::Verb::Close) continue;
        // Round letters dip slightly below the baseline, hence the allowance of 5 at size 100.
        EXPECT_GE(c.y, -5.0f);
        EXPECT_LE(c.y, 100.0f);
    }
    auto space = fc.collection.glyph_for_char(q->data, U' ');
    // A space has a glyph but nothing to draw, so an empty outline does not mean that the
    // character is missing.
    EXPECT_TRUE(fc.collection.glyph_outline(q->data, *space, 100.0f, {}).empty());
}

TEST(SystemFonts, SubstitutesAreInstalledFamilies) {
    auto source = make_system_font_source();
    std::vector<std::string> installed;
    for (const SystemFontEntry& e : source->fonts()) installed.push_back(e.family);
    // Compares names exactly, case included, so a substitute must be spelled just as the source
    // lists it.
    auto is_installed = [&](const std::string& name) {
        return std::find(installed.begin(), installed.end(), name) != installed.end();
    };
    // An installed family stands for itself; Windows names and unknown names get a
    // replacement the system has (metric-compatible or its default family).
    EXPECT_EQ(source->substitute_family("DejaVu Sans"), "DejaVu Sans");
    for (const char* name : {"Times New Roman", "Courier New", "No Such Family 123"}) {
        auto sub = source->substitute_family(name);
        ASSERT_TRUE(sub) << name;
        EXPECT_TRUE(is_installed(*sub)) << name << " -> " << *sub;
    }
}
