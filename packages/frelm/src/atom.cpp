/*
 * Interns strings as single 64-bit words, so that equal texts give equal words and two atoms can
 * be compared as integers. The constructor tries three forms in a fixed order: an index into the
 * built-in name table, up to seven bytes packed into the word itself, and a pointer to a
 * reference-counted entry in a shared set. The two low bits of the word tell the forms apart, and
 * view() and hash() go by them. Only the pointer form needs counting on copy and destruction; a
 * mutex guards the set, and the last release removes the entry.
 */
#include <frelm/atom.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace frelm {
namespace {

// Names known up front: HTML element and attribute names and the CSS words met most.
constexpr const char* KNOWN_NAMES[] = {
    "", "html", "head", "body", "div", "span", "button", "input", "select", "textarea", "option",
    "optgroup", "label", "form", "fieldset", "legend", "a", "area", "img", "canvas", "svg", "p",
    "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "dl", "dt", "dd", "table", "thead",
    "tbody", "tfoot", "tr", "td", "th", "col", "colgroup", "caption", "main", "section",
    "article", "aside", "header", "footer", "nav", "address", "blockquote", "figure",
    "figcaption", "pre", "code", "hr", "br", "iframe", "frame", "video", "audio", "details",
    "summary", "dialog", "ruby", "rt", "rp", "template", "slot", "script", "style", "link",
    "meta", "title", "base", "noscript", "center", "strong", "em", "b", "i", "u", "s", "small",
    "sub", "sup", "mark", "abbr", "cite", "q", "kbd", "samp", "var", "bdi", "bdo", "wbr",
    "menu", "search", "hgroup", "listing", "plaintext", "xmp", "progress", "meter", "output",
    "datalist", "embed", "object", "picture", "source", "track", "map", "math",
    // attributes
    "id", "class", "href", "src", "type", "value", "name", "disabled", "checked", "selected",
    "hidden", "tabindex", "role", "rel", "width", "height", "align", "bgcolor", "dir", "lang",
    "open", "popover", "multiple", "readonly", "required", "placeholder", "rows", "cols",
    "colspan", "rowspan", "start", "reversed", "aria-expanded", "command", "commandfor",
    // namespaces
    "http://www.w3.org/1999/xhtml", "http://www.w3.org/2000/svg",
    "http://www.w3.org/1998/Math/MathML", "http://www.w3.org/1999/xlink",
    "http://www.w3.org/XML/1998/namespace", "http://www.w3.org/2000/xmlns/",
    // CSS words
    "auto", "none", "normal", "inherit", "initial", "unset", "revert", "revert-layer",
    "transparent", "currentcolor", "block", "inline", "inline-block", "flex", "grid",
    "contents", "absolute", "relative", "fixed", "static", "sticky", "solid", "dashed",
    "dotted", "double", "center", "left", "right", "top", "bottom", "stretch", "baseline",
    "flex-start", "flex-end", "space-between", "space-around", "space-evenly", "column", "row",
    "wrap", "nowrap", "visible", "scroll", "clip", "pointer", "default", "bold", "italic",
    "sans-serif", "serif", "monospace", "cursive", "fantasy", "system-ui", "Outfit",
};
constexpr std::size_t KNOWN_COUNT = sizeof(KNOWN_NAMES) / sizeof(KNOWN_NAMES[0]);

const std::unordered_map<std::string_view, std::uint32_t>& known_index() {
    static const auto* table = [] {
        auto* m = new std::unordered_map<std::string_view, std::uint32_t>();
        // A name listed twice, such as "center", keeps its first index, because emplace ignores
        // the later one; each name therefore has a single word.
        for (std::uint32_t i = 0; i < KNOWN_COUNT; ++i) m->emplace(KNOWN_NAMES[i], i);
        return m;
    }();
    return *table;
}

struct Entry {
    std::atomic<std::uint64_t> refs{1};
    std::uint32_t hash = 0;
    std::string text;
};

struct DynamicSet {
    std::mutex mutex;
    // The keys are views into the text of the entry they map to, so an entry must leave the map
    // before it is deleted, and its text must not change while it is listed.
    std::unordered_map<std::string_view, Entry*> entries;
};

DynamicSet& dynamic_set() {
    static auto* set = new DynamicSet();  // never destroyed: atoms may outlive static teardown
    return *set;
}

std::uint32_t hash_text(std::string_view s) {
    std::uint32_t h = 2166136261u;
    // The bytes are read as unsigned so that those above 127 are not sign-extended into the upper
    // bits; the product wraps modulo 2^32.
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// The counter in Entry aligns it to at least four bytes, which leaves the two low bits of its
// address clear. Tag 1 marks a table index and tag 2 packed text.
constexpr bool is_dynamic(std::uint64_t w) { return (w & 3) == 0; }
Entry* entry_of(std::uint64_t w) { return reinterpret_cast<Entry*>(static_cast<std::uintptr_t>(w)); }

void retain(std::uint64_t w) {
    // Relaxed order is enough: the atom being copied holds a reference, so the entry cannot go
    // away during the increment.
    if (is_dynamic(w)) entry_of(w)->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(std::uint64_t w) {
    if (!is_dynamic(w)) return;
    Entry* e = entry_of(w);
    std::uint64_t c = e->refs.load(std::memory_order_relaxed);
    // Gives up a reference without the lock while others remain. A failed exchange reloads c, so
    // the count is tested again and this loop never takes it from 1 to 0.
    while (c > 1) {
        if (e->refs.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) return;
    }
    // Possibly the last reference: interning only happens under the set's lock, so
    // nobody can revive the entry while we hold it.
    auto& set = dynamic_set();
    std::lock_guard lock(set.mutex);
    // The count may have risen since it was read: if another thread interned the same text before
    // the lock was taken, fetch_sub returns 2 and the entry stays.
    if (e->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        set.entries.erase(e->text);
        delete e;
    }
}

}  // namespace

Atom::Atom(std::string_view text) {
    auto& known = known_index();
    // The table has to be tried first: "div" would also fit the packed form, and one text would
    // then have two words. As index 4 it becomes (4 << 2) | 1 = 17.
    if (auto it = known.find(text); it != known.end()) {
        word_ = it->second == 0 ? EMPTY_WORD : (std::uint64_t(it->second) << 2) | 1;
        return;
    }
    if (text.size() <= 7) {
        // The low byte holds length and tag, the seven above it the text: "foo" gives 0x6F6F66 <<
        // 8 with 3 << 2 | 2 = 14 below, so 0x6F6F660E.
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data(), text.size());
        word_ = (bytes << 8) | (std::uint64_t(text.size()) << 2) | 2;
        return;
    }
    auto& set = dynamic_set();
    // Lookup and insertion happen under one lock, so two threads interning the same new text share
    // one entry. A new entry starts at one reference, which is this atom's.
    std::lock_guard lock(set.mutex);
    if (auto it = set.entries.find(text); it != set.entries.end()) {
        it->second->refs.fetch_add(1, std::memory_order_relaxed);
        word_ = reinterpret_cast<std::uintptr_t>(it->second);
        return;
    }
    auto* e = new Entry();
    e->text.assign(text);
    e->hash = hash_text(text);
    // The key views the entry's own copy, since the caller's text may be gone after this call.
    set.entries.emplace(e->text, e);
    word_ = reinterpret_cast<std::uintptr_t>(e);
}

Atom::Atom(const Atom& other) noexcept : word_(other.word_) { retain(word_); }

Atom& Atom::operator=(const Atom& other) noexcept {
    if (word_ != other.word_) {
        retain(other.word_);
        release(word_);
        word_ = other.word_;
    }
    return *this;
}

Atom& Atom::operator=(Atom&& other) noexcept {
    if (this != &other) {
        release(word_);
        word_ = other.word_;
        // The reference passes over without a change of count; resetting the source keeps it from
        // being released a second time.
        other.word_ = EMPTY_WORD;
    }
    return *this;
}

Atom::~Atom() { release(word_); }

// Packed text comes back as a view into this atom, so it ends when the atom is destroyed or
// assigned to. A view of an entry's text lasts while some atom still refers to that entry.
std::string_view Atom::view() const noexcept {
    switch (word_ & 3) {
    case 1: return KNOWN_NAMES[word_ >> 2];
    case 2: {
        std::size_t len = (word_ >> 2) & 7;
        // Bytes 1..7 of the word hold the text (little-endian hosts only, like every target).
        return std::string_view(reinterpret_cast<const char*>(&word_) + 1, len);
    }
    default: return entry_of(word_)->text;
    }
}

std::uint32_t Atom::hash() const noexcept {
    if (is_dynamic(word_)) return entry_of(word_)->hash;
    std::uint64_t x = word_ * 0x9E3779B97F4A7C15ull;
    return std::uint32_t(x >> 32) ^ std::uint32_t(x);
}

Atom Atom::to_ascii_lowercase() const {
    std::string_view v = view();
    bool has_upper = false;
    for (char c : v) has_upper |= (c >= 'A' && c <= 'Z');
    if (!has_upper) return *this;
    std::string s(v);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // Goes through the constructor again, so the result takes the form its new text calls for:
    // packed "DIV" becomes the table atom "div".
    return Atom(s);
}

bool Atom::eq_ignore_ascii_case(const Atom& other) const noexcept {
    return word_ == other.word_ || frelm::eq_ignore_ascii_case(view(), other.view());
}

std::size_t Atom::dynamic_count() {
    auto& set = dynamic_set();
    // Counts distinct texts held by entries, not references to them; table names and packed texts
    // do not appear.
    std::lock_guard lock(set.mutex);
    return set.entries.size();
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only A to Z are folded. Other bytes must match exactly, so non-ASCII letters that differ
        // in case are unequal.
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace frelm
