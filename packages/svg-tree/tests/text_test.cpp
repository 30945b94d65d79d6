// Text shaped through the text stack with Outfit: positioned glyphs, outlines,
// decorations and anchoring, and the faces' bytes handed out once.
#include <svg_tree/parse.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace svg_tree {
namespace {

// Reads the whole font file as raw bytes. A file that cannot be opened gives an empty vector, not
// an error, so a wrong font directory shows up only in the checks that follow.
std::vector<std::uint8_t> outfit() {
    std::ifstream in(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The one face goes into an otherwise empty database, so the expected positions do not depend on
// the fonts installed on the machine.
std::shared_ptr<FontDatabase> outfit_db() {
    auto db = FontDatabase::empty();
    db->add_font(outfit());
    return db;
}

// Searches depth first in document order and returns null when there is no text. The pointer leads
// into the tree, so the caller must keep the tree alive while using it.
const Text* first_text(const Group& g) {
    for (const Node& n : g.children) {
        if (const auto* t = std::get_if<Text>(&n.kind)) return t;
        if (const auto* sub = std::get_if<Group>(&n.kind))
            if (const Text* t = first_text(*sub)) return t;
    }
    return nullptr;
}

// Wraps the body in a 200 x 100 document whose default family is Outfit, so the snippets need no
// font-family attribute. A failed parse is recorded without ending the test and gives null, which
// is why callers assert on the result before using it.
std::shared_ptr<const Tree> convert(const std::string& body, std::shared_ptr<FontDatabase> db) {
    Options options;
    options.fontdb = std::move(db);
    options.font_family = "Outfit";
    ParseResult r = parse("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>" + body + "</svg>", options);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.tree() : nullptr;
}

TEST(Text, GlyphsArePositionedFromTheTextOrigin) {
    auto db = outfit_db();
    auto tree = convert("<text x='10' y='30' font-size='20' fill='#123456'>Hi  there</text>", db);
    ASSERT_TRUE(tree);
    const Text* text = first_text(tree->root);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->spans.size(), 1u);
    const TextSpan& span = text->spans[0];
    EXPECT_EQ(span.font_size, 20);
    ASSERT_EQ(span.glyphs.size(), 8u);  // "Hi there": the double space collapsed
    EXPECT_NEAR(span.glyphs[0].transform.tx, 10, 0.01);
    EXPECT_NEAR(span.glyphs[0].transform.ty, 30, 0.01);
    EXPECT_GT(span.glyphs[1].transform.tx, span.glyphs[0].transform.tx);
    EXPECT_NEAR(span.glyphs[0].transform.sx, 20.0f / 1000.0f, 1e-6);  // Outfit has 1000 units per em
    EXPECT_EQ(std::get<Color>(span.fill->paint), (Color{0x12, 0x34, 0x56}));
    EXPECT_FALSE(span.underline);

    // The outlines stand where the glyphs do: above the baseline at y = 30.
    ASSERT_FALSE(text->flattened.children.empty());
    const Path& outline = std::get<Path>(text->flattened.children[0].kind);
    // y grows downwards, so the top of the letters has a smaller y than the baseline. The bottom
    // gets a tolerance of 1 because round letters may dip slightly below it.
    EXPECT_LT(outline.bounding_box.y, 30);
    EXPECT_NEAR(outline.bounding_box.bottom(), 30, 1.0);
    EXPECT_GE(outline.bounding_box.x, 10);

    // Face bytes: one buffer and one id per face, however often asked.
    auto a = tree->fontdb->face_bytes(span.glyphs[0].font);
    // Glyphs 0 and 3 are the "H" and the "t", two different glyphs of the same face.
    auto b = tree->fontdb->face_bytes(span.glyphs[3].font);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->bytes, b->bytes);
    EXPECT_EQ(a->id, b->id);
    // The size equals that of the font file, so the face is handed out whole and not as a subset.
    EXPECT_EQ(a->bytes->size(), outfit().size());
}

TEST(Text, AnchorsDecorationsAndSpans) {
    auto db = outfit_db();
    auto start = convert("<text x='100' y='50' font-size='10'>Wide</text>", db);
    auto middle = convert("<text x='100' y='50' font-size='10' text-anchor='middle'>Wide</text>", db);
    auto end = convert("<text x='100' y='50' font-size='10' text-anchor='end'>Wide</text>", db);
    ASSERT_TRUE(start && middle && end);
    float x0 = first_text(start->root)->spans[0].glyphs[0].transform.tx;
    float x1 = first_text(middle->root)->spans[0].glyphs[0].transform.tx;
    float x2 = first_text(end->root)->spans[0].glyphs[0].transform.tx;
    EXPECT_NEAR(x0, 100, 0.01);
    // Middle shifts the text left by half its width and end by the full width, so both steps are
    // equal: a width of 24 would start at 100, 88 and 76. The next check rules out three equal
    // positions, which would also pass here.
    EXPECT_NEAR(x0 - x1, x1 - x2, 0.01);
    EXPECT_LT(x2, x1);

    auto deco = convert("<text y='20' text-decoration='underline'>ab<tspan fill='red' font-size='30'>cd</tspan></text>", db);
    ASSERT_TRUE(deco);
    const Text* t = first_text(deco->root);
    ASSERT_TRUE(t);
    // The tspan changes fill and size, which starts a new span, while the underline set on the
    // parent still reaches it.
    ASSERT_EQ(t->spans.size(), 2u);
    EXPECT_TRUE(t->spans[0].underline);
    EXPECT_TRUE(t->spans[1].underline);
    EXPECT_EQ(t->spans[1].font_size, 30);
    EXPECT_EQ(std::get<Color>(t->spans[1].fill->paint), (Color{255, 0, 0}));
    // The second span continues where the first ended.
    EXPECT_GT(t->spans[1].glyphs[0].transform.tx, t->spans[0].glyphs[1].transform.tx);
    // Two outline paths and two underline bars.
    EXPECT_EQ(t->flattened.children.size(), 4u);
}

// Text that cannot be shaped does not fail the parse; it leaves no node behind, not even an empty
// one.
TEST(Text, WithoutFontsTextIsLeftOut) {
    Options options;
    ParseResult r = parse("<svg xmlns='http://www.w3.org/2000/svg'><text>x</text></svg>", options);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.tree()->root.children.empty());
}

}  // namespace
}  // namespace svg_tree
