/*
 * Reads fonts from the build's font folder and makes contexts that hold only those, so text
 * measures do not depend on the fonts installed on the machine.
 */
#include <quarn_dom_testing/support.hpp>

#include <fstream>
#include <iterator>

namespace quarn_dom::testing {

text::Blob read_test_font(std::string_view name) {
    std::ifstream in(std::string(TROVANE_FONT_DIR) + "/" + std::string(name), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text::Blob::from_vector(std::move(bytes));
}

text::SharedFontContext test_fonts(std::initializer_list<const char*> names) {
    text::FontContext fc{text::CollectionOptions{false}};
    for (const char* name : names) fc.collection.register_fonts(read_test_font(name));
    return text::SharedFontContext(std::move(fc));
}

}  // namespace quarn_dom::testing
