// Fixed-seed mutation runs over the fuzz entries (tests/fuzz): the same seeds
// and mutations on every run, so a failure names an input that can be replayed.
// The libFuzzer targets (TROVANE_LAUNCHER_LIBFUZZER=ON under clang) explore
// further from the same entries.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.hpp"
#include "release_server.hpp"

namespace trovane {
namespace {

using Entry = std::string (*)(const std::uint8_t*, std::size_t);

// The bytes go over as pointer and length, so zero bytes inside the input reach the entry too. An
// empty return means every property held.
std::string run(Entry entry, const std::string& input) {
    return entry(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// Replaces, inserts, deletes, repeats and splices bytes; `alphabet` holds the
// bytes that matter to the format.
std::string mutate(const std::string& in, const std::vector<std::string>& pool, const std::string& alphabet,
                   std::mt19937& rng, std::size_t max_size) {
    std::string s = in;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < edits; ++k) {
        // The range includes the end of the string: for "abc", pos is 0 to 3, and 3 appends. The
        // cases that need an existing byte therefore check pos < s.size() first.
        const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
            case 0:
                if (pos < s.size()) s[pos] = static_cast<char>(rng() % 256);
                break;
            case 1:
                s.insert(pos, 1, alphabet[rng() % alphabet.size()]);
                break;
            case 2:
                if (pos < s.size()) s.erase(pos, 1 + rng() % 8);
                break;
            case 3:
                // The slice is copied out before the insertion and lands in front of the original:
                // "abcd" with pos 1 and length 2 becomes "abcbcd".
                if (pos < s.size()) s.insert(pos, s.substr(pos, 1 + rng() % 32));
                break;
            case 4: {
                const std::string& other = pool[rng() % pool.size()];
                // An empty pool entry is skipped because the modulo needs a size above zero;
                // substr cuts a length that runs past the end.
                if (!other.empty()) s.insert(pos, other.substr(rng() % other.size(), 1 + rng() % 48));
                break;
            }
            default:
                s.insert(pos, std::string(1 + rng() % 70, alphabet[rng() % alphabet.size()]));
                break;
        }
    }
    // Cut only after the last edit, since a single edit may grow the string past the limit;
    // shorter results are not padded.
    if (s.size() > max_size) s.resize(max_size);
    return s;
}

// Every seed, then `iterations` mutants; stops at the first failed property.
void mutation_run(Entry entry, const std::vector<std::string>& seeds, const std::string& alphabet, int iterations,
                  std::uint32_t seed, std::size_t max_size = 4096) {
    // A failed ASSERT returns from this function only, so the calling test goes on with whatever
    // follows the run.
    for (const auto& s : seeds) ASSERT_EQ(run(entry, s), "") << "seed: " << testing::PrintToString(s);
    std::mt19937 rng(seed);
    for (int i = 0; i < iterations; ++i) {
        // Mutants start from a seed in turn, never from the previous mutant, so edits do not pile
        // up: with 5 seeds, mutant 7 starts from seeds[2]. The generator does carry over, so
        // mutant i depends on all draws before it.
        const std::string input = mutate(seeds[i % seeds.size()], seeds, alphabet, rng, max_size);
        ASSERT_EQ(run(entry, input), "") << "mutant " << i << ": " << testing::PrintToString(input);
    }
}

const std::string DIGEST(64, 'a');

TEST(FuzzRun, RecordsReadBackAsWritten) {
    const std::string artifact = R"({"url":"p/g.zip","size":12,"archive_sha256":")" + DIGEST +
                                 R"(","executable":"bin\\g\u00e9","executable_sha256":")" + DIGEST +
                                 R"(","app_bundle":null})";
    // The seeds sit on the edges of the format: escapes and a surrogate pair, deep nesting, a
    // repeated key, 4294967295 as the largest 32-bit value, and 18446744073709551616, one more
    // than 64 bits can hold.
    const std::vector<std::string> seeds = {
        R"({"schema_version":1,"version":"1.0","artifacts":{"t":)" + artifact + R"(,"u":)" + artifact + "}}",
        R"({"version":"v\"\\\/\b\f\n\r\t\u0001\ud83d\ude00","target":"t","archive_sha256":"A",)"
        R"("executable":"e","executable_sha256":"b","app_bundle":"G.app","x":[1,-2.5e3,true,null,{}]})",
        R"({"schema_version":4294967295,"version":"","artifacts":{},"notes":[[[[[[[[{"a":[]}]]]]]]]]})",
        std::string(100, '[') + std::string(100, ']'),
        R"({"version":"1","version":"2","target":1e999,"size":18446744073709551616})",
    };
    mutation_run(fuzz::records, seeds, "{}[]\":,\\u0123456789abcdefnrtsl.-+eE \n", 20000, 20261217u);
}

TEST(FuzzRun, LinksReadBackAsThemselves) {
    const std::vector<std::string> seeds = {
        "quendal://open/stream/abc",
        "quendal://open/?stream=%20a+b%2F&x=1&stream=c",
        "QUENDAL://open/streams/caf%C3%A9/",
        "https://staging.trovane.example/stream/x%E2%80%83",
        "https://WWW.Trovane.Example:443/streams/a?b=c#d",
        "quendal://open/stream/\xC3\xA9%FF%",
        "quendal://user:pw@open:1/stream/a",
    };
    mutation_run(fuzz::link, seeds, ":/?#&=%+.@[]\\ 0123456789ABCDEFabcdefstreamopenquendal", 20000, 20261218u, 512);
}

TEST(FuzzRun, PackagesNeverWriteOutsideTheirFolder) {
    // Recipes of hostile entries, and real packages whose bytes are damaged.
    std::vector<std::string> recipes;
    std::mt19937 rng(20261219u);
    for (int i = 0; i < 40; ++i) {
        // Recipes are 64 to 255 bytes long.
        std::string r(64 + rng() % 192, '\0');
        for (char& c : r) c = static_cast<char>(rng() % 256);
        recipes.push_back(r);
    }
    // The explicit length 6 is needed because the alphabet begins with a zero byte; read as a C
    // string it would be empty, and mutate takes a modulo by its size.
    mutation_run(fuzz::zip, recipes, std::string("\x00\x01\x02\x80\xC0\xFF", 6), 160, 20261220u, 512);

    const std::vector<std::string> packages = {
        test::ZipBuilder()
            .directory("bin/")
            .file("bin/game", "#!/bin/sh\n", {true, 0100755, false})
            .file("data/a/../b.txt", std::string(300, 'b'))
            .build(),
        test::ZipBuilder().file("x", "stored", {false, std::nullopt, false}).file("y/z", "deflated").build(),
    };
    for (const auto& p : packages) ASSERT_EQ(run(fuzz::zip, p), "");
    std::mt19937 damage(20261221u);
    for (int i = 0; i < 160; ++i) {
        std::string p = packages[i % packages.size()];
        // One to four bytes are overwritten in place, without inserting or deleting, so the
        // undamaged parts of the archive stay at their offsets.
        for (int k = 0, edits = 1 + static_cast<int>(damage() % 4); k < edits; ++k) {
            p[damage() % p.size()] = static_cast<char>(damage() % 256);
        }
        ASSERT_EQ(run(fuzz::zip, p), "") << "damaged package " << i;
    }
}

}  // namespace
}  // namespace trovane
