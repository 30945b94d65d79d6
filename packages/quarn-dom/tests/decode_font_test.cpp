// WOFF and WOFF2 decompression of Outfit, made into web fonts at test time with fonttools.
#include "net/decode/font_decode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

#ifdef QUARN_DOM_HAVE_TEXT
#include <text/font_collection.h>
#endif

namespace quarn_dom {
namespace {

// A file that can't be opened is reported but does not stop the caller: EXPECT_TRUE is not fatal,
// so an empty vector comes back and the tests that use it fail later.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), {}};
}
std::vector<std::uint8_t> sample(const char* name) { return read_file(std::string(QUARN_DOM_SAMPLES) + "/" + name); }
std::vector<std::uint8_t> outfit() { return read_file(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf"); }

// The first byte is widened before its shift because it would otherwise promote to int, where a
// value of 0x80 or more shifted by 24 reaches the sign bit. The other three bytes fit in an int.
std::uint32_t be32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void put_be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}

// Tag -> table bytes of an sfnt file, checking that every table lies inside it.
std::map<std::uint32_t, std::vector<std::uint8_t>> sfnt_tables(const std::vector<std::uint8_t>& f) {
    std::map<std::uint32_t, std::vector<std::uint8_t>> tables;
    // An sfnt header takes 12 bytes, so anything shorter yields an empty map instead of reading
    // past the end.
    if (f.size() < 12) return tables;
    std::size_t n = std::size_t((f[4] << 8) | f[5]);
    // Directory entries are 16 bytes each, starting at byte 12. The second condition ends the walk
    // at the first entry that would not fit, even when the header states more tables.
    for (std::size_t i = 0; i < n && 12 + 16 * i + 16 <= f.size(); ++i) {
        const std::uint8_t* e = f.data() + 12 + 16 * i;
        std::uint32_t off = be32(e + 8), len = be32(e + 12);
        // The sum is taken in 64 bits because it could wrap in 32: 0xfffffff0 + 0x20 would become
        // 0x10 and look as if it fitted.
        EXPECT_LE(std::uint64_t(off) + len, f.size());
        // The bound is tested again because EXPECT_LE lets the function go on, and iterators past
        // the end must not be formed.
        if (std::uint64_t(off) + len <= f.size()) tables[be32(e)] = {f.begin() + off, f.begin() + off + len};
    }
    return tables;
}

#ifdef QUARN_DOM_HAVE_TEXT
std::string registered_family(std::vector<std::uint8_t> font) {
    text::FontCollection collection(text::CollectionOptions{false});
    auto families = collection.register_fonts(text::Blob::from_vector(std::move(font)));
    // Font bytes that register no family give an empty name, so the caller's comparison fails
    // without front() being called on an empty list.
    if (families.empty()) return {};
    return collection.family(families.front().first)->name;
}
#endif

TEST(DecodeFont, WoffGivesBackTheOriginalTables) {
    std::vector<std::uint8_t> woff = sample("Outfit.woff");
    FontDecodeResult result = decode_woff(woff);
    ASSERT_TRUE(result.ok()) << result.error();
    auto original = sfnt_tables(outfit());
    auto decoded = sfnt_tables(result.font());
    // sfnt_tables gives an empty map for a file that is too short, and the loop below would then
    // compare nothing and pass.
    ASSERT_FALSE(original.empty());
    // The counts are compared before the loop because decoded[tag] inserts an empty table for a
    // missing tag, which would change the size.
    EXPECT_EQ(decoded.size(), original.size());
    for (auto& [tag, bytes] : original) {
        // fonttools rewrites the checksum and the modification time in 'head' when it saves.
        if (tag == 0x68656164) {
            EXPECT_EQ(decoded[tag].size(), bytes.size());
            continue;
        }
        EXPECT_EQ(decoded[tag], bytes) << std::hex << tag;
    }
#ifdef QUARN_DOM_HAVE_TEXT
    EXPECT_EQ(registered_family(result.font()), "Outfit");
#endif
}

TEST(DecodeFont, Woff2GivesAUsableFont) {
    FontDecodeResult result = decode_woff2(sample("Outfit.woff2"));
    ASSERT_TRUE(result.ok()) << result.error();
    auto decoded = sfnt_tables(result.font());
    // Only the number of tables is compared, not their bytes, since a rebuilt 'glyf' need not
    // match the source byte for byte.
    EXPECT_EQ(decoded.size(), sfnt_tables(outfit()).size());
    EXPECT_TRUE(decoded.count(0x676c7966));  // 'glyf', rebuilt from its transform
#ifdef QUARN_DOM_HAVE_TEXT
    EXPECT_EQ(registered_family(result.font()), "Outfit");
#endif
}

TEST(DecodeFont, CorruptWoffIsRefused) {
    const std::vector<std::uint8_t> good = sample("Outfit.woff");
    // The untouched file has to decode first; otherwise a refusal below would not show that the
    // damage caused it.
    ASSERT_TRUE(decode_woff(good).ok());
    // The WOFF header is 44 bytes long and 20-byte entries follow it. Within an entry the offset
    // is at +4, the compressed length at +8 and the original length at +12.
    const std::size_t first_entry = 44;
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    } cases[] = {
        {"bad signature", [](auto& f) { f[3] = 'X'; }},
        {"stated length differs", [](auto& f) { put_be32(f.data() + 8, be32(f.data() + 8) + 1); }},
        {"truncated body", [](auto& f) { f.resize(f.size() / 2); }},
        {"header only", [](auto& f) { f.resize(44); put_be32(f.data() + 8, 44); }},
        {"table directory past the end", [](auto& f) { f[12] = 0xff; f[13] = 0xff; }},
        {"table offset past the end", [&](auto& f) { put_be32(f.data() + first_entry + 4, 0xfffffff0u); }},
        {"table offset inside the directory", [&](auto& f) { put_be32(f.data() + first_entry + 4, 8); }},
        {"compressed longer than original",
         [&](auto& f) { put_be32(f.data() + first_entry + 12, be32(f.data() + first_entry + 8) - 1); }},
        {"original length overstated",
         [&](auto& f) {
             // The entry's length and the header's total grow by the same 4 bytes, which also
             // keeps 4-byte padding in step. The two fields still agree, so the fault has to be
             // found against the table's data.
             put_be32(f.data() + first_entry + 12, be32(f.data() + first_entry + 12) + 4);
             put_be32(f.data() + 16, be32(f.data() + 16) + 4);
         }},
        {"total sfnt size wrong", [](auto& f) { put_be32(f.data() + 16, be32(f.data() + 16) + 4); }},
        {"total sfnt size huge", [](auto& f) { put_be32(f.data() + 16, 0xfffffff0u); }},
        {"deflate stream damaged",
         [&](auto& f) {
             // The first table that is stored compressed: spoil its zlib header.
             std::size_t n = std::size_t((f[12] << 8) | f[13]);
             for (std::size_t i = 0; i < n; ++i) {
                 const std::uint8_t* e = f.data() + first_entry + 20 * i;
                 // A compressed length below the original marks a compressed table; equal lengths
                 // mean the bytes are stored as they are. If no table were compressed, the file
                 // would stay intact and the case would fail.
                 if (be32(e + 8) < be32(e + 12)) {
                     // Flipping every bit of the first zlib byte breaks its method field: the
                     // usual 0x78 becomes 0x87, whose low four bits are no longer 8, deflate.
                     f[be32(e + 4)] ^= 0xff;
                     return;
                 }
             }
         }},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so damage never adds up from one case to the next.
        std::vector<std::uint8_t> bad = good;
        c.spoil(bad);
        FontDecodeResult result = decode_woff(bad);
        EXPECT_FALSE(result.ok()) << c.what;
    }
}

TEST(DecodeFont, DamagedWoff2NeverCrashes) {
    const std::vector<std::uint8_t> good = sample("Outfit.woff2");
    EXPECT_FALSE(decode_woff2(std::span(good).first(good.size() / 2)).ok());
    // A WOFF2 header is 48 bytes long, so 40 bytes end inside it.
    EXPECT_FALSE(decode_woff2(std::span(good).first(40)).ok());
    EXPECT_FALSE(decode_woff2(sample("Outfit.woff")).ok());
    // The fixed seed makes every run produce the same damage, so a crash in some round can be
    // repeated.
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> bad = good;
        // Picks may hit the same byte twice or write the value already there, so a round can leave
        // the file barely changed or intact. That is why success is not ruled out.
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = std::uint8_t(rng());
        (void)decode_woff2(bad);  // must return, either way
        std::vector<std::uint8_t> bad1 = sample("Outfit.woff");
        for (int k = 0; k < 4; ++k) bad1[rng() % bad1.size()] = std::uint8_t(rng());
        FontDecodeResult r = decode_woff(bad1);
        if (r.ok()) {
            // Whatever passes is a well-formed sfnt whose tables lie inside it.
            (void)sfnt_tables(r.font());
        }
    }
}

}  // namespace
}  // namespace quarn_dom

namespace quarn_dom {
namespace {

TEST(DecodeFont, ResponseBodiesByFormatCode) {
    const std::vector<std::uint8_t> ttf = outfit();
    const std::vector<std::uint8_t> woff = sample("Outfit.woff");
    const std::vector<std::uint8_t> woff2 = sample("Outfit.woff2");
    std::vector<std::uint8_t> broken_woff2 = woff2;
    // Sixty bytes keep the signature and the 48-byte header but cut off nearly everything after
    // them.
    broken_woff2.resize(60);
    const std::vector<std::uint8_t> otto = {'O', 'T', 'T', 'O', 0, 1};
    const std::vector<std::uint8_t> three = {0, 1, 0};
    const std::vector<std::uint8_t> junk = {'<', 'h', 't', 'm', 'l', '>'};

    enum class Want { Nothing, Unchanged, Decompressed };
    struct Case {
        const char* what;
        FontFormat format;
        const std::vector<std::uint8_t>* body;
        Want want;
    } cases[] = {
        {"undecided wOF2 is decompressed", FontFormat::Undecided, &woff2, Want::Decompressed},
        {"undecided wOFF is decompressed", FontFormat::Undecided, &woff, Want::Decompressed},
        {"undecided 00 01 00 00 passes as truetype", FontFormat::Undecided, &ttf, Want::Unchanged},
        {"undecided OTTO passes", FontFormat::Undecided, &otto, Want::Unchanged},
        {"three bytes give nothing", FontFormat::Undecided, &three, Want::Nothing},
        {"unknown bytes give nothing", FontFormat::Undecided, &junk, Want::Nothing},
        {"declared woff2", FontFormat::Woff2, &woff2, Want::Decompressed},
        {"corrupt woff2 passes unchanged", FontFormat::Woff2, &broken_woff2, Want::Unchanged},
        {"woff2 body under the woff code passes unchanged", FontFormat::Woff, &woff2, Want::Unchanged},
        {"declared truetype is not sniffed", FontFormat::TrueType, &junk, Want::Unchanged},
    };
    for (const Case& c : cases) {
        auto out = prepare_font_body(c.format, *c.body);
        switch (c.want) {
            case Want::Nothing: EXPECT_FALSE(out) << c.what; break;
            case Want::Unchanged:
                // Fatal on purpose: the next line dereferences the result. A failure here also
                // ends the remaining cases.
                ASSERT_TRUE(out) << c.what;
                EXPECT_EQ(*out, *c.body) << c.what;
                break;
            case Want::Decompressed:
                ASSERT_TRUE(out) << c.what;
                // The exact output is not known here, so decompression is judged by a TrueType
                // signature and by a result larger than the body.
                EXPECT_EQ(font_format_from_bytes(*out), FontFormat::TrueType) << c.what;
                EXPECT_GT(out->size(), c.body->size()) << c.what;
                break;
        }
    }
}

}  // namespace
}  // namespace quarn_dom
