// Interned strings. An Atom is one 64-bit word: equal atoms have equal words, so
// comparing two atoms never looks at their text.
//
// A word is one of three forms, told apart by its two low bits:
//   ..01  an entry of the built-in table of known names (element, attribute and
//         CSS names), index in the upper bits;
//   ..10  a short text (at most 7 bytes) held inside the word itself;
//   ..00  a pointer to an entry of the process-wide, reference-counted set.
// Atoms may be made, copied and released on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace frelm {

class Atom {
public:
    /// The empty atom.
    Atom() noexcept = default;
    /// Interns `text` (no case folding).
    explicit Atom(std::string_view text);
    Atom(const char* text) : Atom(std::string_view(text)) {}
    Atom(const Atom& other) noexcept;
    Atom(Atom&& other) noexcept : word_(other.word_) { other.word_ = EMPTY_WORD; }
    Atom& operator=(const Atom& other) noexcept;
    Atom& operator=(Atom&& other) noexcept;
    ~Atom();

    /// The text. For a short atom the view points into this object: keep the atom alive.
    std::string_view view() const noexcept;
    std::string str() const { return std::string(view()); }
    bool empty() const noexcept { return word_ == EMPTY_WORD; }
    /// The identity word.
    std::uint64_t word() const noexcept { return word_; }
    /// A well-mixed hash of the word (stable while the atom lives).
    std::uint32_t hash() const noexcept;
    /// ASCII lower-case form (the same atom when already lower case).
    Atom to_ascii_lowercase() const;
    bool eq_ignore_ascii_case(const Atom& other) const noexcept;

    friend bool operator==(const Atom& a, const Atom& b) noexcept { return a.word_ == b.word_; }
    friend bool operator<(const Atom& a, const Atom& b) noexcept { return a.word_ < b.word_; }

    /// Number of live entries in the dynamic set (diagnostics and tests).
    static std::size_t dynamic_count();

private:
    static constexpr std::uint64_t EMPTY_WORD = 2;  // short form, length 0
    std::uint64_t word_ = EMPTY_WORD;
};

struct AtomHash {
    std::size_t operator()(const Atom& a) const noexcept { return a.hash(); }
};

/// ASCII case-insensitive comparison of two texts.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b) noexcept;

}  // namespace frelm
