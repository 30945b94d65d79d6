// A mixed Latin / Arabic / Hebrew / Thai paragraph shaped, broken and reordered with
// fonts the test loads itself (no system fonts), written out glyph by glyph and compared
// with the answer recorded on Linux. The Windows build runs the same test under Wine, so
// both systems must give the same glyphs, positions and line breaks.
//
// Recording (Linux only): TEXT_RECORD_MIXED_SCRIPT=1 text_mixed_script_test writes the
// answer file in the source tree instead of comparing with it.
#include "test_fonts.h"

#include <text/layout.h>
#include <trovane_test/recorded_answer.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace text;
using trovane_test::fixed2;

namespace {

// Latin with an Arabic phrase, a Hebrew phrase in parentheses and a Thai sentence that
// has no spaces (its breaks come from the dictionary), and digits inside the Arabic.
constexpr const char* kParagraph =
    "Trovane starts \u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 123 "
    "(\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD) then "
    "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32\u0E29\u0E32"
    "\u0E17\u0E35\u0E48\u0E44\u0E21\u0E48\u0E21\u0E35\u0E0A\u0E48\u0E2D\u0E07\u0E27\u0E48\u0E32\u0E07 "
    "and ends.";

struct Face {
    const char* name;
    std::string path;
};

std::vector<Face> faces() {
    return {{"Outfit", text_test::outfit_path("Outfit_400Regular.ttf")},
            {"DejaVu Sans", TEXT_TEST_DEJAVU_SANS},
            {"Loma", TEXT_TEST_LOMA}};
}

// The layout of the paragraph at one width, one text line per line, run and glyph.
std::string dump(float width) {
    FontContext fc{CollectionOptions{false}};
    std::vector<std::pair<std::string, Blob>> blobs;
    for (const Face& f : faces()) {
        Blob blob = text_test::read_blob(f.path);
        EXPECT_FALSE(blob.empty()) << f.path;
        fc.collection.register_fonts(blob);
        blobs.emplace_back(f.name, blob);
    }
    TextStyle style;
    style.font_families = {std::string("Outfit"), std::string("DejaVu Sans"), std::string("Loma")};
    style.font_size = 18.0f;

    LayoutContext lcx;
    TreeBuilder builder(lcx, fc, 1.0f, style);
    builder.push_text(kParagraph);
    Layout layout;
    builder.build_into(layout);
    layout.break_all_lines(width);
    layout.align(width, Alignment::Start);

    std::ostringstream out;
    out << "width " << fixed2(width) << " rtl " << layout.is_rtl() << "\n";
    for (const Line& line : layout.lines()) {
        out << "line [" << line.text_range.start << "," << line.text_range.end << ") baseline "
            << fixed2(line.metrics.baseline) << " offset " << fixed2(line.metrics.offset) << " advance "
            << fixed2(line.metrics.advance) << "\n";
        for (const GlyphRun& run : line.runs) {
            std::string font = "?";
            for (const auto& [name, blob] : blobs) {
                if (blob == run.font.blob) font = name;
            }
            out << "  run " << font << " level " << int(run.bidi_level) << " [" << run.text_range.start << ","
                << run.text_range.end << ") x " << fixed2(run.offset) << " advance " << fixed2(run.advance) << "\n";
            out << "   ";
            for (const PositionedGlyph& g : layout.glyphs(run)) {
                out << " " << g.id << "@" << fixed2(g.x) << "," << fixed2(g.y);
            }
            out << "\n";
        }
    }
    return out.str();
}

}  // namespace

TEST(MixedScript, ShapingBreaksAndOrderMatchTheLinuxAnswer) {
    std::string actual;
    // Unbroken, then narrow enough that the Arabic, Hebrew and Thai phrases break.
    for (float width : {10000.0f, 150.0f}) actual += dump(width);

    // The paragraph really does mix the directions and fonts it is meant to.
    EXPECT_NE(actual.find("run DejaVu Sans level 1"), std::string::npos) << actual;
    EXPECT_NE(actual.find("run Loma level 0"), std::string::npos) << actual;
    EXPECT_EQ(actual.find("run ?"), std::string::npos) << actual;

    trovane_test::compare_with_recorded(actual, TEXT_TEST_DATA "/mixed_script_layout.txt",
                                        "TEXT_RECORD_MIXED_SCRIPT");
}
