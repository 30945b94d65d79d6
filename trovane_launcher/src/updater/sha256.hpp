#pragma once
// SHA-256 over bytes given in pieces, on the system's own cryptography
// (OpenSSL on Linux, CNG on Windows).

#include <cstddef>
#include <memory>
#include <string>

namespace trovane {

class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(const void* data, std::size_t size);
    // The digest of everything given so far, as 64 lower-case hexadecimal digits.
    // Call once, last.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace trovane
