/*
 * Computes SHA-256 through OpenSSL's EVP interface: one digest context is set up by the
 * constructor, fed by update and finalized by hex, and a failure in any of these steps aborts the
 * process.
 */
#include <openssl/evp.h>

#include <cstdlib>

#include "updater/sha256.hpp"

namespace trovane {
namespace {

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

}  // namespace

struct Sha256::State {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // Without a working digest no package could ever be verified.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) std::abort();
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(state_->ctx.get(), data, size) != 1) std::abort();
}

std::string Sha256::hex() {
    // Sized for the largest digest EVP can produce; the call sets size to 32 for SHA-256, and just
    // those bytes are spelled out.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &size) != 1) std::abort();
    return to_hex(digest, size);
}

}  // namespace trovane
