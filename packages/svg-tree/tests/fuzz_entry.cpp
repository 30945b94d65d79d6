#include "fuzz_entry.h"

#include <svg_tree/parse.h>

#include <fstream>
#include <iterator>

namespace svg_tree_test {

namespace {

// Outfit only: text is laid out, without scanning the system's fonts.
std::shared_ptr<svg_tree::FontDatabase> fonts() {
    static const std::shared_ptr<svg_tree::FontDatabase> db = [] {
        auto d = svg_tree::FontDatabase::empty();
        std::ifstream in(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        if (!bytes.empty()) d->add_font(std::move(bytes));
        return d;
    }();
    return db;
}

}  // namespace

bool fuzz_one(const std::uint8_t* data, std::size_t size) {
    svg_tree::Options options;
    options.max_nodes = 20000;
    options.max_elements = 20000;
    const bool ok = svg_tree::parse(std::span(data, size), options).ok();
    // Again with fonts, so text is shaped and outlined.
    options.fontdb = fonts();
    options.font_family = "Outfit";
    (void)svg_tree::parse(std::span(data, size), options).ok();
    return ok;
}

}  // namespace svg_tree_test
