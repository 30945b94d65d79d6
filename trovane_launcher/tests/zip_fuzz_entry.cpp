/*
 * Opens the input as an archive, reads its directory, then drains one entry after another into a
 * fixed buffer until a shared byte budget runs out; an entry that won't open is skipped, and a
 * failed read ends only that entry.
 */
#include "zip_fuzz_entry.hpp"

#include <string>

#include "updater/zip_reader.hpp"

namespace trovane::test {

void fuzz_zip_reader(const std::uint8_t* data, std::size_t size) {
    auto archive = ZipReader::open_bytes(std::string(reinterpret_cast<const char*>(data), size));
    if (!archive || archive->entry_count() > 20000) return;
    if (!archive->read_directory()) return;
    std::uint64_t budget = 4 << 20;
    unsigned char buffer[8192];
    for (std::size_t i = 0; i < archive->entries().size() && budget > 0; ++i) {
        auto entry = archive->open_entry(i);
        if (!entry) continue;
        while (budget > 0) {
            auto n = entry->read(buffer, sizeof buffer);
            if (!n || n.value() == 0) break;
            // The min stops the unsigned budget from wrapping when the last read exceeds what is
            // left.
            budget -= std::min<std::uint64_t>(budget, n.value());
        }
    }
}

}  // namespace trovane::test
