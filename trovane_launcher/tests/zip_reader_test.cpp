// The launcher's own zip reader against archives written byte by byte here, so
// that each broken field can be placed exactly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "updater/zip_reader.hpp"
#include "zip_fuzz_entry.hpp"

namespace trovane {
namespace {

using ::testing::HasSubstr;

struct TestEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    // When set, build_zip marks the entry as made on Unix and stores this mode in its directory
    // record; when unset, the reader is expected to report no mode.
    std::optional<std::uint32_t> unix_mode = std::nullopt;
};

// Appends the low `bytes` bytes of value, lowest first, as zip fields are stored: put(out, 0x0800,
// 2) adds 00 08. More than 8 bytes would shift past the width of value.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Overwrites a field in place in the same byte order as put. The length stays the same, so all
// other offsets in the archive remain valid; the field must lie wholly inside zip.
void patch(std::string& zip, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) zip[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string raw_deflate(const std::string& data) {
    z_stream z{};
    // Negative window bits leave out the zlib header and trailer, because a zip entry holds a bare
    // deflate stream.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers the worst case, so the single Z_FINISH call below can complete the
    // stream; the buffer is then trimmed to the bytes written.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::uint32_t crc_of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A zip archive; with zip64 every size and offset goes through the ZIP64 fields.
std::string build_zip(const std::vector<TestEntry>& entries, bool zip64 = false) {
    // Local headers and bodies go straight into out, while the central records collect in
    // directory and are appended once all entries are written.
    std::string out;
    std::string directory;
    for (const auto& e : entries) {
        std::string body = e.deflate ? raw_deflate(e.data) : e.data;
        // Taken before the local header is appended, so the central record points at that header's
        // signature.
        std::uint64_t offset = out.size();
        std::string local_extra;
        // Extra field id 1 with 16 bytes of payload: uncompressed size first, then compressed, the
        // reverse of their order in the header. The header's own size fields then hold 0xFFFFFFFF
        // to send the reader here.
        if (zip64) {
            put(local_extra, 1, 2);
            put(local_extra, 16, 2);
            put(local_extra, e.data.size(), 8);
            put(local_extra, body.size(), 8);
        }
        // The local header is 30 bytes before the name. The tests patch it by offset: flags at 6,
        // method at 8, compressed size at 18, uncompressed size at 22, name at 30.
        put(out, 0x04034b50, 4);
        put(out, zip64 ? 45 : 20, 2);
        // Bit 11 marks the name as UTF-8.
        put(out, 0x0800, 2);
        put(out, e.deflate ? 8 : 0, 2);
        put(out, 0, 4);
        put(out, crc_of(e.data), 4);
        put(out, zip64 ? 0xFFFFFFFF : body.size(), 4);
        put(out, zip64 ? 0xFFFFFFFF : e.data.size(), 4);
        put(out, e.name.size(), 2);
        put(out, local_extra.size(), 2);
        out += e.name + local_extra + body;

        std::string extra;
        // The central copy carries 24 bytes, three 8-byte values, since the local header offset
        // moves here as well.
        if (zip64) {
            put(extra, 1, 2);
            put(extra, 24, 2);
            put(extra, e.data.size(), 8);
            put(extra, body.size(), 8);
            put(extra, offset, 8);
        }
        // The central record is 46 bytes before the name, with flags at 8, method at 10,
        // compressed size at 20, uncompressed size at 24, name length at 28 and local header
        // offset at 42.
        put(directory, 0x02014b50, 4);
        // The high byte names the host system, 3 for Unix, which tells a reader that the
        // attributes below hold a Unix mode.
        put(directory, e.unix_mode ? (3 << 8) | 20 : 20, 2);
        put(directory, zip64 ? 45 : 20, 2);
        put(directory, 0x0800, 2);
        put(directory, e.deflate ? 8 : 0, 2);
        put(directory, 0, 4);
        put(directory, crc_of(e.data), 4);
        put(directory, zip64 ? 0xFFFFFFFF : body.size(), 4);
        put(directory, zip64 ? 0xFFFFFFFF : e.data.size(), 4);
        put(directory, e.name.size(), 2);
        put(directory, extra.size(), 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        // The mode sits in the upper 16 bits of the external attributes: 0100755 is 0x81ED and is
        // stored as 0x81ED0000.
        put(directory, e.unix_mode ? std::uint64_t{*e.unix_mode} << 16 : 0, 4);
        put(directory, zip64 ? 0xFFFFFFFF : offset, 4);
        directory += e.name + extra;
    }
    std::uint64_t directory_offset = out.size();
    out += directory;
    if (zip64) {
        std::uint64_t record_offset = out.size();
        put(out, 0x06064b50, 4);
        // Length of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put(out, 44, 8);
        put(out, 45, 2);
        put(out, 45, 2);
        put(out, 0, 4);
        put(out, 0, 4);
        put(out, entries.size(), 8);
        put(out, entries.size(), 8);
        put(out, directory.size(), 8);
        put(out, directory_offset, 8);
        // The locator follows the ZIP64 record and gives its position, 8 bytes in, so a reader
        // that has found the end record can step back to it.
        put(out, 0x07064b50, 4);
        put(out, 0, 4);
        put(out, record_offset, 8);
        put(out, 1, 4);
    }
    // The end record is 22 bytes with no comment: disk numbers at 4, the two entry counts at 8 and
    // 10, directory size at 12 and offset at 16. With zip64 the all-ones values refer to the ZIP64
    // record.
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, zip64 ? 0xFFFF : entries.size(), 2);
    put(out, zip64 ? 0xFFFF : entries.size(), 2);
    put(out, zip64 ? 0xFFFFFFFF : directory.size(), 4);
    put(out, zip64 ? 0xFFFFFFFF : directory_offset, 4);
    put(out, 0, 2);
    return out;
}

// Offset of the n-th occurrence of a four-byte signature.
std::size_t find_signature(const std::string& zip, std::uint32_t signature, int nth = 0) {
    std::string needle;
    put(needle, signature, 4);
    std::size_t at = zip.find(needle);
    // nth counts from zero. The search runs over raw bytes, so a signature inside entry data would
    // count too.
    for (int i = 0; i < nth && at != std::string::npos; ++i) at = zip.find(needle, at + 1);
    EXPECT_NE(at, std::string::npos);
    return at;
}

// Every entry's bytes, or the first failure text.
struct ReadBack {
    // On a failure while opening or reading an entry, this keeps the entries finished before it.
    std::vector<std::string> data;
    // Empty on success. Otherwise it starts with the stage that failed (open, directory, entry or
    // read), which lets a test pin down where the damage was noticed.
    std::string error;
};

ReadBack read_all(std::string zip) {
    ReadBack out;
    auto archive = ZipReader::open_bytes(std::move(zip));
    if (!archive) return {{}, "open: " + archive.error()};
    if (auto status = archive->read_directory(); !status) return {{}, "directory: " + status.error()};
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        auto entry = archive->open_entry(i);
        if (!entry) return {out.data, "entry: " + entry.error()};
        std::string data;
        // Far smaller than the largest sample entry, so reading that one has to resume across many
        // calls.
        char buffer[1000];
        while (true) {
            auto n = entry->read(buffer, sizeof buffer);
            if (!n) return {out.data, "read: " + n.error()};
            // A read of zero bytes is the regular end of an entry; errors have already returned
            // above.
            if (n.value() == 0) break;
            data.append(buffer, n.value());
        }
        out.data.push_back(std::move(data));
    }
    return out;
}

// Repeatable lowercase text that deflates well. The i / 13 term shifts the pattern, so it repeats
// after 169 characters and not after 26: index 0 gives 'a', 1 gives 'h' and 13 gives 'o'.
std::string text_of(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

// A directory, a deflated file with a mode, a stored file and an empty deflated one. The tests
// below rely on this order: index 1 is bin/game and index 2 is readme.txt.
const std::vector<TestEntry> SAMPLE = {
    {"bin/", ""},
    {"bin/game", text_of(50000), true, 0100755},
    {"readme.txt", "stored text", false},
    {"empty", "", true},
};

TEST(ZipReaderTest, ReadsStoredAndDeflatedEntriesWithAndWithoutZip64) {
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "classic");
        auto archive = ZipReader::open_bytes(build_zip(SAMPLE, zip64));
        ASSERT_TRUE(archive.ok()) << archive.error();
        EXPECT_EQ(archive->entry_count(), 4u);
        ASSERT_TRUE(archive->read_directory().ok());
        const auto& entries = archive->entries();
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[1].name, "bin/game");
        EXPECT_EQ(entries[1].method, ZipReader::DEFLATED);
        EXPECT_EQ(entries[1].size, 50000u);
        EXPECT_EQ(entries[1].unix_mode, std::optional<std::uint32_t>(0100755));
        EXPECT_EQ(entries[2].unix_mode, std::nullopt);

        // The checks above cover only the listing; this pass builds the archive again and compares
        // the contents.
        ReadBack back = read_all(build_zip(SAMPLE, zip64));
        EXPECT_EQ(back.error, "");
        ASSERT_EQ(back.data.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(back.data[i], SAMPLE[i].data) << SAMPLE[i].name;
    }
}

// Byte 0x82 is é in code page 437, so the listed name must come out as its UTF-8 form, C3 A9.
TEST(ZipReaderTest, NamesNotMarkedUtf8AreReadAsCodePage437) {
    std::string zip = build_zip({{"caf\x82", "x"}});
    // The flag is cleared in both the local header (offset 6) and the central record (offset 8),
    // so the two still agree.
    for (int nth : {0, 1}) {
        std::size_t at = find_signature(zip, nth == 0 ? 0x04034b50 : 0x02014b50);
        patch(zip, at + (nth == 0 ? 6 : 8), 0, 2);  // clear the UTF-8 flag
    }
    auto archive = ZipReader::open_bytes(zip);
    ASSERT_TRUE(archive.ok());
    ASSERT_TRUE(archive->read_directory().ok());
    EXPECT_EQ(archive->entries()[0].name, "caf\xC3\xA9");
    // The entry must also open and read, though its listed name no longer has the bytes stored in
    // the local header.
    EXPECT_EQ(read_all(zip).error, "");
}

TEST(ZipReaderTest, DamagedArchivesFailWithTheirReason) {
    struct Case {
        const char* name;
        std::function<std::string()> zip;
        const char* error;  // a part of the first failure
    };
    // The offsets below belong to good alone. The ZIP64 fields move everything in good64, so its
    // cases search for their own positions.
    const std::string good = build_zip(SAMPLE);
    const std::string good64 = build_zip(SAMPLE, true);
    const std::size_t directory = find_signature(good, 0x02014b50);
    const std::size_t end = find_signature(good, 0x06054b50);
    const std::size_t game_local = find_signature(good, 0x04034b50, 1);
    const std::size_t game_central = find_signature(good, 0x02014b50, 1);
    const std::size_t readme_local = find_signature(good, 0x04034b50, 2);
    const std::size_t readme_central = find_signature(good, 0x02014b50, 2);
    // Takes the archive by value, so each case damages its own copy and good stays intact for the
    // next.
    auto patched = [](std::string zip, std::size_t at, std::uint64_t value, int bytes) {
        patch(zip, at, value, bytes);
        return zip;
    };
    const Case cases[] = {
        {"empty file", [] { return std::string(); }, "open: Not a zip archive"},
        {"no end record", [&] { return good.substr(0, end); }, "open: Not a zip archive"},
        {"end record cut short", [&] { return good.substr(0, good.size() - 1); }, "open: Not a zip archive"},
        {"central directory cut short", [&] { return good.substr(0, directory + 20) + good.substr(end); },
         "open: Zip archive inconsistent"},
        {"directory offset past the end", [&] { return patched(good, end + 16, good.size() + 100, 4); },
         "open: Zip archive inconsistent"},
        {"directory size past the end record", [&] { return patched(good, end + 12, end - directory + 1, 4); },
         "open: Zip archive inconsistent"},
        {"more entries than the directory can hold", [&] {
             // Both counts change together, as a difference between them is reported as Multi-disk
             // instead. The directory is 4 * 46 + 27 name bytes = 211 bytes, while five records
             // need at least 5 * 46 = 230.
             std::string z = patched(good, end + 8, 5, 2);
             return patched(z, end + 10, 5, 2);
         },
         "open: Zip archive inconsistent"},
        {"entry count differs between the end record's fields", [&] { return patched(good, end + 8, 3, 2); },
         "Multi-disk"},
        {"split archive", [&] { return patched(good, end + 4, 1, 2); }, "Multi-disk"},
        {"name length past the directory", [&] { return patched(good, game_central + 28, 60000, 2); },
         "directory: Zip archive inconsistent"},
        {"local header offset past the directory", [&] { return patched(good, game_central + 42, directory, 4); },
         "directory: Zip archive inconsistent"},
        {"local header offset points elsewhere", [&] { return patched(good, game_central + 42, game_local + 1, 4); },
         "entry: Zip archive inconsistent"},
        {"compressed size runs into the directory", [&] { return patched(good, game_central + 20, directory, 4); },
         "entry: Zip archive inconsistent"},
        {"local method differs", [&] { return patched(good, game_local + 8, 0, 2); },
         "entry: Zip archive inconsistent"},
        {"local name differs", [&] { return patched(good, game_local + 30, 'B', 1); },
         "entry: Zip archive inconsistent"},
        {"local size differs", [&] { return patched(good, readme_local + 22, 3, 4); },
         "entry: Zip archive inconsistent"},
        {"stored sizes differ", [&] {
             // Both headers now say 3, so they agree with each other; what remains wrong is that a
             // stored entry has 11 compressed bytes but 3 uncompressed ones.
             std::string z = patched(good, readme_local + 22, 3, 4);
             return patched(z, readme_central + 24, 3, 4);
         },
         "entry: Zip archive inconsistent"},
        {"CRC mismatch", [&] {
             std::string z = good;
             // Skips the 30-byte header and the 10 bytes of "readme.txt" to flip one bit in the
             // first data byte. The sizes still match, so only the checksum can show it.
             z[readme_local + 30 + 10] ^= 0x01;
             return z;
         },
         "read: CRC error"},
        {"declared size smaller than the inflated one", [&] {
             // With the same 100 in both headers the entry opens, and the mismatch shows only
             // while 50000 bytes are being inflated.
             std::string z = patched(good, game_local + 22, 100, 4);
             return patched(z, game_central + 24, 100, 4);
         },
         "read: Decompressed size does not match the declared size"},
        {"compressed data cut short", [&] {
             // Both headers claim 50 compressed bytes, so the input runs out before the deflate
             // stream reaches its end.
             std::string z = patched(good, game_local + 18, 50, 4);
             return patched(z, game_central + 20, 50, 4);
         },
         "read: Premature end of compressed data"},
        {"compression method not supported", [&] {
             // Changed in both headers, since a differing local method would fail as inconsistent
             // before the method itself mattered.
             std::string z = patched(good, game_local + 8, 12, 2);
             return patched(z, game_central + 10, 12, 2);
         },
         "entry: Compression method not supported"},
        {"encrypted", [&] { return patched(good, game_central + 8, 0x0801, 2); }, "entry: No password provided"},
        {"ZIP64 record without its signature", [&] {
             // The locator still points at the record, but the bytes there no longer identify it.
             std::string z = good64;
             patch(z, find_signature(z, 0x06064b50), 0, 4);
             return z;
         },
         "open: Zip archive inconsistent"},
        {"ZIP64 locator pointing past the end", [&] {
             std::string z = good64;
             // Offset 8 in the locator holds the record's position; z.size() is the first offset
             // outside the archive.
             patch(z, find_signature(z, 0x07064b50) + 8, z.size(), 8);
             return z;
         },
         "open: Zip archive inconsistent"},
        {"ZIP64 extra field missing", [&] {
             std::string z = good64;
             // Rename the central directory's ZIP64 extra field of the first entry.
             patch(z, find_signature(z, 0x02014b50) + 46 + 4, 0x9999, 2);
             // The offset is 46 header bytes plus 4 for the name "bin/". Under an unknown id the
             // field no longer supplies the sizes and offset that the 0xFFFFFFFF values refer to.
             return z;
         },
         "directory: Zip archive inconsistent"},
        {"ZIP64 extra field too short", [&] {
             std::string z = good64;
             // Two bytes further on is the field's length. Cut from 24 to 8, it covers the
             // uncompressed size but neither the compressed size nor the offset.
             patch(z, find_signature(z, 0x02014b50) + 46 + 4 + 2, 8, 2);
             return z;
         },
         "directory: Zip archive inconsistent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(read_all(c.zip()).error, HasSubstr(c.error));
    }
}

// Fixed-seed mutations of real archives: nothing may crash, hang or read out of
// bounds (the sanitizer build turns memory faults into failures).
TEST(ZipReaderTest, SurvivesMutatedArchives) {
    // Classic and ZIP64 layouts, plus a small archive in which a random edit is more likely to hit
    // a header.
    std::vector<std::string> seeds = {build_zip(SAMPLE), build_zip(SAMPLE, true),
                                      build_zip({{"a", text_of(3000), true}, {"b/", ""}, {"b/c", "x"}})};
    std::mt19937 rng(22);
    for (int i = 0; i < 20000; ++i) {
        std::string zip = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 6);
        // An erase can empty the archive, and rng() % zip.size() would then divide by zero.
        for (int k = 0; k < edits && !zip.empty(); ++k) {
            std::size_t at = rng() % zip.size();
            switch (rng() % 4) {
                case 0:
                    zip[at] = static_cast<char>(rng());
                    break;
                case 1:  // a boundary value in a field
                    zip[at] = static_cast<char>(rng() % 2 ? 0xFF : 0x00);
                    break;
                case 2:
                    // Removing 1 to 8 bytes, or fewer at the end of the string, moves all that
                    // follows, so recorded offsets and sizes stop matching. The insert below
                    // shifts it the other way.
                    zip.erase(at, 1 + rng() % 8);
                    break;
                default:
                    zip.insert(at, 1 + rng() % 8, static_cast<char>(rng()));
                    break;
            }
        }
        // There is no result to check: most mutants are expected to be rejected somewhere, and the
        // test passes by getting through them all.
        test::fuzz_zip_reader(reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size());
    }
}

}  // namespace
}  // namespace trovane
