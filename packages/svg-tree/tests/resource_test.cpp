// The document's entry points: the shared system database, and inline parses whose
// database is built from the document's font context once per family name.
#include <svg_tree/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <atomic>
#include <thread>

namespace svg_tree {
namespace {

std::vector<std::uint8_t> font_file(const char* name) {
    std::ifstream in(std::string(TROVANE_FONT_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const std::string DOC = "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='20'><text y='15'>Ab</text></svg>";

TEST(Resource, SharedDatabaseHasSystemFontsAndGenericNames) {
    auto db = svg_font_database();
    EXPECT_EQ(db, svg_font_database());
    EXPECT_EQ(db->generics().serif, "Times New Roman");
    EXPECT_EQ(db->generics().monospace, "Courier New");
    // Windows family names are not installed here; the system's substitutes stand in.
    EXPECT_FALSE(db->resolve_family("Times New Roman").empty());
    EXPECT_FALSE(db->resolve_family("serif").empty());

    ParseResult r = parse_svg_resource(bytes(DOC));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.tree()->fontdb, db);
    EXPECT_FALSE(parse_svg_resource(bytes("not svg")).ok());
}

TEST(Resource, InlineParsesCacheOneDatabasePerFamily) {
    text::FontContext context(text::CollectionOptions{false});
    context.collection.register_fonts(text::Blob::from_vector(font_file("Outfit_400Regular.ttf")));
    context.collection.register_fonts(text::Blob::from_vector(font_file("Outfit_600SemiBold.ttf")));
    text::SharedFontContext shared(std::move(context));

    // Names the collection does not know are passed over.
    ParseResult first = parse_svg(bytes(DOC), shared, {"NoSuchFamily", "Outfit"});
    ASSERT_TRUE(first.ok()) << first.error();
    auto db = first.tree()->fontdb;
    ASSERT_NE(db, svg_font_database());
    EXPECT_TRUE(db->has_family("Outfit"));
    EXPECT_FALSE(svg_font_database()->has_family("Outfit"));
    // Both Outfit faces, on top of the system fonts and the generic names.
    std::size_t outfit_faces = db->with_context([](text::FontContext& c) {
        auto id = c.collection.family_by_name("Outfit");
        return id ? c.collection.family(*id)->fonts.size() : 0;
    });
    EXPECT_EQ(outfit_faces, 2u);
    EXPECT_EQ(db->resolve_family("serif"), svg_font_database()->resolve_family("serif"));
    EXPECT_FALSE(db->resolve_family("serif").empty());

    // The second parse takes the cached database; a font registered meanwhile is not seen.
    shared.lock()->collection.register_fonts(text::Blob::from_vector(font_file("Outfit_400Regular.ttf")));
    ParseResult second = parse_svg(bytes(DOC), shared, {"Outfit"});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.tree()->fontdb, db);

    // No usable name: the shared system database.
    ParseResult none = parse_svg(bytes(DOC), shared, {"Missing", "Unknown"});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.tree()->fontdb, svg_font_database());
    // A parse error is handed back unchanged.
    EXPECT_FALSE(parse_svg(bytes("<svg"), shared, {"Outfit"}).ok());
}

TEST(Resource, ConcurrentInlineParsesWhileTheContextIsBusy) {
    text::FontContext context(text::CollectionOptions{false});
    context.collection.register_fonts(text::Blob::from_vector(font_file("Outfit_600SemiBold.ttf")));
    text::SharedFontContext shared(std::move(context));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) {
                // Other threads hold the font context meanwhile, as layout does.
                if (i % 2) {
                    auto guard = shared.lock();
                    std::this_thread::yield();
                }
                if (parse_svg(bytes(DOC), shared, {"Outfit SemiBold", "Outfit"}).ok()) ++ok;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 20);
}

}  // namespace
}  // namespace svg_tree
