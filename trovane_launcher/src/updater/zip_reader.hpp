#pragma once
// A zip archive reader for release packages, the same code on every system:
// the central directory (ZIP64 included), then each entry's stored or deflated
// data checked against its local header, its declared size and its CRC-32.
// Every offset and size is checked against the archive before it is used.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace trovane {

struct ZipEntryInfo {
    std::string name;  // UTF-8 (names not marked UTF-8 are read as code page 437 unless valid UTF-8)
    std::uint16_t method = 0;  // 0 stored, 8 deflated; others cannot be read
    bool encrypted = false;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;  // declared uncompressed size
    std::uint64_t local_header_offset = 0;
    std::optional<std::uint32_t> unix_mode;  // for entries made on Unix
};

class ZipEntryReader;

class ZipReader {
public:
    static inline constexpr std::uint16_t STORED = 0;
    static inline constexpr std::uint16_t DEFLATED = 8;

    // Finds the end of the central directory and checks where it says the
    // directory lies. The entries are read by read_directory.
    static Result<ZipReader> open_file(const std::filesystem::path& path);
    static Result<ZipReader> open_bytes(std::string bytes);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // The entry count the directory announces (checked against the limits
    // before the directory is read).
    std::uint64_t entry_count() const;
    // Reads every central directory record.
    Status read_directory();
    const std::vector<ZipEntryInfo>& entries() const;

    // Opens an entry's data after checking its local header. Unsupported
    // methods and encrypted entries fail here.
    Result<ZipEntryReader> open_entry(std::size_t index);

    struct Archive;  // the open archive, shared with its entry readers

private:
    explicit ZipReader(std::unique_ptr<Archive> archive);
    std::unique_ptr<Archive> archive_;
};

// The decompressed bytes of one entry. The data's end is checked against the
// declared size and CRC-32: a mismatch is a read failure at the end.
class ZipEntryReader {
public:
    ZipEntryReader(ZipEntryReader&&) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
    ~ZipEntryReader();

    // Up to `size` bytes; 0 at the (verified) end of the entry.
    Result<std::size_t> read(void* data, std::size_t size);

private:
    friend class ZipReader;
    struct Stream;
    explicit ZipEntryReader(std::unique_ptr<Stream> stream);
    std::unique_ptr<Stream> stream_;
};

}  // namespace trovane
