// WOFF 1.0: a header, a table directory and zlib-compressed (or stored) tables,
// rebuilt into a plain sfnt file. Every offset and length is checked before use.
#include "net/decode/font_decode.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace quarn_dom {

namespace {

// Unpacks a WOFF body into an sfnt font in two passes. The first reads the directory into a list
// of entries, checks each one against the body and adds up the output size. The second, reached
// only once that sum matches the header, writes the sfnt header and then each table's directory
// record and data. A failed check returns an error text instead of a partly built font.
constexpr std::size_t WOFF_HEADER_SIZE = 44;
constexpr std::size_t WOFF_ENTRY_SIZE = 20;
constexpr std::size_t SFNT_HEADER_SIZE = 12;
constexpr std::size_t SFNT_ENTRY_SIZE = 16;

// Both formats store numbers high byte first. The casts come before the shifts because a byte
// promoted to a signed int could overflow when moved up by 24 bits.
std::uint32_t read32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t read16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
void write32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
void write16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
std::uint64_t align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t(3); }

struct TableEntry {
    std::uint32_t tag, offset, comp_length, orig_length, checksum;
};

FontDecodeResult fail(const char* why) { return {std::string("WOFF: ") + why}; }

}  // namespace

FontDecodeResult decode_woff(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < WOFF_HEADER_SIZE) return fail("body shorter than the header");
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, "wOFF", 4) != 0) return fail("bad signature");
    const std::uint32_t flavor = read32(p + 4);
    const std::uint32_t length = read32(p + 8);
    const std::uint16_t num_tables = read16(p + 12);
    const std::uint32_t total_sfnt_size = read32(p + 16);
    if (length != bytes.size()) return fail("stated length differs from the body");
    if (num_tables == 0) return fail("no tables");
    const std::uint64_t directory_end = WOFF_HEADER_SIZE + std::uint64_t(num_tables) * WOFF_ENTRY_SIZE;
    if (directory_end > bytes.size()) return fail("table directory runs past the body");

    std::vector<TableEntry> tables(num_tables);
    std::uint64_t sfnt_size = SFNT_HEADER_SIZE + std::uint64_t(num_tables) * SFNT_ENTRY_SIZE;
    for (std::size_t i = 0; i < num_tables; ++i) {
        const std::uint8_t* e = p + WOFF_HEADER_SIZE + i * WOFF_ENTRY_SIZE;
        TableEntry& t = tables[i];
        t = {read32(e), read32(e + 4), read32(e + 8), read32(e + 12), read32(e + 16)};
        // The sum is taken in 64 bits because two 32-bit fields can wrap. With 10 tables the
        // directory ends at 44 + 10 * 20 = 244, so a table at offset 240 is refused.
        if (t.offset < directory_end || std::uint64_t(t.offset) + t.comp_length > bytes.size())
            return fail("table data outside the body");
        if (t.comp_length > t.orig_length) return fail("compressed table longer than the original");
        sfnt_size += align4(t.orig_length);
    }
    // The second pass relies on this sum: the buffer gets exactly this size, so each padded table
    // fits. As it equals a 32-bit field, the offsets written below fit in 32 bits too.
    if (sfnt_size != total_sfnt_size) return fail("stated sfnt size differs from the tables");
    if (sfnt_size > FONT_SIZE_LIMIT) return fail("font too large");

    std::vector<std::uint8_t> out(static_cast<std::size_t>(sfnt_size), 0);
    // Ends as the floor of log2 of the table count. Ten tables give 3, hence a search range of 16
    // << 3 = 128 and a last field of 160 - 128 = 32.
    std::uint16_t entry_selector = 0;
    while ((2u << entry_selector) <= num_tables) ++entry_selector;
    const std::uint16_t search_range = std::uint16_t(16u << entry_selector);
    write32(out.data(), flavor);
    write16(out.data() + 4, num_tables);
    write16(out.data() + 6, search_range);
    write16(out.data() + 8, entry_selector);
    write16(out.data() + 10, std::uint16_t(num_tables * 16u - search_range));

    std::size_t at = SFNT_HEADER_SIZE + std::size_t(num_tables) * SFNT_ENTRY_SIZE;
    for (std::size_t i = 0; i < num_tables; ++i) {
        const TableEntry& t = tables[i];
        std::uint8_t* entry = out.data() + SFNT_HEADER_SIZE + i * SFNT_ENTRY_SIZE;
        write32(entry, t.tag);
        write32(entry + 4, t.checksum);
        write32(entry + 8, std::uint32_t(at));
        write32(entry + 12, t.orig_length);
        if (t.comp_length == t.orig_length) {
            std::memcpy(out.data() + at, p + t.offset, t.orig_length);
        } else {
            // Goes in as the room for this table and comes back as the bytes written, so a stream
            // that ends early is caught by the second test.
            uLongf produced = t.orig_length;
            if (uncompress(out.data() + at, &produced, p + t.offset, t.comp_length) != Z_OK ||
                produced != t.orig_length)
                return fail("table does not inflate to its stated length");
        }
        // Steps over the padding too, which keeps the zeros the buffer was filled with: a 5-byte
        // table takes 8 bytes.
        at += static_cast<std::size_t>(align4(t.orig_length));
    }
    return {std::move(out)};
}

}  // namespace quarn_dom
