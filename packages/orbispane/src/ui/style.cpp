/*
 * Builds the styles of the UI and the default skin. build_style moves the background images of a
 * builder into the shared atlas under new ids, and the style then refers to them by id.
 * default_skin runs it once per row of a palette table, so the row index is also the index into
 * the styles of the skin.
 */
#include <orbispane/ui.hpp>

namespace orbispane {

namespace {

Color grey(int v, float a = 1.0f) {
    const float c = static_cast<float>(v) / 255.0f;
    return Color{c, c, c, a};
}

// 16 x 30: a grey frame column pattern with a downward-pointing triangle (combo-box arrow).
Image combo_box_image() {
    Image image = gen_image_color(16, 30, Color{0, 0, 0, 0});
    const std::array<std::uint8_t, 4> g{0xa5, 0xa5, 0xa5, 0xff};
    for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            bool on = y == 0 || y == 29 || x == 0 || x == 2 || x == 15;
            if (y >= 10 && y <= 19) {
                // The guard on y keeps this unsigned subtraction from wrapping. The inset grows by
                // one every two rows, which narrows the triangle from 10 pixels to 2.
                const std::uint32_t inset = (y - 10) / 2;  // rows 10-11: 4..13, 18-19: 8..9
                on = on || (x >= 4 + inset && x <= 13 - inset);
            }
            if (on) image.set_pixel(x, y, g);
        }
    }
    return image;
}

// 3 x 3: a dark grey border around a light centre.
Image frame_image() {
    Image image = gen_image_color(3, 3, Color{0x44 / 255.0f, 0x44 / 255.0f, 0x44 / 255.0f, 1.0f});
    image.set_pixel(1, 1, {0xee, 0xee, 0xee, 0xff});
    return image;
}

}  // namespace

UiStyle build_style(UiStyleBuilder builder) {
    UiStyle style;
    // Held until the function returns, so taking an id and caching the sprite under it are one
    // step for other users of the lock. The atlas pointer must not be null.
    std::lock_guard lock(builder.atlas->mutex);
    for (std::size_t i = 0; i < 3; ++i) {
        // A background that was not supplied leaves the default entry of the style in place.
        if (!builder.backgrounds[i]) continue;
        const std::uint64_t id = builder.atlas->atlas.new_unique_id();
        builder.atlas->atlas.cache_sprite(SpriteKey::id(id), std::move(*builder.backgrounds[i]));
        style.backgrounds[i] = id;
    }
    style.colors = builder.colors;
    style.values = builder.values;
    style.font = std::move(builder.font);
    style.font_size = builder.font_size;
    style.flag = builder.flag;
    return style;
}

UiSkin default_skin(const std::shared_ptr<SharedAtlas>& atlas, const Font& font) {
    const Color black{0, 0, 0, 1};
    // Background, hovered, clicked, border, inactive, then the three text colours.
    const std::array<std::array<Color, 5>, 11> palettes{{
        {grey(204), grey(235), grey(170), grey(187), grey(220)},  // window
        {grey(235), grey(238), grey(220), grey(128), grey(235)},  // window title
        {grey(204), grey(220), grey(187), grey(170), grey(238)},  // button
        {grey(255), grey(255), grey(255), grey(128), grey(238)},  // label
        {grey(235), grey(238), grey(220), grey(68), grey(204)},   // editbox
        {grey(220), grey(235), grey(187), grey(128), grey(238)},  // combobox
        {grey(204), grey(220), grey(170), grey(34), grey(238)},   // checkbox
        {grey(187), grey(204), grey(170), grey(128), grey(220)},  // scrollbar
        {grey(128), grey(170), grey(68), grey(128), grey(187)},   // scrollbar handle
        {grey(238), grey(255), grey(220), grey(128), grey(235)},  // group
        {grey(235), grey(238), grey(220), grey(128), grey(204)},  // tabbar
    }};
    UiSkin skin;
    // The tests on i below select rows of the table: 0 is the window, 2 the button, 4 the editbox
    // and 5 the combobox. Moving a row means changing them too.
    for (std::size_t i = 0; i < palettes.size(); ++i) {
        // A new builder per row is needed because build_style consumes it, and so that values and
        // images set for one row don't reach the next.
        UiStyleBuilder b;
        for (std::size_t k = 0; k < 5; ++k) b.colors[k] = palettes[i][k];
        // The palette covers only the first five colours; the three text colours are the same in
        // all styles.
        b.colors[5] = b.colors[6] = b.colors[7] = black;
        b.atlas = atlas;
        b.font = font;
        b.font_size = 16;
        if (i == 0) b.values[0] = std::array<float, 4>{0, 0, 0, 128.0f / 255.0f};
        if (i == 2 || i == 4) b.values[1] = std::array<float, 4>{2, 2, 2, 2};
        if (i == 5) b.backgrounds[0] = combo_box_image();
        if (i == 4) b.backgrounds[0] = frame_image();
        skin.styles[i] = build_style(std::move(b));
    }
    return skin;
}

}  // namespace orbispane
