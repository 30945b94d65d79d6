// Background colours, gradients and raster layers of real documents.
#include "doc_fixture.hpp"

#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

namespace quarn_paint::testing {
namespace {

using skelform_sivotarn::SceneGradient;
using skelform_sivotarn::SceneImageBrush;
using skelform_sivotarn::SceneRoundedRect;

// The count takes in every recorded op, whatever its kind, so a coloured box must give exactly one
// op, and the transparent box must leave the recording empty, without even a layer.
TEST(Backgrounds, ColourFillsTheClipBoxAndTransparentDrawsNothing) {
    struct Case {
        const char* css;
        std::size_t fills;
    };
    const Case cases[] = {
        {"background: red", 1},
        {"background: transparent", 0},
        {"background: black", 1},
    };
    for (const Case& c : cases) {
        PaintDoc d(std::string(".b { width: 40px; height: 30px; ") + c.css + " }");
        d.add({d.el("div", {attr("class", "b")})});
        EXPECT_EQ(d.paint_content().ops.size(), c.fills) << c.css;
    }
}

// The boxes differ only in border-radius. For the plain one, 40 / 20 gives 2 columns and 30 / 10
// gives 3 rows, so 6 fills; the rounded one must ignore the tile size.
TEST(Backgrounds, GradientTilesInAClipLayerOrOnceOverARoundedBox) {
    PaintDoc d(".g { width: 40px; height: 30px; background-image: linear-gradient(red, blue);"
               "     background-size: 20px 10px }"
               ".r { width: 40px; height: 30px; border-radius: 6px; background-image: linear-gradient(red, blue);"
               "     background-size: 20px 10px }");
    d.add({d.el("div", {attr("class", "g")}), d.el("div", {attr("class", "r")})});
    const RecordingSink sink = d.paint_content();
    std::vector<const RecordedOp*> tiles, rounded;
    for (const RecordedOp& op : sink.ops) {
        // The brush is optional, so the check for its presence has to come before it is
        // dereferenced.
        if (op.kind != OpKind::Fill || !op.brush || !std::holds_alternative<SceneGradient>(*op.brush)) continue;
        if (std::holds_alternative<SceneRoundedRect>(op.shape)) rounded.push_back(&op);
        else tiles.push_back(&op);
    }
    EXPECT_EQ(tiles.size(), 6u) << "2 x 3 tiles of 20 x 10 over the padding box";
    // Each tile keeps the same local rectangle at the origin; its place in the box can only come
    // from the transform.
    for (const RecordedOp* t : tiles) EXPECT_EQ(std::get<SceneRect>(t->shape), (SceneRect{0, 0, 20, 10}));
    ASSERT_EQ(rounded.size(), 1u) << "the rounded box takes one fill, whatever the size";
    EXPECT_EQ(std::get<SceneRoundedRect>(rounded[0]->shape).rect, (SceneRect{0, 0, 40, 30}));
    // Both counts run over the whole recording, so pushes and pops must balance for the two boxes
    // together.
    EXPECT_EQ(sink.count(OpKind::PushClipLayer), 2u);
    EXPECT_EQ(sink.count(OpKind::PopLayer), 2u);
}

TEST(Backgrounds, RasterLayerMapsImagePixelsOntoTheTile) {
    PaintDoc d(".i { width: 40px; height: 30px; border: 2px solid transparent;"
               "     background-image: url(a.png); background-size: 10px 6px; background-repeat: no-repeat;"
               "     background-position: 4px 3px }", 2.0);
    const NodeId box = d.el("div", {attr("class", "i")});
    d.add({box});
    // The image is put into the element by hand after this step, so no fetch or decoding is
    // involved.
    quarn_dom::resolve(*d.doc, 0);
    auto blob = std::make_shared<quarn_dom::ImageBlob>();
    blob->id = 77;
    // Two by three pixels at four bytes each make the 24 bytes checked below.
    blob->rgba.assign(2 * 3 * 4, 255);
    auto& images = d.node(box).element_data()->background_images;
    images.resize(1);
    images[0] = quarn_dom::BackgroundImageData{"https://example.test/a.png", quarn_dom::ImageStatus::Ok,
                                               {quarn_dom::RasterImageData{2, 3, blob}}};
    RecordingSink sink;
    DomPainter(*d.doc, 2, 1600, 1200, 0, 0).paint_scene(sink);
    const RecordedOp* fill = nullptr;
    for (const RecordedOp& op : sink.ops)
        if (op.brush && std::holds_alternative<SceneImageBrush>(*op.brush)) fill = &op;
    // Stops here when no image brush was recorded, since the pointer is dereferenced next.
    ASSERT_NE(fill, nullptr) << describe(sink);
    const auto& brush = std::get<SceneImageBrush>(*fill->brush);
    EXPECT_EQ(brush.image.id, 77u);
    EXPECT_EQ(brush.image.data->size(), 24u);
    EXPECT_EQ(std::get<SceneRect>(fill->shape), (SceneRect{0, 0, 2, 3})) << "one copy of the image";
    // Image pixels scaled to 10 x 6 CSS px at scale 2, placed at padding box + position.
    EXPECT_DOUBLE_EQ(fill->transform.a, 10.0);
    // The image is 2 x 3 pixels, so x scales by 10 / 2 * 2 = 10 and y by 6 / 3 * 2 = 4.
    EXPECT_DOUBLE_EQ(fill->transform.d, 4.0);
    // The transparent border still takes up its 2 pixels, which gives 12 across and 10 down.
    EXPECT_DOUBLE_EQ(fill->transform.e, (2 + 4) * 2.0);
    EXPECT_DOUBLE_EQ(fill->transform.f, (2 + 3) * 2.0);
}

}  // namespace
}  // namespace quarn_paint::testing
