/*
 * Reads zip archives from a file or from memory and hands out entries as decompressed bytes.
 * Opening locates the directory from the end of the archive, read_directory then has to succeed
 * before open_entry accepts an index, and open_entry compares an entry's local header with its
 * directory record before it builds a stream. Streams borrow the reader's Archive and its single
 * input stream, so they must not outlive the reader or be read on several threads at once. Size
 * and CRC-32 are checked when a stream reaches its end.
 */
#include "updater/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/platform.hpp"

namespace trovane {
namespace {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t MAX_COMMENT = 65535;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
constexpr unsigned HOST_UNIX = 3;
constexpr std::size_t INPUT_BUFFER_SIZE = 16384;

const char* const NOT_A_ZIP = "Not a zip archive";
const char* const INCONSISTENT = "Zip archive inconsistent";
const char* const READ_ERROR = "Read error";

// Code page 437, the bytes 0x80-0xFF, for names not marked as UTF-8.
constexpr std::array<std::uint16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes below 0x80 pass unchanged and the others go through the table. Byte 0x81 picks index 1,
// 0x00FC, which is written as 0xC3 0xBC. No table value exceeds 0xFFFF, so three UTF-8 bytes are
// the longest form needed.
std::string cp437_to_utf8(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        std::uint32_t cp = c < 0x80 ? c : CP437_HIGH[c - 0x80];
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Little-endian fields of a header held in memory; reading past the end is
// caught by the callers' size checks, never done.
struct Fields {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;

    // The min keeps the subtraction from wrapping when at lies past size; the second test then
    // rejects such a position even when n is 0.
    bool has(std::size_t n) const { return n <= size - std::min(at, size) && at <= size; }
    // Does no bounds check, so the caller must have tested has() or hold a buffer of fixed,
    // sufficient size. The first byte is the lowest: 50 4B 01 02 gives 0x02014B50.
    std::uint64_t take(std::size_t n) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
        at += n;
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }
};

// a + b <= limit, without overflow.
bool fits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a <= limit && b <= limit - a; }

}  // namespace

struct ZipReader::Archive {
    // Shared by all streams of this archive; read_at seeks before each read, so reads of different
    // entries may alternate.
    std::unique_ptr<std::istream> in;
    std::uint64_t size = 0;
    // The number the end record declares, known as soon as the archive is open; entries stays
    // empty until read_entries runs.
    std::uint64_t count = 0;
    std::uint64_t directory_offset = 0;
    std::uint64_t directory_size = 0;
    std::vector<ZipEntryInfo> entries;
    bool directory_read = false;

    // Reads exactly `n` bytes at `offset` (which the caller checked).
    bool read_at(std::uint64_t offset, void* out, std::size_t n) {
        if (!fits(offset, n, size)) return false;
        // A short read leaves the stream's fail bit set, which would make each later seek and read
        // fail as well.
        in->clear();
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(in->gcount()) == n;
    }

    Status find_directory() {
        if (size < END_SIZE) return fail(NOT_A_ZIP);
        // The end record is 22 bytes plus a comment of at most 65535, so it must start within the
        // last 65557 bytes.
        std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, END_SIZE + MAX_COMMENT));
        std::vector<unsigned char> tail(tail_size);
        if (!read_at(size - tail_size, tail.data(), tail_size)) return fail(READ_ERROR);
        // The last end record whose comment reaches exactly to the end of the file.
        std::optional<std::size_t> end_at;
        // Goes backwards from the last position where a whole record fits. The decrement happens
        // in the test, so a 22-byte tail starts at 1 and tries just i = 0.
        for (std::size_t i = tail_size - END_SIZE + 1; i-- > 0;) {
            Fields f{tail.data(), tail.size(), i};
            if (f.u32() != END_SIGNATURE) continue;
            f.at = i + 20;
            // The comment length sits 20 bytes into the record. In a 100-byte tail with a 5-byte
            // comment, i = 73 matches because 73 + 22 + 5 = 100. Signature bytes that merely occur
            // inside a comment are passed over unless their length also fits.
            if (i + END_SIZE + f.u16() == tail_size) {
                end_at = i;
                break;
            }
        }
        if (!end_at) return fail(NOT_A_ZIP);
        // Turns the position within the tail back into a file offset.
        const std::uint64_t end_offset = size - tail_size + *end_at;
        Fields f{tail.data(), tail.size(), *end_at + 4};
        std::uint16_t disk = f.u16();
        std::uint16_t directory_disk = f.u16();
        std::uint16_t count_on_disk = f.u16();
        std::uint16_t total = f.u16();
        std::uint32_t directory_size32 = f.u32();
        std::uint32_t directory_offset32 = f.u32();
        if (disk != 0 || directory_disk != 0 || count_on_disk != total) {
            return fail("Multi-disk zip archives not supported");
        }
        count = total;
        directory_size = directory_size32;
        directory_offset = directory_offset32;
        // The directory has to end before the record that describes it: the classic end record, or
        // the ZIP64 one if that is found below.
        std::uint64_t directory_end_limit = end_offset;

        // A ZIP64 end record, found through its locator just before the end record.
        if (end_offset >= ZIP64_LOCATOR_SIZE) {
            unsigned char locator[ZIP64_LOCATOR_SIZE];
            if (!read_at(end_offset - ZIP64_LOCATOR_SIZE, locator, sizeof locator)) return fail(READ_ERROR);
            Fields l{locator, sizeof locator};
            if (l.u32() == ZIP64_LOCATOR_SIGNATURE) {
                std::uint32_t locator_disk = l.u32();
                std::uint64_t zip64_offset = l.u64();
                std::uint32_t disks = l.u32();
                if (locator_disk != 0 || disks > 1) return fail("Multi-disk zip archives not supported");
                // The whole ZIP64 record must lie before its locator. The offset comes from the
                // archive and may be huge, hence the comparison without an addition.
                if (!fits(zip64_offset, ZIP64_END_SIZE, end_offset - ZIP64_LOCATOR_SIZE)) return fail(INCONSISTENT);
                unsigned char record[ZIP64_END_SIZE];
                if (!read_at(zip64_offset, record, sizeof record)) return fail(READ_ERROR);
                Fields z{record, sizeof record};
                if (z.u32() != ZIP64_END_SIGNATURE) return fail(INCONSISTENT);
                // Skips the signature (4 bytes), the record's own size (8) and two version fields
                // (2 each).
                z.at = 16;
                std::uint32_t zdisk = z.u32();
                std::uint32_t zdirectory_disk = z.u32();
                std::uint64_t zcount_on_disk = z.u64();
                std::uint64_t ztotal = z.u64();
                std::uint64_t zdirectory_size = z.u64();
                std::uint64_t zdirectory_offset = z.u64();
                if (zdisk != 0 || zdirectory_disk != 0 || zcount_on_disk != ztotal) {
                    return fail("Multi-disk zip archives not supported");
                }
                // The classic fields either agree or say "see ZIP64".
                if ((total != 0xFFFF && total != ztotal) ||
                    (directory_size32 != 0xFFFFFFFF && directory_size32 != zdirectory_size) ||
                    (directory_offset32 != 0xFFFFFFFF && directory_offset32 != zdirectory_offset)) {
                    return fail(INCONSISTENT);
                }
                count = ztotal;
                directory_size = zdirectory_size;
                directory_offset = zdirectory_offset;
                directory_end_limit = zip64_offset;
            }
        }
        // Later code adds directory_offset and directory_size freely, relying on this check that
        // the sum neither overflows nor passes the limit.
        if (!fits(directory_offset, directory_size, directory_end_limit)) return fail(INCONSISTENT);
        // A directory record takes at least 46 bytes, so 460 bytes can hold at most 10 entries. An
        // inflated count is refused here, before the loop over it starts.
        if (count > directory_size / CENTRAL_HEADER_SIZE) return fail(INCONSISTENT);
        return {};
    }

    // Walks count records from directory_offset, checking each twice against the directory's end:
    // first its fixed 46 bytes, then the full length those bytes declare. A call starts the list
    // afresh. Until one walk has succeeded, directory_read stays false and open_entry refuses
    // every index.
    Status read_entries() {
        entries.clear();
        std::uint64_t at = directory_offset;
        const std::uint64_t end = directory_offset + directory_size;
        std::vector<unsigned char> variable;
        for (std::uint64_t index = 0; index < count; ++index) {
            unsigned char header[CENTRAL_HEADER_SIZE];
            if (!fits(at, CENTRAL_HEADER_SIZE, end)) return fail(INCONSISTENT);
            if (!read_at(at, header, sizeof header)) return fail(READ_ERROR);
            Fields f{header, sizeof header};
            if (f.u32() != CENTRAL_HEADER_SIGNATURE) return fail(INCONSISTENT);
            std::uint16_t made_by = f.u16();
            f.u16();  // version needed
            std::uint16_t flags = f.u16();
            ZipEntryInfo entry;
            entry.method = f.u16();
            f.u32();  // time and date
            entry.crc32 = f.u32();
            std::uint32_t compressed32 = f.u32();
            std::uint32_t size32 = f.u32();
            std::uint16_t name_length = f.u16();
            std::uint16_t extra_length = f.u16();
            std::uint16_t comment_length = f.u16();
            std::uint16_t start_disk = f.u16();
            f.u16();  // internal attributes
            std::uint32_t external = f.u32();
            std::uint32_t offset32 = f.u32();
            // Summed in 64 bits, since three 16-bit lengths can bring one record to 196651 bytes.
            const std::uint64_t record_size =
                CENTRAL_HEADER_SIZE + std::uint64_t{name_length} + extra_length + comment_length;
            if (!fits(at, record_size, end)) return fail(INCONSISTENT);
            // Name and extra field are adjacent and read together; the comment after them is not
            // read, though record_size still steps over it.
            variable.resize(std::size_t{name_length} + extra_length);
            if (!variable.empty() && !read_at(at + CENTRAL_HEADER_SIZE, variable.data(), variable.size())) {
                return fail(READ_ERROR);
            }
            std::string name(reinterpret_cast<const char*>(variable.data()), name_length);
            // A name that is flagged as UTF-8, or reads as valid UTF-8 without the flag, keeps its
            // bytes; anything else is converted from code page 437.
            entry.name = (flags & FLAG_UTF8) || platform::is_valid_utf8(name) ? name : cp437_to_utf8(name);
            entry.encrypted = (flags & FLAG_ENCRYPTED) != 0;
            entry.size = size32;
            entry.compressed_size = compressed32;
            entry.local_header_offset = offset32;

            // ZIP64 extra field: the values the classic fields mark as too large, in order.
            bool need_size = size32 == 0xFFFFFFFF;
            bool need_compressed = compressed32 == 0xFFFFFFFF;
            bool need_offset = offset32 == 0xFFFFFFFF;
            bool need_disk = start_disk == 0xFFFF;
            Fields extra{variable.data() + name_length, extra_length};
            // Each field has a 4-byte head of id and length; up to three leftover bytes at the end
            // are ignored.
            while (extra.has(4)) {
                std::uint16_t id = extra.u16();
                std::uint16_t length = extra.u16();
                if (!extra.has(length)) return fail(INCONSISTENT);
                // The next field starts where the declared length says, however many of this
                // field's bytes are used.
                std::size_t next = extra.at + length;
                // Values are present just for the classic fields that were full, so the order of
                // these tests is the layout. With size and offset marked but not the compressed
                // size, the first 8 bytes are the size and the next 8 the offset. Clearing each
                // need flag stops a second ZIP64 field from overwriting a value.
                if (id == ZIP64_EXTRA_ID) {
                    Fields z{extra.data + extra.at, length};
                    if (need_size) {
                        if (!z.has(8)) return fail(INCONSISTENT);
                        entry.size = z.u64();
                        need_size = false;
                    }
                    if (need_compressed) {
                        if (!z.has(8)) return fail(INCONSISTENT);
                        entry.compressed_size = z.u64();
                        need_compressed = false;
                    }
                    if (need_offset) {
                        if (!z.has(8)) return fail(INCONSISTENT);
                        entry.local_header_offset = z.u64();
                        need_offset = false;
                    }
                    if (need_disk) {
                        if (!z.has(4)) return fail(INCONSISTENT);
                        // The 32-bit disk number may not fit start_disk, and what matters below is
                        // whether it is zero, so it is reduced to 0 or 1.
                        start_disk = static_cast<std::uint16_t>(z.u32() == 0 ? 0 : 1);
                        need_disk = false;
                    }
                }
                extra.at = next;
            }
            // A marker without its ZIP64 value would otherwise leave 0xFFFFFFFF standing as a real
            // size or offset.
            if (need_size || need_compressed || need_offset || need_disk) return fail(INCONSISTENT);
            if (start_disk != 0) return fail("Multi-disk zip archives not supported");
            // The entry's local header and data must lie before the directory.
            if (!fits(entry.local_header_offset, LOCAL_HEADER_SIZE, directory_offset)) return fail(INCONSISTENT);
            // The high byte of made_by names the system that wrote the entry. For Unix the upper
            // half of the external attributes is the file mode: 0x81ED0000 gives 0x81ED, a regular
            // file with permissions 0755.
            if ((made_by >> 8) == HOST_UNIX) entry.unix_mode = external >> 16;
            entries.push_back(std::move(entry));
            at += record_size;
        }
        directory_read = true;
        return {};
    }
};

struct ZipEntryReader::Stream {
    // Borrowed, not owned. It stays valid when the ZipReader is moved, because the Archive itself
    // stays at its heap address.
    ZipReader::Archive* archive = nullptr;
    ZipEntryInfo entry;
    std::uint64_t data_offset = 0;
    std::uint64_t consumed = 0;  // compressed bytes taken from the archive
    std::uint64_t produced = 0;  // decompressed bytes given out
    std::uint32_t crc = 0;
    bool ended = false;  // the data is used up
    bool done = false;   // and its end was checked
    // Set once inflateInit2 has succeeded, so the destructor ends just those zlib streams that
    // were begun.
    bool inflating = false;
    // Must stay at one address while inflating, since zlib's inner state points back to it; moving
    // a ZipEntryReader moves the pointer to Stream, not this object.
    z_stream z{};
    std::vector<unsigned char> input;

    ~Stream() {
        if (inflating) inflateEnd(&z);
    }

    // The end of the data: the declared size and CRC-32 must match what came out.
    Result<std::size_t> finish() {
        // Set before the checks, so they run once. After a failure further reads return 0, and the
        // caller therefore has to heed the first error.
        done = true;
        if (produced != entry.size) return fail("Decompressed size does not match the declared size");
        if (crc != entry.crc32) return fail("CRC error");
        return std::size_t{0};
    }

    Result<std::size_t> read(unsigned char* out, std::size_t size) {
        if (done || size == 0) return std::size_t{0};
        if (ended) return finish();
        // Never more than zlib's counters hold at once.
        size = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
        std::size_t n = 0;
        if (entry.method == ZipReader::STORED) {
            // For stored entries compressed and plain size are equal, as open_entry has checked,
            // so the bytes go straight into the caller's buffer.
            std::uint64_t left = entry.compressed_size - consumed;
            if (left == 0) return finish();
            n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
            if (!archive->read_at(data_offset + consumed, out, n)) return fail(READ_ERROR);
            consumed += n;
        } else {
            z.next_out = out;
            z.avail_out = static_cast<uInt>(size);
            // Repeats while nothing has been put out. One inflate step can use up input, such as a
            // block's code tables, without giving a byte, and returning 0 then would look like the
            // end of the entry.
            while (z.avail_out == size) {
                if (z.avail_in == 0) {
                    std::uint64_t left = entry.compressed_size - consumed;
                    if (left == 0) return fail("Premature end of compressed data");
                    // Capped by what remains of this entry, so the buffer is never filled with
                    // bytes of whatever follows it in the archive.
                    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), left));
                    if (!archive->read_at(data_offset + consumed, input.data(), take)) return fail(READ_ERROR);
                    consumed += take;
                    z.next_in = input.data();
                    z.avail_in = static_cast<uInt>(take);
                }
                int rc = inflate(&z, Z_NO_FLUSH);
                if (rc == Z_STREAM_END) {
                    // The deflate stream must end exactly where the declared compressed size does;
                    // bytes left in the buffer or still unread in the archive are an error.
                    if (z.avail_in != 0 || consumed != entry.compressed_size) {
                        return fail("Compressed data longer than its stream");
                    }
                    ended = true;
                    break;
                }
                // Z_BUF_ERROR with no input left just means that inflate could not go on, and the
                // loop then fetches more. Any other code ends the read.
                if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0)) return fail("Compression error");
            }
            n = size - z.avail_out;
        }
        // Carries the CRC on from the previous piece, starting at 0. The count fits uInt because
        // size was capped above.
        crc = static_cast<std::uint32_t>(crc32(crc, out, static_cast<uInt>(n)));
        produced += n;
        // If the stream ended without giving a byte, as for an empty deflated entry, its end is
        // checked at once. If the last bytes came with the end, they are returned now and the next
        // call does the check.
        if (n == 0 && ended) return finish();
        return n;
    }
};

ZipReader::ZipReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
// This and the moves are defaulted here because deleting an Archive needs its complete type.
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open_file(const std::filesystem::path& path) {
    auto archive = std::make_unique<Archive>();
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) return fail("Can't open file");
    file->seekg(0, std::ios::end);
    // tellg gives -1 on failure, which would turn into an enormous size if it were converted
    // unchecked.
    auto size = file->tellg();
    if (size < 0) return fail(READ_ERROR);
    archive->size = static_cast<std::uint64_t>(size);
    archive->in = std::move(file);
    TROVANE_TRY(archive->find_directory());
    return ZipReader(std::move(archive));
}

Result<ZipReader> ZipReader::open_bytes(std::string bytes) {
    auto archive = std::make_unique<Archive>();
    // Taken before the next line moves the bytes away.
    archive->size = bytes.size();
    archive->in = std::make_unique<std::istringstream>(std::move(bytes), std::ios::binary);
    TROVANE_TRY(archive->find_directory());
    return ZipReader(std::move(archive));
}

std::uint64_t ZipReader::entry_count() const { return archive_->count; }

// Required once before open_entry. Repeating it rebuilds the list, so references to earlier
// elements must not be kept across the call.
Status ZipReader::read_directory() { return archive_->read_entries(); }

const std::vector<ZipEntryInfo>& ZipReader::entries() const { return archive_->entries; }

// Trusts neither header alone: the directory record says where the entry is, and the local header
// found there has to agree with it on method and name, and on CRC and sizes where it states them.
Result<ZipEntryReader> ZipReader::open_entry(std::size_t index) {
    if (!archive_->directory_read || index >= archive_->entries.size()) return fail("Invalid argument");
    const ZipEntryInfo& entry = archive_->entries[index];
    if (entry.encrypted) return fail("No password provided");
    if (entry.method != STORED && entry.method != DEFLATED) return fail("Compression method not supported");

    unsigned char header[LOCAL_HEADER_SIZE];
    if (!archive_->read_at(entry.local_header_offset, header, sizeof header)) return fail(READ_ERROR);
    Fields f{header, sizeof header};
    if (f.u32() != LOCAL_HEADER_SIGNATURE) return fail(INCONSISTENT);
    f.u16();  // version needed
    std::uint16_t flags = f.u16();
    std::uint16_t method = f.u16();
    f.u32();  // time and date
    std::uint32_t crc = f.u32();
    std::uint32_t compressed32 = f.u32();
    std::uint32_t size32 = f.u32();
    std::uint16_t name_length = f.u16();
    std::uint16_t extra_length = f.u16();
    // Uses the local header's lengths, because its extra field may differ in size from the
    // directory's. A header at 1000 with an 8-byte name and 28 extra bytes puts the data at 1066.
    const std::uint64_t data_offset = entry.local_header_offset + LOCAL_HEADER_SIZE + name_length + extra_length;
    // The data lies between its local header and the central directory.
    if (!fits(data_offset, entry.compressed_size, archive_->directory_offset)) return fail(INCONSISTENT);
    std::string local_name(name_length, '\0');
    if (name_length > 0 &&
        !archive_->read_at(entry.local_header_offset + LOCAL_HEADER_SIZE, local_name.data(), name_length)) {
        return fail(READ_ERROR);
    }
    const std::string& central_name = entry.name;
    // The directory name may already have been converted from code page 437, so the raw local name
    // is compared both as it stands and after the same conversion.
    bool same_name = local_name == central_name || cp437_to_utf8(local_name) == central_name;
    if (method != entry.method || !same_name || (flags & FLAG_ENCRYPTED) != 0) return fail(INCONSISTENT);
    // With the descriptor flag the writer may have learned CRC and sizes after the data and left
    // these fields empty, so the directory's values alone count.
    if (!(flags & FLAG_DATA_DESCRIPTOR)) {
        // Without a trailing descriptor the local header carries the same values
        // (sizes of 0xFFFFFFFF point to its ZIP64 field, which the central one repeats).
        if (crc != entry.crc32) return fail(INCONSISTENT);
        if (compressed32 != 0xFFFFFFFF && compressed32 != entry.compressed_size) return fail(INCONSISTENT);
        if (size32 != 0xFFFFFFFF && size32 != entry.size) return fail(INCONSISTENT);
    }
    if (entry.method == STORED && entry.compressed_size != entry.size) return fail(INCONSISTENT);

    auto stream = std::make_unique<ZipEntryReader::Stream>();
    stream->archive = archive_.get();
    // A copy, so that the stream does not depend on the entries list staying as it is.
    stream->entry = entry;
    stream->data_offset = data_offset;
    if (entry.method == DEFLATED) {
        // Negative window bits select raw deflate, the form zip uses, without the zlib header and
        // trailer that inflate would otherwise expect.
        if (inflateInit2(&stream->z, -MAX_WBITS) != Z_OK) return fail("Compression error");
        stream->inflating = true;
        stream->input.resize(INPUT_BUFFER_SIZE);
    }
    return ZipEntryReader(std::move(stream));
}

ZipEntryReader::ZipEntryReader(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

// Returns the number of bytes written, which may be less than size. Bytes are handed out before
// the entry is verified, so the caller has to read on until a call with a non-zero size returns 0
// before relying on them.
Result<std::size_t> ZipEntryReader::read(void* data, std::size_t size) {
    return stream_->read(static_cast<unsigned char*>(data), size);
}

}  // namespace trovane
