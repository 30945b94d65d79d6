/*
 * Computes SHA-256 through Windows CNG: the constructor opens a provider and a hash object, update
 * feeds bytes in, and hex closes the hash and spells the digest. A failure in any of these steps
 * aborts the process instead of being reported.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

#include "updater/sha256.hpp"

namespace trovane {
namespace {

constexpr std::size_t DIGEST_SIZE = 32;

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr const char* HEX = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += HEX[bytes[i] >> 4];
        out += HEX[bytes[i] & 0x0F];
    }
    return out;
}

// Success and informational codes are non-negative; warnings and errors have the top bit set and
// so read as negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash object goes first, because it was created from the provider.
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // Without a working digest no package could ever be verified.
    if (!succeeded(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        std::abort();
    }
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    while (size > 0) {
        // BCryptHashData takes a 32-bit length, so large input goes in pieces of at most 1 GiB:
        // 2.5 GiB becomes 1, 1 and 0.5.
        ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        if (!succeeded(BCryptHashData(state_->hash, bytes, piece, 0))) std::abort();
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::hex() {
    unsigned char digest[DIGEST_SIZE];
    if (!succeeded(BCryptFinishHash(state_->hash, digest, DIGEST_SIZE, 0))) std::abort();
    return to_hex(digest, DIGEST_SIZE);
}

}  // namespace trovane
