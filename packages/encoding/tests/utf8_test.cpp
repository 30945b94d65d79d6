// The shared UTF-8 encoder and percent-decoder.

#include <gtest/gtest.h>

#include <encoding/utf8.hpp>

#include <string>

namespace {

// Starts from an empty string, so the result holds just the bytes of this one code point.
std::string utf8(std::uint32_t cp) {
    std::string out;
    encoding::append_utf8(out, cp);
    return out;
}

TEST(Utf8, EachLengthAtItsBoundariesAndNonCharactersAsReplacement) {
    struct Case {
        std::uint32_t cp;
        std::string bytes;
    };
    // The cases sit on both sides of each length change: 7F and 80, 7FF and 800, FFFF and 10000.
    // The zero case gives its length explicitly, since a plain literal would end at the NUL and
    // compare as empty.
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, "\xEF\xBF\xBD"},  // surrogates are not characters
        {0xDFFF, "\xEF\xBF\xBD"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},  // past the last code point
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8(c.cp), c.bytes) << std::hex << c.cp;

    // Keeping surrogates changes only the surrogates.
    for (const Case& c : cases) {
        std::string kept;
        encoding::append_utf8_keeping_surrogates(kept, c.cp);
        if (c.cp == 0xD800) {
            // D800 splits into D, 20 and 0 (hexadecimal), which the three-byte form turns into ED
            // A0 80.
            EXPECT_EQ(kept, "\xED\xA0\x80");
        } else if (c.cp == 0xDFFF) {
            EXPECT_EQ(kept, "\xED\xBF\xBF");
        } else {
            // Values past 10FFFF belong here too: they become U+FFFD in either function.
            EXPECT_EQ(kept, c.bytes) << std::hex << c.cp;
        }
    }
}

TEST(Utf8, Latin1BytesBecomeTheirCodePoints) {
    EXPECT_EQ(encoding::latin1_to_utf8(""), "");
    EXPECT_EQ(encoding::latin1_to_utf8("abc"), "abc");
    // E9 splits into 3 and 29 (hexadecimal), giving C3 A9; the ASCII letters and the space stay
    // single bytes.
    EXPECT_EQ(encoding::latin1_to_utf8("caf\xE9 \xA3\xFF"), "caf\xC3\xA9 \xC2\xA3\xC3\xBF");
}

TEST(PercentDecode, HexPairsBecomeBytesAndEverythingElseStays) {
    struct Case {
        // The input ends at its first NUL, while the expected output is a std::string so that it
        // can hold the zero byte decoded from "%00x".
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"/home/a b", "/home/a b"},
        {"/tmp/a%20b", "/tmp/a b"},
        {"%41%62%7a%7A", "Abzz"},  // either case of hex digit
        {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
        {"%00x", std::string("\0x", 2)},
        {"%ff%FF", "\xFF\xFF"},
        {"100%", "100%"},         // a "%" at the end
        {"%4", "%4"},             // one digit only
        {"a%4", "a%4"},
        {"%g1%1g", "%g1%1g"},     // not hexadecimal
        {"%%41", "%A"},           // the first "%" stays, the second starts a pair
        {"%2541", "%41"},         // decoded once only
    };
    // In "%2541" the first three characters give "%", and scanning resumes at "41", so the result
    // stays "%41" rather than "A".
    for (const Case& c : cases) EXPECT_EQ(encoding::percent_decode(c.in), c.out) << c.in;
}

}  // namespace
