// The converter on small documents: structure, cascade, paints, references, images and
// hostile input.
#include <svg_tree/parse.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace svg_tree {
namespace {

// Wraps body in an SVG root with both namespaces bound. A failed parse is recorded together with
// the document and gives null, so callers assert the pointer before they use it.
std::shared_ptr<const Tree> convert(const std::string& body, const std::string& root_attrs = "width='100' height='100'") {
    std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
                      root_attrs + ">" + body + "</svg>";
    ParseResult r = parse(doc, Options{});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error()) << "\n" << doc;
    return r.ok() ? r.tree() : nullptr;
}

// Depth-first list of nodes of a kind.
template <class T>
void collect(const Group& g, std::vector<const T*>& out) {
    // A group is listed before its contents, and the tests index the result in document order.
    // Clip paths and the trees of nested images are not entered.
    for (const Node& n : g.children) {
        if (const auto* t = std::get_if<T>(&n.kind)) out.push_back(t);
        if (const auto* sub = std::get_if<Group>(&n.kind)) collect(*sub, out);
    }
}
// The pointers lead into the tree, so it must outlive the result. The root group itself is not in
// the list.
template <class T>
std::vector<const T*> all(const Tree& tree) {
    std::vector<const T*> out;
    collect(tree.root, out);
    return out;
}

// For paths known to have a plain fill: the fill must be set, and std::get throws when the paint
// is a gradient.
Color fill_color(const Path& p) { return std::get<Color>(p.fill->paint); }

TEST(Parse, SizeAndViewBoxPlaceTheContent) {
    auto tree = convert("<rect x='10' y='10' width='20' height='20' fill='red'/>", "width='200' height='100' viewBox='0 0 100 100'");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->width, 200);
    EXPECT_EQ(tree->height, 100);
    auto paths = all<Path>(*tree);
    ASSERT_EQ(paths.size(), 1u);
    // xMidYMid meet: scale 1, centred horizontally (offset 50).
    EXPECT_EQ(paths[0]->abs_transform, (Transform{1, 0, 0, 1, 50, 0}));
    // The box is in the path's own space, so the offset of 50 does not show in it.
    EXPECT_EQ(paths[0]->bounding_box, (Rect{10, 10, 20, 20}));
    EXPECT_EQ(fill_color(*paths[0]), (Color{255, 0, 0}));
    EXPECT_FALSE(paths[0]->stroke);

    // With only a width given, the height follows from the viewBox ratio: 80 * 20 / 40 = 40.
    auto sized = convert("", "viewBox='0 0 40 20' width='80'");
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->height, 40);
}

// Each row places one rectangle and checks the matrix and the box separately, so a wrong viewBox
// mapping and a wrong unit conversion show up in different checks.
TEST(Parse, AspectRatioAndUnits) {
    // The offsets come from the space left over. With meet the content is 100x50, so YMax moves it
    // down by 50; with slice it is 200x100, so xMax moves it by 100 - 200 = -100. With none the
    // scales are 10 and 20, and a viewBox starting at x 5 gives -5 * 10 = -50.
    struct Case {
        const char* root;
        const char* rect;
        Transform transform;  // of the path
        Rect box;             // its bounding box in its own space
    } cases[] = {
        // A 10x5 viewBox into 100x100: meet scales by 10, slice by 20.
        {"width='100' height='100' viewBox='0 0 10 5' preserveAspectRatio='xMinYMin meet'", "width='1' height='1'",
         {10, 0, 0, 10, 0, 0}, {0, 0, 1, 1}},
        {"width='100' height='100' viewBox='0 0 10 5' preserveAspectRatio='xMidYMax'", "width='1' height='1'",
         {10, 0, 0, 10, 0, 50}, {0, 0, 1, 1}},
        {"width='100' height='100' viewBox='0 0 10 5' preserveAspectRatio='xMaxYMid slice'", "width='1' height='1'",
         {20, 0, 0, 20, -100, 0}, {0, 0, 1, 1}},
        {"width='100' height='100' viewBox='5 0 10 5' preserveAspectRatio='none'", "width='1' height='1'",
         {10, 0, 0, 20, -50, 0}, {0, 0, 1, 1}},
        // Units: in, mm, pt, em (font-size 20), % of the viewport's width and height.
        {"width='200' height='100'", "x='1in' y='25.4mm' width='30pt' height='2em' font-size='20'",
         {1, 0, 0, 1, 0, 0}, {96, 96, 40, 40}},
        {"width='200' height='100'", "width='50%' height='10%'", {1, 0, 0, 1, 0, 0}, {0, 0, 100, 10}},
        {"width='200' height='100' viewBox='0 0 20 10'", "width='50%' height='10%'", {10, 0, 0, 10, 0, 0}, {0, 0, 10, 1}},
        // Far from the origin, a coordinate keeps every digit a float holds.
        {"width='100' height='100' viewBox='1000000 0 10 10'", "x='1000001.5' y='2.125' width='2.25' height='3'",
         {10, 0, 0, 10, -10000000, 0}, {1000001.5f, 2.125f, 2.25f, 3}},
    };
    // The expected boxes assume 96 px to the inch: 25.4mm is 96, 30pt is 30 * 96 / 72 = 40, and
    // 2em at font-size 20 is 40. A percentage is taken of the viewBox if there is one, so 50% of
    // 20 is 10.
    for (const Case& c : cases) {
        auto tree = convert(std::string("<rect ") + c.rect + "/>", c.root);
        ASSERT_TRUE(tree) << c.root;
        auto paths = all<Path>(*tree);
        ASSERT_EQ(paths.size(), 1u) << c.root;
        const Transform& t = paths[0]->abs_transform;
        EXPECT_NEAR(t.sx, c.transform.sx, 1e-4) << c.root;
        EXPECT_NEAR(t.sy, c.transform.sy, 1e-4) << c.root;
        // Near 10000000 neighbouring floats are 1 apart, so in the last row this tolerance accepts
        // just the exact offset.
        EXPECT_NEAR(t.tx, c.transform.tx, 1e-3) << c.root;
        EXPECT_NEAR(t.ty, c.transform.ty, 1e-3) << c.root;
        const Rect& b = paths[0]->bounding_box;
        // At 1000001.5 neighbouring floats are 0.0625 apart, so the last row passes only if x came
        // through without rounding, for example by a detour through the viewBox offset.
        EXPECT_NEAR(b.x, c.box.x, 1e-3) << c.rect;
        EXPECT_NEAR(b.y, c.box.y, 1e-3) << c.rect;
        EXPECT_NEAR(b.width, c.box.width, 1e-3) << c.rect;
        EXPECT_NEAR(b.height, c.box.height, 1e-3) << c.rect;
    }
}

// Widths differ from one rectangle to the next, so that a wrong choice can be told from the box.
TEST(Parse, StructureElements) {
    auto tree = convert("<svg x='10' y='20' width='40' height='40' viewBox='0 0 4 4'><rect width='1' height='1'/></svg>"
                        "<g display='none'><rect width='5' height='5'/></g>"
                        "<g visibility='hidden'><rect width='6' height='6'/><rect width='7' height='7' visibility='visible'/></g>"
                        "<switch><rect width='8' height='8'/><rect width='9' height='9'/></switch>"
                        "<title><rect width='3' height='3'/></title>");
    ASSERT_TRUE(tree);
    auto paths = all<Path>(*tree);
    // The four are the rectangle of the inner svg, the two under visibility='hidden' and one from
    // the switch. Content under display='none' or in a title gives no path, while a hidden one
    // stays in the tree with its flag cleared.
    ASSERT_EQ(paths.size(), 4u);
    // The inner viewBox of 4 fills 40 units, hence scale 10, and x and y become the offset.
    EXPECT_EQ(paths[0]->abs_transform, (Transform{10, 0, 0, 10, 10, 20}));
    EXPECT_FALSE(paths[1]->visible);
    // visibility is inherited but can be overridden, so a child shows again inside a hidden group.
    EXPECT_TRUE(paths[2]->visible);
    // Width 8 means the switch took its first child and not the one of width 9.
    EXPECT_EQ(paths[3]->bounding_box.width, 8);
}

// Each row sets rules against each other and expects the colour of the one that must win. Black is
// the initial fill, so it stands for a selector that did not match or an inherit with nothing set
// above.
TEST(Parse, CascadeOrder) {
    struct Case {
        const char* css;
        const char* attrs;
        Color want;
    } cases[] = {
        {"", "fill='red'", {255, 0, 0}},
        {"rect{fill:blue}", "fill='red'", {0, 0, 255}},             // sheet over presentation attribute
        {"rect{fill:blue} .c{fill:lime}", "class='c'", {0, 255, 0}},  // class over type
        {"#i{fill:lime} .c{fill:blue}", "id='i' class='c'", {0, 255, 0}},
        {".c{fill:lime}", "class='c' style='fill:blue'", {0, 0, 255}},  // style attribute over sheet
        {".c{fill:lime!important}", "class='c' style='fill:blue'", {0, 255, 0}},
        {"g rect{fill:lime}", "", {0, 255, 0}},
        {"svg > rect{fill:lime}", "", {0, 0, 0}},  // not a child of svg
        {"g>rect:first-child{fill:lime}", "", {0, 255, 0}},
        {"[data-x=y]{fill:lime}", "data-x='y'", {0, 255, 0}},
        {"rect{fill:blue}@media print{rect{fill:red}}", "", {0, 0, 255}},
        {"", "fill='currentColor' color='#0f0'", {0, 255, 0}},
        {"", "style='fill:inherit'", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The g around the rectangle is what lets "g rect" match and "svg > rect" fail.
        auto tree = convert(std::string("<style>") + c.css + "</style><g><rect width='5' height='5' " + c.attrs + "/></g>");
        ASSERT_TRUE(tree);
        auto paths = all<Path>(*tree);
        ASSERT_EQ(paths.size(), 1u) << c.css;
        EXPECT_EQ(fill_color(*paths[0]), c.want) << c.css << " | " << c.attrs;
    }
}

TEST(Parse, InheritanceAndStrokeProperties) {
    auto tree = convert(
        "<g fill='blue' stroke='red' stroke-width='4' stroke-linecap='square' stroke-linejoin='miter-clip' "
        "stroke-dasharray='1 2 3' fill-opacity='0.5' opacity='0.5' paint-order='stroke'>"
        "<path d='M0 0 L10 10' fill-rule='evenodd'/></g>");
    ASSERT_TRUE(tree);
    auto paths = all<Path>(*tree);
    ASSERT_EQ(paths.size(), 1u);
    const Path& p = *paths[0];
    EXPECT_EQ(fill_color(p), (Color{0, 0, 255}));
    EXPECT_EQ(p.fill->opacity, 0.5f);
    // The rule is set on the path itself, whereas the colour and opacity of the fill come from the
    // group.
    EXPECT_EQ(p.fill->rule, FillRule::EvenOdd);
    ASSERT_TRUE(p.stroke);
    EXPECT_EQ(p.stroke->width, 4);
    EXPECT_EQ(p.stroke->cap, LineCap::Square);
    EXPECT_EQ(p.stroke->join, LineJoin::MiterClip);
    ASSERT_TRUE(p.stroke->dash);
    EXPECT_EQ(p.stroke->dash->lengths, (std::vector<float>{1, 2, 3, 1, 2, 3}));  // odd count doubled
    EXPECT_EQ(p.paint_order, PaintOrder::StrokeAndFill);
    // Opacity is the group's, not inherited by the path.
    auto groups = all<Group>(*tree);
    // The group with the opacity comes first in the list, as parents precede children; the
    // assertion guards the index.
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0]->opacity, 0.5f);
    // The path's box of 10x10 grows by half the stroke width, 2, on each side: it starts at -2 and
    // measures 10 + 4 = 14.
    EXPECT_EQ(groups[0]->layer_bounding_box, (Rect{-2, -2, 14, 14}));
}

// Six rectangles share one box and differ in their paint server. Derived gradients take their
// stops from base, through xlink:href or plain href, and a radial one may take them from a linear
// one.
TEST(Parse, GradientsFollowHrefAndUnits) {
    auto tree = convert(
        "<defs>"
        "<linearGradient id='base'><stop offset='0' stop-color='red'/><stop offset='100%' style='stop-color:blue;stop-opacity:.5'/></linearGradient>"
        "<linearGradient id='obb' xlink:href='#base' x2='0' y2='1'/>"
        "<linearGradient id='user' href='#base' gradientUnits='userSpaceOnUse' x1='5' x2='50%'/>"
        "<radialGradient id='rad' href='#base' fx='0.25'/>"
        "<radialGradient id='one'><stop offset='0.5' stop-color='lime' stop-opacity='0.5'/></radialGradient>"
        "<linearGradient id='loop' href='#loop2'/><linearGradient id='loop2' href='#loop'/>"
        "</defs>"
        "<rect x='10' y='20' width='40' height='80' fill='url(#obb)'/>"
        "<rect x='10' y='20' width='40' height='80' fill='url(#user)'/>"
        "<rect x='10' y='20' width='40' height='80' fill='url(#rad)'/>"
        "<rect x='10' y='20' width='40' height='80' fill='url(#one)'/>"
        "<rect x='10' y='20' width='40' height='80' fill='url(#loop) green'/>"
        "<rect x='10' y='20' width='40' height='80' fill='url(#missing) green'/>");
    ASSERT_TRUE(tree);
    auto paths = all<Path>(*tree);
    // The gradient loop has no stops: no paint, so that rectangle draws nothing.
    ASSERT_EQ(paths.size(), 5u);

    // From here the indices skip the loop rectangle: paths[4] is the sixth rectangle in the
    // document, the one with the missing reference.
    auto obb = std::get<std::shared_ptr<const LinearGradient>>(paths[0]->fill->paint);
    EXPECT_EQ(obb->x2, 0);
    EXPECT_EQ(obb->y2, 1);
    // Gradient coordinates run from 0 to 1 over the box, so the matrix takes (0,0) to (10,20) and
    // (1,1) to (50,100).
    EXPECT_EQ(obb->transform, (Transform{40, 0, 0, 80, 10, 20}));  // the bounding box
    ASSERT_EQ(obb->stops.size(), 2u);
    EXPECT_EQ(obb->stops[1].color, (Color{0, 0, 255}));
    EXPECT_EQ(obb->stops[1].opacity, 0.5f);

    auto user = std::get<std::shared_ptr<const LinearGradient>>(paths[1]->fill->paint);
    EXPECT_EQ(user->x1, 5);
    EXPECT_EQ(user->x2, 50);  // 50% of the 100-wide viewport
    // userSpaceOnUse coordinates are already in the path's space, so no box matrix is added.
    EXPECT_TRUE(user->transform.is_identity());

    auto rad = std::get<std::shared_ptr<const RadialGradient>>(paths[2]->fill->paint);
    EXPECT_EQ(rad->cx, 0.5f);
    EXPECT_EQ(rad->fx, 0.25f);
    EXPECT_EQ(rad->fy, 0.5f);  // defaults to cy

    EXPECT_EQ(fill_color(*paths[3]), (Color{0, 255, 0}));  // one stop: a plain colour
    // The plain colour keeps the stop's opacity, which ends up as that of the fill.
    EXPECT_EQ(paths[3]->fill->opacity, 0.5f);
    EXPECT_EQ(fill_color(*paths[4]), (Color{0, 128, 0}));  // a missing reference takes the fallback
}

// The line's box is 50 wide and 0 high, so a matrix from the unit square would flatten everything
// and could not be inverted. The stroke gets no paint, and a path with nothing to draw is left
// out.
TEST(Parse, ObjectBoundingBoxGradientOnALineHasNoPaint) {
    auto tree = convert("<linearGradient id='g'><stop offset='0'/><stop offset='1' stop-color='red'/></linearGradient>"
                        "<line x1='0' y1='5' x2='50' y2='5' stroke='url(#g)'/>");
    ASSERT_TRUE(tree);
    EXPECT_TRUE(all<Path>(*tree).empty());
}

TEST(Parse, ClipPathUseAndSymbol) {
    auto tree = convert(
        "<defs><clipPath id='c'><circle cx='5' cy='5' r='5'/><rect width='1' height='1'/></clipPath>"
        "<rect id='r' width='4' height='4' fill='blue'/>"
        "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10'/></symbol></defs>"
        "<g clip-path='url(#c)'><rect width='10' height='10'/></g>"
        "<use href='#r' x='30' y='40'/>"
        "<use href='#s' x='50' width='20' height='20'/>");
    ASSERT_TRUE(tree);
    auto groups = all<Group>(*tree);
    // Which group carries the clip depends on how the converter nests them, so it is searched for
    // and not indexed.
    const Group* clipped = nullptr;
    for (const Group* g : groups)
        if (g->clip_path) clipped = g;
    ASSERT_TRUE(clipped);
    ASSERT_EQ(clipped->clip_path->root.children.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Path>(clipped->clip_path->root.children[0].kind));

    auto paths = all<Path>(*tree);
    // The definitions themselves draw nothing, and the shapes of the clip path are not counted:
    // what remains is the clipped rectangle and one path for each use.
    ASSERT_EQ(paths.size(), 3u);
    // The x and y of a use become a translation, while the fill comes from the referenced
    // rectangle.
    EXPECT_EQ(paths[1]->abs_transform, (Transform{1, 0, 0, 1, 30, 40}));
    EXPECT_EQ(fill_color(*paths[1]), (Color{0, 0, 255}));
    EXPECT_EQ(paths[2]->abs_transform, (Transform{2, 0, 0, 2, 50, 0}));  // symbol viewBox into 20x20
}

// Covers a use inside its own target, a use of itself, and a clip path that clips itself and its
// content. The looping references add nothing, and the two plain rectangles are still there,
// including the one clipped by the loop.
TEST(Parse, SelfReferencesEnd) {
    auto tree = convert("<g id='a'><use href='#a'/><rect width='1' height='1'/></g><use id='b' href='#b'/>"
                        "<clipPath id='c' clip-path='url(#c)'><rect width='1' height='1' clip-path='url(#c)'/></clipPath>"
                        "<rect width='2' height='2' clip-path='url(#c)'/>");
    ASSERT_TRUE(tree);
    EXPECT_EQ(all<Path>(*tree).size(), 2u);
}

// Standard base64 with padding, used to put test images into data URLs.
std::string base64(const std::string& in) {
    static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size is unsigned: size - 2 would wrap round for inputs
    // shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // Without the casts a byte of 0x80 or more, such as the first one of the PNG, could be
        // sign-extended and spoil the upper bits.
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        for (int k = 3; k >= 0; --k) out += A[(v >> (6 * k)) & 63];
    }
    // One byte left: "M" is 77, its upper six bits give 19 (T), its lower two give 16 (Q), so the
    // result is "TQ==".
    if (in.size() - i == 1) {
        unsigned v = (unsigned char)in[i] << 16;
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += "==";
    } else if (in.size() - i == 2) {
        // Two bytes left make three characters and one pad: "Ma" becomes "TWE=".
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += A[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

TEST(Parse, EmbeddedImages) {
    // Only the header matters to the converter: a PNG of 4 x 2 pixels.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x02\x08\x06\0\0\0", 29);
    std::string nested = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20'><rect width='10' height='20'/></svg>";
    auto tree = convert("<image x='5' y='5' width='40' height='20' preserveAspectRatio='none' href='data:image/png;base64," +
                        base64(png) + "'/>"
                        "<g transform='translate(50 0)'><image width='20' height='40' xlink:href='data:image/svg+xml;base64," +
                        base64(nested) + "'/></g>"
                        "<image href='file:///etc/passwd'/><image href='data:,not-an-image'/>");
    ASSERT_TRUE(tree);
    auto images = all<Image>(*tree);
    // The file URL and the data URL that holds no image give no node, and neither makes the
    // conversion fail.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->kind, ImageKind::Png);
    EXPECT_EQ(images[0]->pixel_width, 4u);
    // An image's transform takes its pixels to their place, so it holds 40 / 4 and 20 / 2 as
    // scales and the x and y of the element as offset.
    EXPECT_EQ(images[0]->abs_transform, (Transform{10, 0, 0, 10, 5, 5}));  // 4x2 stretched to 40x20
    EXPECT_EQ(images[0]->bounding_box, (Rect{5, 5, 40, 20}));
    EXPECT_EQ(images[1]->kind, ImageKind::Svg);
    ASSERT_TRUE(images[1]->tree);
    EXPECT_EQ(images[1]->tree->width, 10);
    // The nested 10x20 document fits 20x40 at scale 2, and the group's translation adds the 50.
    EXPECT_EQ(images[1]->abs_transform, (Transform{2, 0, 0, 2, 50, 0}));
}

TEST(Parse, RepeatedImagesAreConvertedOnce) {
    std::string nested = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='1' height='1'/></svg>";
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x02\x08\x06\0\0\0", 29);
    std::string body = "<defs><image id='v' width='4' height='4' href='data:image/svg+xml;base64," + base64(nested) +
                       "'/><image id='r' href='data:image/png;base64," + base64(png) + "'/></defs>";
    for (int i = 0; i < 50; ++i) body += "<use href='#v' x='" + std::to_string(i) + "'/><use href='#r'/>";
    auto tree = convert(body);
    ASSERT_TRUE(tree);
    auto images = all<Image>(*tree);
    // Fifty rounds with two uses each; the originals sit in defs and are not drawn.
    ASSERT_EQ(images.size(), 100u);
    for (const Image* img : images) {
        // The uses alternate, so images[0] is the first SVG image and images[1] the first PNG, and
        // each later one is compared with the first of its kind.
        const Image* first = img->kind == ImageKind::Svg ? images[0] : images[1];
        EXPECT_EQ(img->tree, first->tree);  // one nested tree
        EXPECT_EQ(img->data, first->data);  // one byte buffer
        EXPECT_EQ(img->memo, first->memo);  // one decode for the renderer
    }
    // These are the first two uses of the SVG image, at x 0 and 1: the content is shared, but each
    // use keeps its own placement.
    EXPECT_NE(images[0]->abs_transform, images[2]->abs_transform);
}

// The processor time the calling thread has used: unlike the wall clock, other programs
// on a busy machine do not stretch it.
std::chrono::nanoseconds thread_cpu_time() {
    // Zeroed first, so a failed call yields a zero time and not an indeterminate one.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);  // GetThreadTimes under mingw-w64
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(Parse, HostileInputIsAnError) {
    // Refused within the node budget: a few seconds of work at most in a sanitizer
    // build, where a document that escaped the limits would run for hours.
    auto timed = [](const std::string& doc) {
        const auto start = thread_cpu_time();
        ParseResult r = parse(doc, Options{});
        // Compared after parse has returned, so this reports slow work but does not interrupt it.
        EXPECT_LT(thread_cpu_time() - start, std::chrono::seconds(60));
        return r;
    };
    // Each entity is ten times the one before: a has 10 characters, b has 100, and k would have
    // 10^11.
    std::string laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'>";
    // prev trails c by one letter, so every entity refers to the one defined just before it.
    char prev = 'a';
    for (char c = 'b'; c <= 'k'; ++c, ++prev)
        laughs += std::string("<!ENTITY ") + c + " '" + std::string(10, '&').replace(0, 10, "") +
                  [&] { std::string s; for (int i = 0; i < 10; ++i) s += std::string("&") + prev + ";"; return s; }() + "'>";
    laughs += "]><svg xmlns='http://www.w3.org/2000/svg'><text>&k;</text></svg>";
    EXPECT_FALSE(timed(laughs).ok());

    // 5000 levels, far above the default max_depth of 256 in XmlLimits.
    std::string deep = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (int i = 0; i < 5000; ++i) deep += "<g>";
    EXPECT_FALSE(timed(deep).ok());

    // Ten levels of ten uses each would be 10^10 nodes.
    std::string bomb = "<svg xmlns='http://www.w3.org/2000/svg'><defs><rect id='l0' width='1' height='1'/>";
    // Each level holds ten uses of the level below, so the text grows by ten elements a level
    // while the nodes grow tenfold.
    for (int level = 1; level <= 10; ++level) {
        bomb += "<g id='l" + std::to_string(level) + "'>";
        for (int k = 0; k < 10; ++k) bomb += "<use href='#l" + std::to_string(level - 1) + "'/>";
        bomb += "</g>";
    }
    bomb += "</defs><use href='#l10'/></svg>";
    ParseResult r = timed(bomb);
    ASSERT_FALSE(r.ok());
    // The exact text shows that the node budget refused it and not some other check.
    EXPECT_EQ(r.error(), "too many nodes");

    // The same bomb inside an SVG image, used many times: one budget for everything.
    std::string outer = "<svg xmlns='http://www.w3.org/2000/svg'><defs><image id='i' width='9' height='9' "
                        "href='data:image/svg+xml;base64," + base64(bomb) + "'/></defs>";
    for (int i = 0; i < 200; ++i) outer += "<use href='#i'/>";
    ParseResult nested = timed(outer + "</svg>");
    // Two outcomes are accepted: the image is dropped and the rest converts, or the shared budget
    // runs out and the whole document is refused.
    if (nested.ok()) {
        std::size_t count = all<Image>(*nested.tree()).size();
        EXPECT_EQ(count, 0u);  // the nested bomb never becomes a tree
    } else {
        EXPECT_EQ(nested.error(), "too many nodes");
    }

    // Small documents that must fail one by one: a mismatched end tag, a wrong namespace, a wrong
    // root name, a zero width, an empty viewBox, no input at all, and bytes that are not XML.
    struct Case {
        const char* doc;
    } bad[] = {
        {"<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>"},
        {"<svg><rect/></svg>"},  // no SVG namespace
        {"<html xmlns='http://www.w3.org/2000/svg'/>"},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>"},
        {"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 0 10'/>"},
        {""},
        {"\xff\xfe garbage"},
    };
    for (const Case& c : bad) EXPECT_FALSE(timed(c.doc).ok()) << c.doc;
}

TEST(Parse, SvgImagesNestOnlySoDeep) {
    std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='1' height='1'/></svg>";
    // Twelve wrappings give thirteen documents, one inside the other. Base64 adds a third each
    // time, so the text grows more than thirtyfold, which limits how many rounds are practical.
    for (int i = 0; i < 12; ++i)
        doc = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><image width='10' height='10' href='data:image/svg+xml;base64," +
              base64(doc) + "'/></svg>";
    ParseResult r = parse(doc, Options{});
    // Reaching the nesting limit is no error: the outer levels convert and the images below the
    // limit are missing.
    ASSERT_TRUE(r.ok());
    int depth = 0;
    // A plain pointer is enough, because r keeps the outermost tree alive and each tree holds on
    // to the ones nested in it.
    const Tree* t = r.tree().get();
    // Goes down one image at a time and ends at a tree without images or at an image without a
    // tree.
    while (t) {
        auto images = all<Image>(*t);
        if (images.empty()) break;
        t = images[0]->tree.get();
        ++depth;
    }
    // Compared with the default option and not a fixed number, so the test follows a changed limit
    // as long as it is at most 12, the number of wrappings.
    EXPECT_EQ(depth, int(Options{}.max_nested_images));
}

}  // namespace
}  // namespace svg_tree
