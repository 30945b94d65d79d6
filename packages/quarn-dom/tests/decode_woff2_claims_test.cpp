// A WOFF2 file whose header claims a far larger font than its few bytes can hold:
// decoding fails without the decoder ever taking memory for the claimed size.
// This program counts its own allocations, so it holds only this case.
#include "net/decode/font_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void note(std::size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void* allocate(std::size_t size) {
    note(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace quarn_dom {
namespace {

void put_be16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v) {
    f[at] = std::uint8_t(v >> 8);
    f[at + 1] = std::uint8_t(v);
}
void put_be32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// 160 bytes: a WOFF2 header claiming a 96 MiB font, one 'head' table without a
// transform, and compressed data that is not a valid stream.
std::vector<std::uint8_t> claiming_file(std::uint32_t claimed_size) {
    std::vector<std::uint8_t> f(160, 0);
    const std::uint8_t signature[4] = {'w', 'O', 'F', '2'};
    std::copy(signature, signature + 4, f.begin());
    put_be32(f, 4, 0x00010000);        // flavor: TrueType outlines
    put_be32(f, 8, 160);               // length of this file
    put_be16(f, 12, 1);                // numTables
    put_be32(f, 16, claimed_size);     // totalSfntSize
    const std::size_t directory = 48;  // one entry: flags, origLength (UIntBase128)
    f[directory] = 1;                  // known tag 1 ('head'), transform version 0
    f[directory + 1] = 54;             // origLength
    const std::size_t data = directory + 2;
    put_be32(f, 20, std::uint32_t(f.size() - data));  // totalCompressedSize
    put_be16(f, 24, 1);                               // majorVersion
    for (std::size_t i = data; i < f.size(); ++i) f[i] = std::uint8_t(i * 37 + 11);
    return f;
}

TEST(DecodeWoff2Claims, AClaimedSizeCostsNothingUntilDataIsDecoded) {
    for (std::uint32_t claimed : {96u << 20, std::uint32_t(FONT_SIZE_LIMIT)}) {
        SCOPED_TRACE(claimed);
        const std::vector<std::uint8_t> file = claiming_file(claimed);
        largest = 0;
        watching = true;
        FontDecodeResult result = decode_woff2(file);
        watching = false;
        EXPECT_FALSE(result.ok());
        // Bookkeeping only: far below the claimed size.
        EXPECT_LT(largest.load(), std::size_t(1) << 20);
    }
}

}  // namespace
}  // namespace quarn_dom
