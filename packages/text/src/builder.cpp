// Building a layout: white-space collapsing, bidi analysis, font selection with
// per-character fallback, and shaping with HarfBuzz.
#include "context.h"
#include "font_impl.h"
#include "layout_data.h"

#include <hb.h>
#include <hb-icu.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <unordered_map>

namespace text {

// ---------------------------------------------------------------------------
// Text helpers

char32_t decode_utf8(std::string_view s, std::size_t& i) {
    // Needs i < s.size() and moves i by at least one byte, so loops over it end. n is the number
    // of continuation bytes the lead byte calls for, and 0x3F >> n masks its payload: E2 82 AC
    // gives n = 2, then 0x2, 0x82 and 0x20AC. A broken sequence stops at the first byte that is
    // not a continuation, which is then decoded on its own.
    std::uint8_t c = std::uint8_t(s[i++]);
    if (c < 0x80) return c;
    int n = c >= 0xF8 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (n == 0) return 0xFFFD;  // a stray continuation byte or an invalid lead byte
    char32_t cp = c & (0x3F >> n);
    int k = 0;
    for (; k < n && i < s.size() && (std::uint8_t(s[i]) & 0xC0) == 0x80; ++k, ++i) {
        cp = (cp << 6) | (std::uint8_t(s[i]) & 0x3F);
    }
    // Broken sequences, surrogates and values beyond Unicode read as the replacement character.
    if (k < n || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

// byte_of holds one byte offset per UTF-16 unit plus a final one for the end, so byte_of[i + 1] is
// valid for every unit. Both halves of a surrogate pair get the character's start: "a" followed by
// a four-byte emoji gives 0, 1, 1, 5.
void Utf16Text::assign(std::string_view utf8) {
    text.remove();
    byte_of.clear();
    byte_of.reserve(utf8.size() + 1);
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t start = i;
        char32_t cp = decode_utf8(utf8, i);
        text.append(UChar32(cp));
        byte_of.push_back(std::uint32_t(start));
        if (cp > 0xFFFF) byte_of.push_back(std::uint32_t(start));
    }
    byte_of.push_back(std::uint32_t(utf8.size()));
}

LayoutContext::Scratch::Scratch() {
    // ICU calls return at once when the status passed in already holds an error, so it is reset
    // before each one. The iterators and the bidi object are costly to create and are reused by
    // the shaping passes that share this scratch.
    UErrorCode status = U_ZERO_ERROR;
    line_breaker.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    status = U_ZERO_ERROR;
    grapheme_breaker.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    status = U_ZERO_ERROR;
    word_breaker.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    bidi = ubidi_open();
    if (!line_breaker || !grapheme_breaker || !word_breaker || !bidi) std::abort();
}

LayoutContext::Scratch::~Scratch() { ubidi_close(bidi); }

LayoutContext::LayoutContext() : scratch_(std::make_unique<Scratch>()) {}
LayoutContext::~LayoutContext() = default;
LayoutContext::LayoutContext(LayoutContext&&) noexcept = default;
LayoutContext& LayoutContext::operator=(LayoutContext&&) noexcept = default;

// Returns byte offsets, not UTF-16 ones, with both ends of the text included. Empty text gives
// just {0}, so a loop over neighbouring pairs does nothing. The iterator refers to text.text,
// which has to stay unchanged while it is being walked.
std::vector<std::uint32_t> grapheme_boundaries(icu::BreakIterator& breaker, const Utf16Text& text) {
    std::vector<std::uint32_t> out;
    breaker.setText(text.text);
    for (int32_t b = breaker.first(); b != icu::BreakIterator::DONE; b = breaker.next()) out.push_back(text.byte_of[b]);
    if (out.empty()) out.push_back(0);
    return out;
}

// ---------------------------------------------------------------------------
// Tree builder

namespace {

// Testing single bytes works on UTF-8 because these ASCII values do not occur inside a multi-byte
// character. A no-break space is not collapsible.
bool is_collapsible_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

TreeBuilder::TreeBuilder(LayoutContext& layout_context, FontContext& font_context, float scale, TextStyle root_style)
    : layout_context_(layout_context), font_context_(font_context), scale_(scale) {
    // stack_ holds indices into styles_, with the root style as entry 0 at the bottom. Popping a
    // span leaves its style in styles_, so the indices stored in spans_ stay valid until the
    // build.
    styles_.push_back(std::move(root_style));
    stack_.push_back(0);
}

TreeBuilder::~TreeBuilder() = default;

void TreeBuilder::push_style_span(TextStyle style) {
    styles_.push_back(std::move(style));
    stack_.push_back(styles_.size() - 1);
}

// Pushes the current index again, so the matching pop stays balanced while text before and after
// still merges into one span.
void TreeBuilder::push_style_copy() { stack_.push_back(stack_.back()); }

void TreeBuilder::pop_style_span() {
    // The root entry is not popped, so stack_.back() and stack_.front() exist even after more pops
    // than pushes.
    if (stack_.size() > 1) stack_.pop_back();
}

void TreeBuilder::set_white_space_preserve(bool preserve) { preserve_ = preserve; }

void TreeBuilder::flush_text() {}

void TreeBuilder::append(std::string_view s) { append_styled(s, stack_.back()); }

void TreeBuilder::emit_pending_space() {
    // A collapsed space keeps the style of the span it was written in.
    if (pending_space_) append_styled(" ", pending_style_);
    pending_space_ = false;
}

// Text enters text_ only here, which keeps spans_ in order, without gaps or overlaps, and covering
// all of text_. Text with the same style index as the last span lengthens that span instead of
// adding one.
void TreeBuilder::append_styled(std::string_view s, std::size_t style) {
    if (s.empty()) return;
    if (!spans_.empty() && spans_.back().style == style && spans_.back().end == text_.size()) {
        spans_.back().end += s.size();
    } else {
        spans_.push_back({text_.size(), text_.size() + s.size(), style});
    }
    text_.append(s);
}

void TreeBuilder::push_text(std::string_view s) {
    if (preserve_) {
        if (s.empty()) return;
        // A collapsible space before preserved text stays; before a forced break it goes.
        if (s.front() == '\n') pending_space_ = false;
        emit_pending_space();
        append(s);
        content_started_ = true;
        last_was_box_ = false;
        return;
    }
    std::size_t i = 0;
    while (i < s.size()) {
        if (is_collapsible_space(s[i])) {
            // Leading white space, and white space after a forced break, is dropped.
            if (content_started_ && !pending_space_ && !(!text_.empty() && text_.back() == '\n')) {
                // The space is only noted, and written once something visible follows, even in a
                // later call: "a " and then " b" give "a b". The first white space of a sequence
                // decides the style. A space still pending at the end is dropped by build_into().
                pending_space_ = true;
                pending_style_ = stack_.back();
            }
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && !is_collapsible_space(s[j])) ++j;
        emit_pending_space();
        append(s.substr(i, j - i));
        content_started_ = true;
        last_was_box_ = false;
        i = j;
    }
}

void TreeBuilder::push_inline_box(InlineBox box) {
    // An in-flow box counts as content, so the pending space is written in front of it: "a " and a
    // box put the box at index 2. Other boxes leave the space pending, so "a ", such a box and "b"
    // give "a b" with the box at index 1.
    if (box.kind == InlineBoxKind::InFlow) {
        emit_pending_space();
        content_started_ = true;
        last_was_box_ = true;
    }
    box.index = text_.size();
    boxes_.push_back(box);
}

// ---------------------------------------------------------------------------
// Shaping

namespace {

// Relative line heights are left alone because they multiply a font size or metrics that are
// already scaled. An unset (NaN) spacing becomes 0, so shape_item() can add it to advances and
// compare it with 0.
TextStyle scaled(TextStyle s, float scale) {
    s.font_size *= scale;
    if (s.line_height.kind == LineHeight::Kind::Absolute) s.line_height.value *= scale;
    s.letter_spacing = std::isnan(s.letter_spacing) ? 0 : s.letter_spacing * scale;
    s.word_spacing = std::isnan(s.word_spacing) ? 0 : s.word_spacing * scale;
    return s;
}

// The fonts of one style in order of preference, with the attributes they were queried by, which
// are needed again when a fallback font is looked up.
struct StyleFonts {
    std::vector<QueryFont> candidates;
    FontAttributes attributes;
};

hb_script_t hb_script_of(UScriptCode code) {
    // ICU's short script names are the four-letter ISO 15924 codes, such as "Latn", which HarfBuzz
    // takes as they are.
    return hb_script_from_string(uscript_getShortName(code), -1);
}

bool prefers_emoji(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION); }

// True for characters that modify or join their neighbours: the zero width joiner, variation
// selectors, emoji skin tones and tag characters, then combining marks and format characters by
// category. shape() leaves them in the current font's run where it can.
bool is_format_or_mark(char32_t c) {
    if (c == 0x200D || c == 0xFE0F || c == 0xFE0E || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F)) {
        return true;
    }
    int8_t cat = u_charType(UChar32(c));
    return cat == U_NON_SPACING_MARK || cat == U_ENCLOSING_MARK || cat == U_COMBINING_SPACING_MARK ||
           cat == U_FORMAT_CHAR;
}

void find_breaks(LayoutContext::Scratch& scratch, LayoutData& d, std::size_t first, const std::string& text,
                 std::size_t base, const std::vector<TextStyle>& styles, const std::vector<std::size_t>& style_of_byte,
                 std::size_t style_base);

// Shapes text into runs, clusters and glyphs appended to one LayoutData. It keeps references to
// what the constructor gets, so all of it has to outlive the shaper. Its caches are keyed by style
// index, so the styles must not change during its life.
class Shaper {
public:
    /// Shapes into `d` from `text`; style_of_byte[i] is the style of byte style_base + i.
    Shaper(LayoutContext::Scratch& scratch, FontContext& fc, LayoutData& d, const std::string& text,
           std::vector<TextStyle>& styles, std::vector<std::size_t>& style_of_byte, std::size_t style_base = 0)
        : scratch_(scratch), fc_(fc), d_(d), text_(text), styles_(styles), style_of_(style_of_byte),
          style_base_(style_base), buffer_(hb_buffer_create()) {}
    ~Shaper() { hb_buffer_destroy(buffer_); }
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    /// The whole text, boxes included.
    void run();
    /// Bytes [a, b) of the text, which must start the text or follow a line feed and end the
    /// text or with a line feed; no boxes. Appends to the layout data as run() would for
    /// these bytes when `entry` is the state run() reaches at a.
    ShapeState run_range(std::size_t a, std::size_t b, const ShapeState& entry);
    /// Metrics of a line without clusters (the root style's first font).
    void empty_line_metrics();
    /// The script of the first character of text[from..] that has one of its own.
    static UScriptCode first_real_script(std::string_view text, std::size_t from);

private:
    // Filled on first use. Names the collection does not know are skipped, and sans-serif is added
    // last so that a style naming no installed family still has something to query. fonts_ is
    // sized for all styles at once, so the returned reference stays valid for later calls.
    StyleFonts& fonts_for(std::size_t style) {
        if (fonts_.size() < styles_.size()) fonts_.resize(styles_.size());
        auto& slot = fonts_[style];
        if (!slot) {
            const TextStyle& s = styles_[style];
            StyleFonts f;
            f.attributes = {s.font_stretch, s.font_weight, s.font_style};
            std::vector<QueryFamily> families;
            for (const FontFamilyName& name : s.font_families) {
                if (const std::string* n = std::get_if<std::string>(&name)) {
                    if (auto id = fc_.collection.family_by_name(*n)) families.push_back(*id);
                } else {
                    families.push_back(std::get<GenericFamily>(name));
                }
            }
            families.push_back(GenericFamily::SansSerif);
            f.candidates = fc_.collection.query(families, f.attributes, fc_.source_cache);
            slot = std::move(f);
        }
        return *slot;
    }

    /// The font for a grapheme of a style whose first character is c (remembered per build).
    std::optional<QueryFont> font_for(std::size_t style, char32_t c, bool emoji) {
        // Bit 0 is the emoji flag, bits 1 to 32 the character and the rest the style, so different
        // inputs cannot share a key. Style 2 with "A" (0x41) and no emoji gives (2 << 33) | 0x82.
        // A lookup that found no font is remembered too.
        std::uint64_t key = (std::uint64_t(style) << 33) | (std::uint64_t(c) << 1) | (emoji ? 1 : 0);
        if (auto it = chosen_.find(key); it != chosen_.end()) return it->second;
        auto font = choose_font(style, c, emoji);
        chosen_.emplace(key, font);
        return font;
    }

    // Text looks through the style's own fonts first and then asks for a fallback. Emoji ask for
    // the fallback first, so that a text font that happens to map the character does not win. If
    // nobody has the character, the first candidate is used anyway, and the result is empty only
    // when the style has no candidates.
    std::optional<QueryFont> choose_font(std::size_t style, char32_t c, bool emoji) {
        StyleFonts& f = fonts_for(style);
        if (!emoji) {
            for (const QueryFont& q : f.candidates) {
                if (fc_.collection.maps_char(q.data, c)) return q;
            }
        }
        if (auto q = fc_.collection.fallback(c, f.attributes, emoji, fc_.source_cache)) return q;
        if (emoji) {
            for (const QueryFont& q : f.candidates) {
                if (fc_.collection.maps_char(q.data, c)) return q;
            }
        }
        if (!f.candidates.empty()) return f.candidates.front();
        return std::nullopt;
    }

    void shape_item(std::size_t start, std::size_t end, std::size_t style, std::uint8_t level, UScriptCode script,
                    const QueryFont& font);
    void emit_box(std::size_t box_index);

    ShapeState shape(std::size_t a, std::size_t b, const ShapeState& entry, bool whole);

    LayoutContext::Scratch& scratch_;
    FontContext& fc_;
    LayoutData& d_;
    const std::string& text_;
    std::vector<TextStyle>& styles_;
    std::vector<std::size_t>& style_of_;
    std::size_t style_base_ = 0;
    std::vector<std::optional<StyleFonts>> fonts_;
    std::unordered_map<std::uint64_t, std::optional<QueryFont>> chosen_;
    // The style index belongs to the key because the coordinates depend on that style's font
    // variations, not just on the face.
    std::map<std::tuple<std::uint64_t, std::uint32_t, std::size_t>, std::vector<float>> coords_;  ///< per font and style
    std::vector<std::uint32_t> starts_, group_of_, first_, fill_;    ///< reused by shape_item
    // Has no variation settings in it, so shape_item() must neither read nor fill the cache for a
    // face whose coordinates are not all zero.
    struct MetricsKey {
        std::uint64_t blob;
        std::uint32_t index;
        float size;
        bool operator==(const MetricsKey&) const = default;
    };
    struct MetricsHash {
        std::size_t operator()(const MetricsKey& k) const {
            return std::hash<std::uint64_t>()(k.blob * 31 + k.index) ^ std::hash<float>()(k.size);
        }
    };
    std::unordered_map<MetricsKey, FontMetrics, MetricsHash> metrics_;  ///< faces without variations
    hb_buffer_t* buffer_ = nullptr;
};

// A box becomes a cluster that covers no text. The cluster before it also gets a break, so that a
// line can end on either side of the box. find_breaks() takes these flags away again where the
// text does not wrap.
void Shaper::emit_box(std::size_t box_index) {
    Cluster c;
    const InlineBox& box = d_.boxes[box_index];
    c.text_start = c.text_end = std::uint32_t(box.index);
    c.box = std::int32_t(box_index);
    c.flags = CLUSTER_BREAK_AFTER;
    if (!d_.clusters.empty() && d_.clusters.back().text_end == box.index) d_.clusters.back().flags |= CLUSTER_BREAK_AFTER;
    d_.clusters.push_back(c);
}

// Returns USCRIPT_COMMON when nothing from `from` on has a script of its own, which includes empty
// text.
UScriptCode Shaper::first_real_script(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        char32_t c = decode_utf8(text, i);
        UErrorCode st = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(UChar32(c), &st);
        if (sc != USCRIPT_COMMON && sc != USCRIPT_INHERITED) return sc;
    }
    return USCRIPT_COMMON;
}

void Shaper::run() {
    // Common and Inherited characters before the first one with a script of its own take that script.
    ShapeState entry;
    entry.script = first_real_script(text_, 0);
    shape(0, text_.size(), entry, true);
    empty_line_metrics();
}

ShapeState Shaper::run_range(std::size_t a, std::size_t b, const ShapeState& entry) { return shape(a, b, entry, false); }

// Finds bidi levels and scripts per byte, cuts the text into items of one font, style, level and
// script, shapes each item, and then marks the line breaks. The per-byte tables count from a,
// while positions stored in the layout count from the start of the text. The returned state is the
// entry for the bytes that follow.
ShapeState Shaper::shape(std::size_t a, std::size_t b, const ShapeState& entry, bool whole) {
    const std::string& text = text_;
    Utf16Text& u = scratch_.utf16;
    // find_breaks() reads this same UTF-16 copy at the end of the pass, so nothing in between may
    // assign it again.
    u.assign(std::string_view(text).substr(a, b - a));
    const std::size_t n = b - a;

    // Bidi levels per byte, and the paragraphs with their base levels. Each line feed ends a
    // paragraph that is resolved on its own: ICU, given several at once, lets the last strong
    // direction of one paragraph reach the neutral characters at the start of the next.
    std::vector<std::uint8_t> level_of(n, 0);
    const UChar* units = u.text.getBuffer();
    const int32_t length = u.text.length();
    // Each slice includes its line feed: "ab\ncd" is analysed as units [0, 3) and [3, 5). If the
    // analysis of a slice fails, its bytes keep level 0.
    for (int32_t from = 0; from < length;) {
        int32_t to = from;
        while (to < length && units[to] != u'\n') ++to;
        if (to < length) ++to;
        UErrorCode status = U_ZERO_ERROR;
        // UBIDI_DEFAULT_LTR takes the base direction from the first strong character, and
        // left-to-right if there is none.
        ubidi_setPara(scratch_.bidi, units + from, to - from, UBIDI_DEFAULT_LTR, nullptr, &status);
        if (U_SUCCESS(status)) {
            const UBiDiLevel* levels = ubidi_getLevels(scratch_.bidi, &status);
            if (U_SUCCESS(status)) {
                for (int32_t i = from; i < to; ++i) {
                    // levels counts from the slice, byte_of from the whole range. The first half
                    // of a surrogate pair spans no bytes, so the second half writes the level for
                    // all of the character's bytes.
                    for (std::uint32_t k = u.byte_of[i]; k < u.byte_of[i + 1]; ++k) level_of[k] = levels[i - from];
                }
            }
            // A slice can still hold several paragraphs, because ICU also ends one at other
            // separators, such as U+2029.
            int32_t count = ubidi_countParagraphs(scratch_.bidi);
            for (int32_t p = 0; p < count; ++p) {
                int32_t ps = 0, pe = 0;
                UBiDiLevel pl = 0;
                UErrorCode st = U_ZERO_ERROR;
                ubidi_getParagraphByIndex(scratch_.bidi, p, &ps, &pe, &pl, &st);
                d_.paragraphs.push_back({a + u.byte_of[from + ps], pl});
            }
        }
        from = to;
    }
    // Empty text never enters the loop above, yet a whole layout needs a paragraph that gives its
    // base level.
    if (whole && d_.paragraphs.empty()) d_.paragraphs.push_back({0, 0});

    // Scripts per byte, with Common and Inherited taking the script before them (at the
    // start, the entry's).
    std::vector<UScriptCode> script_of(n, USCRIPT_COMMON);
    std::vector<bool> script_real(n, false);  // the byte's own script is not Common or Inherited
    // The last script is carried in from the previous range and handed on in the exit state, so
    // text shaped paragraph by paragraph resolves its neutral characters as a single pass would.
    UScriptCode last = UScriptCode(entry.script);
    bool script_seen = entry.script_seen;
    {
        std::size_t i = a;
        while (i < b) {
            std::size_t s = i;
            char32_t c = decode_utf8(text, i);
            UErrorCode st = U_ZERO_ERROR;
            UScriptCode sc = uscript_getScript(UChar32(c), &st);
            bool real = sc != USCRIPT_COMMON && sc != USCRIPT_INHERITED;
            if (!real) sc = last;
            else last = sc;
            script_seen = script_seen || real;
            for (std::size_t k = s; k < i; ++k) {
                script_of[k - a] = sc;
                script_real[k - a] = real;
            }
        }
    }

    // Fonts per grapheme; items where font, style, level or script change, or a box stands.
    std::vector<std::uint32_t> graphemes = grapheme_boundaries(*scratch_.grapheme_breaker, u);
    // Clusters before this one belong to earlier paragraphs and have their breaks already, so
    // find_breaks() starts here.
    const std::uint32_t first_cluster = std::uint32_t(d_.clusters.size());
    // Reserving the exact size for every paragraph could reallocate on each call and defeat the
    // vectors' own growth, so only the single whole-text pass does it.
    if (whole) {
        d_.clusters.reserve(graphemes.size() + d_.boxes.size());
        d_.glyphs.reserve(graphemes.size());
    }
    std::size_t next_box = 0;
    // Walks d_.boxes with one cursor, which works only because build_into() sorts them by index.
    auto emit_boxes_at = [&](std::size_t pos) {
        while (next_box < d_.boxes.size() && d_.boxes[next_box].index <= pos) emit_box(next_box++);
    };
    std::size_t item_start = a;
    // Starting with the entry's font and level lets a leading control or space keep the font it
    // would have had in one pass over the text. No empty item gets shaped, because item_start is
    // still a at the first grapheme.
    std::optional<QueryFont> item_font = entry.font;
    std::size_t item_style = 0;
    std::uint8_t item_level = entry.level;
    UScriptCode item_script = USCRIPT_COMMON;
    bool item_has_real = false;
    for (std::size_t g = 0; g + 1 < graphemes.size(); ++g) {
        std::size_t gs = a + graphemes[g], ge = a + graphemes[g + 1];
        std::size_t r = gs - a;
        std::size_t i = gs;
        char32_t c = decode_utf8(text, i);
        // An emoji by default, or any grapheme that contains U+FE0F, counts as emoji: U+2764 alone
        // is looked up as text, and U+2764 U+FE0F as emoji.
        bool emoji = prefers_emoji(c);
        for (std::size_t k = i; k < ge;) {
            if (decode_utf8(text, k) == 0xFE0F) emoji = true;
        }
        // The first byte decides for the whole grapheme, so a style span that begins inside one
        // does not tear it apart.
        std::size_t style = style_of_[gs - style_base_];
        std::optional<QueryFont> font;
        bool control = c < 0x20 || is_format_or_mark(c);
        // Controls, marks, and spaces or punctuation the current font has stay in the current
        // run, so a fallback run is not cut at every space.
        bool keep = item_font && style == item_style && !emoji && level_of[r] == item_level &&
                    (control || (!script_real[r] && c != '\n' && fc_.collection.maps_char(item_font->data, c)));
        if (keep) font = item_font;
        else font = font_for(style, c, emoji);
        bool box_here = next_box < d_.boxes.size() && d_.boxes[next_box].index <= gs;
        // Scripts cut an item only when both sides have one of their own: in "a (б" the space and
        // the bracket stay with "a", and the cut falls before "б". A line feed is cut off on both
        // sides, so "ab\ncd" gives the items "ab", "\n" and "cd".
        bool split = !item_font || !font || !(font->data == item_font->data) || style != item_style ||
                     level_of[r] != item_level || (script_real[r] && item_has_real && script_of[r] != item_script) || box_here || c == '\n' ||
                     (gs > 0 && text[gs - 1] == '\n');
        if (split) {
            // The finished item goes out before the boxes at this position, because clusters have
            // to be appended in text order.
            if (item_font && gs > item_start) {
                shape_item(item_start, gs, item_style, item_level, item_script, *item_font);
            }
            emit_boxes_at(gs);
            item_start = gs;
            item_font = font;
            item_style = style;
            item_level = level_of[r];
            item_script = script_of[r];
            item_has_real = script_real[r];
        } else if (script_real[r] && !item_has_real) {
            // The item began with neutral characters that borrowed an earlier script, and now
            // takes its own. After a Latin paragraph, "1б" starts as Latin at "1" and is shaped
            // entirely as Cyrillic.
            item_script = script_of[r];
            item_has_real = true;
        }
    }
    if (item_font && b > item_start) {
        shape_item(item_start, b, item_style, item_level, item_script, *item_font);
    }
    // The loop only reaches grapheme starts, so boxes at the very end of the text, or in empty
    // text, are still waiting here.
    if (whole) emit_boxes_at(std::numeric_limits<std::size_t>::max());
    // Runs after all clusters are in place, since a break can depend on the next cluster.
    find_breaks(scratch_, d_, first_cluster, text, a, styles_, style_of_, style_base_);

    ShapeState exit;
    exit.font = item_font;
    exit.level = item_level;
    exit.script = last;
    exit.script_seen = script_seen;
    return exit;
}

void Shaper::empty_line_metrics() {
    // Metrics of an empty line: the root style's first font.
    StyleFonts& root = fonts_for(0);
    if (!root.candidates.empty()) {
        const TextStyle& s = styles_[0];
        FontMetrics m = fc_.collection.metrics(root.candidates.front().data, s.font_size, {});
        float content = m.ascent + m.descent;
        float lh = s.line_height.kind == LineHeight::Kind::Absolute         ? s.line_height.value
                   : s.line_height.kind == LineHeight::Kind::FontSizeRelative ? s.line_height.value * s.font_size
                                                                              : (content + m.leading) * s.line_height.value;
        // The difference between line height and content is split evenly above and below. With
        // ascent 12, descent 4 and line height 20, half is 2, which gives 14 above and 6 below.
        float half = (lh - content) * 0.5f;
        d_.empty_above = m.ascent + half;
        d_.empty_below = m.descent + half;
    }
}

// Appends one run, its coordinates, its glyphs, and clusters that cover [start, end) without gaps.
// The range must not be empty and must share one font, style, level and script, as shape() ensures
// by splitting.
void Shaper::shape_item(std::size_t start, std::size_t end, std::size_t style_index, std::uint8_t level,
                        UScriptCode script, const QueryFont& font) {
    const TextStyle& style = styles_[style_index];
    FontCollection& fc = fc_.collection;
    LoadedFace& face = fc.impl().loaded(font.data);

    ShapedRun run;
    run.font = font.data;
    run.font_size = style.font_size;
    run.synthetic_skew = font.synthetic_skew;
    run.synthetic_bold = font.synthetic_bold;
    run.level = level;
    run.brush = style.brush;
    auto coords_key = std::make_tuple(font.data.blob.id(), font.data.index, style_index);
    auto coords_it = coords_.find(coords_key);
    if (coords_it == coords_.end()) {
        coords_it = coords_.emplace(coords_key, fc.normalized_coords(font.data, style.font_variations)).first;
    }
    const std::vector<float>& coords = coords_it->second;
    run.coords_start = d_.coords.size();
    d_.coords.insert(d_.coords.end(), coords.begin(), coords.end());
    run.coords_end = d_.coords.size();
    // All-zero normalized coordinates mean the font's default instance, which can share cached
    // metrics and needs no font object of its own.
    bool varied = std::any_of(coords.begin(), coords.end(), [](float c) { return c != 0; });
    FontMetrics m;
    MetricsKey mkey{font.data.blob.id(), font.data.index, style.font_size};
    if (auto it = metrics_.find(mkey); !varied && it != metrics_.end()) {
        m = it->second;
    } else {
        m = fc.metrics(font.data, style.font_size, coords);
        if (!varied) metrics_.emplace(mkey, m);
    }
    run.metrics = {m.ascent, m.descent, m.leading, m.underline_offset, m.underline_size, m.strikethrough_offset,
                   m.strikethrough_size};
    float content = m.ascent + m.descent;
    float lh = style.line_height.kind == LineHeight::Kind::Absolute         ? style.line_height.value
               : style.line_height.kind == LineHeight::Kind::FontSizeRelative ? style.line_height.value * style.font_size
                                                                              : (content + m.leading) * style.line_height.value;
    // Negative when the line height is smaller than the content: height 10 with ascent 12 and
    // descent 4 gives -3, so 9 above and 1 below, and lines may overlap.
    float half = (lh - content) * 0.5f;
    run.above = m.ascent + half;
    run.below = m.descent + half;
    run.cluster_start = std::uint32_t(d_.clusters.size());
    // The index this run will get when it is appended at the end. The clusters store it earlier,
    // so no other run may be added in between.
    std::uint32_t run_index = std::uint32_t(d_.runs.size());

    // Takes a reference of its own, so that the single hb_font_destroy() after shaping fits both
    // cases. Variations go onto a sub-font because face.font is shared with other items, which
    // must not inherit them.
    hb_font_t* hf = hb_font_reference(face.font);
    if (std::any_of(coords.begin(), coords.end(), [](float c) { return c != 0; })) {
        hb_font_destroy(hf);
        hf = hb_font_create_sub_font(face.font);
        std::vector<int> ints;
        // HarfBuzz takes normalized coordinates as 2.14 fixed point, so 1.0 becomes 16384 and 0.5
        // becomes 8192.
        for (float c : coords) ints.push_back(int(std::lround(c * 16384.0f)));
        hb_font_set_var_coords_normalized(hf, ints.data(), unsigned(ints.size()));
    }
    hb_buffer_clear_contents(buffer_);
    const std::string& text = text_;
    // Passing the whole text with an offset and a length shows HarfBuzz the characters around the
    // item, which matters for joining scripts. It also makes the cluster values byte offsets into
    // the text rather than into the item.
    hb_buffer_add_utf8(buffer_, text.data(), int(text.size()), unsigned(start), int(end - start));
    // Odd bidi levels run right to left.
    hb_buffer_set_direction(buffer_, (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer_, hb_script_of(script));
    hb_buffer_set_language(buffer_, hb_language_get_default());
    // Spaced letters are not joined, as browsers do it: a letter spacing other than 0 turns
    // the optional ligatures and contextual alternates off (the required ones stay), so that
    // every letter gets its spacing.
    static const hb_feature_t unjoined[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('h', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    const bool spaced = style.letter_spacing != 0.0f;
    hb_shape(hf, buffer_, spaced ? unjoined : nullptr, spaced ? unsigned(std::size(unjoined)) : 0u);
    hb_font_destroy(hf);

    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
    // Turns font units into layout units: at size 16 with 1000 units per em, an advance of 500
    // becomes 8.
    float k = style.font_size / face.upem;

    // Distinct cluster values in logical order.
    std::vector<std::uint32_t>& starts = starts_;
    // Right-to-left glyphs arrive with falling cluster values, and one value can repeat, so they
    // are sorted and made unique: 4, 2, 2, 0 becomes 0, 2, 4.
    starts.clear();
    for (unsigned g = 0; g < n; ++g) starts.push_back(info[g].cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // The first cluster has to begin at the item's start even if no glyph reports that offset.
    // Otherwise those bytes would belong to no cluster.
    if (starts.empty() || starts.front() != start) starts.insert(starts.begin(), std::uint32_t(start));

    // Glyphs grouped by cluster, each group in buffer (visual) order.
    std::vector<std::uint32_t>& group_of = group_of_;
    group_of.assign(n, 0);
    std::vector<std::uint32_t>& first = first_;
    first.assign(starts.size() + 1, 0);
    // A counting sort by cluster. For glyph clusters 4, 2, 2, 0 the groups are 2, 1, 1, 0, and the
    // counts summed below turn first into 0, 1, 3, 4. Group ci then owns the glyphs from first[ci]
    // up to first[ci + 1].
    for (unsigned g = 0; g < n; ++g) {
        group_of[g] = std::uint32_t(std::lower_bound(starts.begin(), starts.end(), info[g].cluster) - starts.begin());
        ++first[group_of[g] + 1];
    }
    for (std::size_t ci = 0; ci < starts.size(); ++ci) first[ci + 1] += first[ci];
    std::size_t base = d_.glyphs.size();
    d_.glyphs.resize(base + n);
    {
        std::vector<std::uint32_t>& fill = fill_;
        // fill is the next free slot of each group. Glyphs are placed in buffer order, so those of
        // one cluster keep their order.
        fill.assign(first.begin(), first.end() - 1);
        for (unsigned g = 0; g < n; ++g) {
            d_.glyphs[base + fill[group_of[g]]++] =
                ShapedGlyph{info[g].codepoint, pos[g].x_offset * k, pos[g].y_offset * k, pos[g].x_advance * k};
        }
    }

    for (std::size_t ci = 0; ci < starts.size(); ++ci) {
        Cluster c;
        c.text_start = starts[ci];
        // A cluster reaches to the next one's start, so a ligature of two letters is a single
        // cluster over both.
        c.text_end = ci + 1 < starts.size() ? starts[ci + 1] : std::uint32_t(end);
        c.run = run_index;
        c.glyph_start = std::uint32_t(base + first[ci]);
        c.glyph_count = first[ci + 1] - first[ci];
        std::string_view ct(text.data() + c.text_start, c.text_end - c.text_start);
        bool newline = ct == "\n" || ct == "\r\n" || ct == "\r";
        bool space = !ct.empty() && std::all_of(ct.begin(), ct.end(), [](char ch) { return ch == ' ' || ch == '\t'; });
        if (newline) {
            c.glyph_count = 0;  // a line feed draws nothing
        } else if (ct == "\t") {
            // A preserved tab draws nothing and is as wide as eight spaces (tab-size 8).
            c.glyph_count = 0;
            hb_codepoint_t space = 0;
            if (hb_font_get_nominal_glyph(face.font, ' ', &space)) {
                // With a space of 250 units, size 16 and 1000 units per em, a tab is 8 * 250 *
                // 0.016 = 32 wide.
                c.advance = 8.0f * float(hb_font_get_glyph_h_advance(face.font, space)) * k;
            }
        } else {
            for (std::uint32_t g = 0; g < c.glyph_count; ++g) c.advance += d_.glyphs[c.glyph_start + g].advance;
        }
        if (newline) c.flags |= CLUSTER_NEWLINE;
        if (space) c.flags |= CLUSTER_WHITESPACE | CLUSTER_JUSTIFY;
        // A no-break space stretches like a space and takes word spacing, but is not flagged as
        // white space.
        if (ct == "\u00A0") c.flags |= CLUSTER_JUSTIFY;
        // Added once per cluster and not per glyph, so a letter with separately drawn marks is
        // spaced once.
        if (!newline) c.advance += style.letter_spacing;
        if (c.flags & CLUSTER_JUSTIFY) c.advance += style.word_spacing;
        // Any value but Normal allows an emergency break before the cluster, and Anywhere sets a
        // further flag. find_breaks() clears both in text that does not wrap.
        if (style.overflow_wrap != OverflowWrap::Normal) c.flags |= CLUSTER_WRAP_BEFORE;
        if (style.overflow_wrap == OverflowWrap::Anywhere) c.flags |= CLUSTER_MIN_ANYWHERE;
        d_.clusters.push_back(c);
    }
    run.cluster_end = std::uint32_t(d_.clusters.size());
    d_.runs.push_back(std::move(run));
}

bool is_word_char(char32_t c) {
    return u_isalnum(UChar32(c)) || u_hasBinaryProperty(UChar32(c), UCHAR_IDEOGRAPHIC) ||
           u_getIntPropertyValue(UChar32(c), UCHAR_LINE_BREAK) == U_LB_IDEOGRAPHIC;
}

/// Soft break opportunities from UAX #14, adjusted for word-break and text-wrap-mode, for the
/// clusters from `first` on, which hold the text the scratch's UTF-16 copy holds (starting at byte
/// `base` of `text`).
void find_breaks(LayoutContext::Scratch& scratch, LayoutData& d, std::size_t first, const std::string& text,
                 std::size_t base, const std::vector<TextStyle>& styles, const std::vector<std::size_t>& style_of_byte,
                 std::size_t style_base) {
    // One entry per byte position of the range, both ends included, counted from base. The
    // iterator's UTF-16 positions are translated through byte_of.
    std::vector<bool> opportunity(scratch.utf16.byte_of.back() + 1, false);
    icu::BreakIterator& lb = *scratch.line_breaker;
    lb.setText(scratch.utf16.text);
    for (int32_t b = lb.first(); b != icu::BreakIterator::DONE; b = lb.next()) opportunity[scratch.utf16.byte_of[b]] = true;
    auto style_of = [&](std::size_t byte) { return style_of_byte[byte - style_base]; };

    auto first_char = [&](const Cluster& c) {
        std::size_t i = c.text_start;
        return c.text_end > c.text_start ? decode_utf8(text, i) : U'\uFFFC';
    };
    auto last_char = [&](const Cluster& c) {
        if (c.text_end == c.text_start) return U'\uFFFC';
        // Steps back over continuation bytes to the lead byte, so the decoder starts on a whole
        // character.
        std::size_t i = c.text_end - 1;
        while (i > c.text_start && (std::uint8_t(text[i]) & 0xC0) == 0x80) --i;
        return decode_utf8(text, i);
    };
    for (std::size_t i = first; i < d.clusters.size(); ++i) {
        Cluster& c = d.clusters[i];
        // A box at the end of the text has text_start == text.size(), so style_of_byte needs one
        // entry more than there are bytes.
        const TextStyle& s = styles[style_of(c.text_start)];
        if (c.box >= 0) {
            // Boxes are break opportunities on both sides, except in text that does not wrap.
            bool nowrap = s.text_wrap_mode == TextWrapMode::NoWrap ||
                          (i > 0 && d.clusters[i - 1].box < 0 &&
                           styles[style_of(d.clusters[i - 1].text_start)].text_wrap_mode == TextWrapMode::NoWrap);
            if (nowrap) c.flags &= std::uint8_t(~CLUSTER_BREAK_AFTER);
            continue;
        }
        bool has_next = i + 1 < d.clusters.size();
        // The end of the whole text is no opportunity, but the end of a paragraph inside it is, so
        // shaping in pieces sets the same flags as one pass.
        bool op = c.text_end < text.size() && opportunity[c.text_end - base];
        if (has_next && d.clusters[i + 1].box < 0 && !(c.flags & CLUSTER_WHITESPACE)) {
            char32_t a = last_char(c), b = first_char(d.clusters[i + 1]);
            bool letters = is_word_char(a) && is_word_char(b);
            // BreakAll adds a break between any two letters, as inside "abc". KeepAll removes the
            // ones the line breaker allows between ideographs. Pairs with punctuation or white
            // space keep what the line breaker said.
            if (s.word_break == WordBreak::BreakAll && letters) op = true;
            if (s.word_break == WordBreak::KeepAll && letters) op = false;
        }
        if (s.text_wrap_mode == TextWrapMode::NoWrap) op = false;
        if (op) c.flags |= CLUSTER_BREAK_AFTER;
        if (s.text_wrap_mode == TextWrapMode::NoWrap) {
            // Also clears what emit_box() and shape_item() set earlier, since op can only add a
            // flag.
            c.flags &= std::uint8_t(~(CLUSTER_BREAK_AFTER | CLUSTER_WRAP_BEFORE | CLUSTER_MIN_ANYWHERE));
        }
    }
}

}  // namespace

// Replaces everything the layout held. Text, boxes and scaled styles have to be in place before
// shaping, and shaping has to finish before lines are broken and aligned. The builder keeps its
// text and spans.
std::string TreeBuilder::build_into(Layout& layout) {
    pending_space_ = false;
    LayoutData& d = layout.data();
    d = LayoutData{};
    d.text = text_;
    d.scale = scale_;
    d.boxes = boxes_;
    // Stable, so boxes at the same text position keep the order in which they were pushed.
    std::stable_sort(d.boxes.begin(), d.boxes.end(), [](const InlineBox& a, const InlineBox& b) { return a.index < b.index; });

    std::vector<TextStyle> styles;
    for (const TextStyle& s : styles_) styles.push_back(scaled(s, scale_));
    // Bytes default to the root style. The extra entry serves boxes that stand after the last
    // byte.
    std::vector<std::size_t> style_of(text_.size() + 1, stack_.front());
    for (const Span& sp : spans_) {
        for (std::size_t b = sp.start; b < sp.end; ++b) style_of[b] = sp.style;
    }
    Shaper shaper(layout_context_.scratch(), font_context_, d, d.text, styles, style_of);
    shaper.run();
    layout.break_all_lines(std::nullopt);
    layout.align(std::nullopt, Alignment::Start);
    return text_;
}

Layout build_layout(LayoutContext& layout_context, FontContext& font_context, std::string_view text,
                    const TextStyle& style, float scale) {
    TreeBuilder builder(layout_context, font_context, scale, style);
    // Preserving white space keeps the text byte for byte, so offsets into the layout match the
    // caller's string.
    builder.set_white_space_preserve(true);
    builder.push_text(text);
    Layout layout;
    builder.build_into(layout);
    return layout;
}

}  // namespace text

namespace text {

// Shaping the same bytes with equal states gives the same output, since these fields are all that
// passes from one paragraph to the next. Whether a font is present is compared first, so both
// exist when they are dereferenced below.
bool operator==(const ShapeState& a, const ShapeState& b) {
    if (a.level != b.level || a.script != b.script || a.script_seen != b.script_seen ||
        a.font.has_value() != b.font.has_value()) {
        return false;
    }
    if (!a.font) return true;
    return a.font->font_id == b.font->font_id && a.font->data == b.font->data &&
           a.font->synthetic_skew == b.font->synthetic_skew && a.font->synthetic_bold == b.font->synthetic_bold;
}

std::int32_t first_script_of(std::string_view text, std::size_t from) { return Shaper::first_real_script(text, from); }

// Shapes [a, b) in a single style and adds one piece per line-feed-terminated paragraph. A piece
// stores how much its paragraph appended, not where, and the state after it, which is the entry of
// the next. "ab\ncd" gives pieces of 3 and 2 bytes. a must be 0 or follow a line feed.
void shape_plain_paragraphs(LayoutContext& layout_context, FontContext& font_context, const std::string& text,
                            std::size_t a, std::size_t b, const TextStyle& style, float scale, ShapeState entry,
                            LayoutData& out, std::vector<ParagraphPiece>& pieces) {
    std::vector<TextStyle> styles{scaled(style, scale)};
    std::vector<std::size_t> style_of(b - a + 1, 0);
    Shaper shaper(layout_context.scratch(), font_context, out, text, styles, style_of, a);
    std::size_t start = a;
    while (true) {
        std::size_t nl = text.find('\n', start);
        // A line feed at or beyond b belongs to a later paragraph, so the piece ends at b.
        std::size_t end = nl == std::string::npos || nl >= b ? b : nl + 1;
        ParagraphPiece piece;
        piece.bytes = end - start;
        const std::size_t clusters = out.clusters.size(), glyphs = out.glyphs.size(), runs = out.runs.size();
        const std::size_t coords = out.coords.size(), bidi = out.paragraphs.size();
        // An empty piece appends nothing and passes its entry state on unchanged.
        if (end > start) entry = shaper.run_range(start, end, entry);
        piece.clusters = out.clusters.size() - clusters;
        piece.glyphs = out.glyphs.size() - glyphs;
        piece.runs = out.runs.size() - runs;
        piece.coords = out.coords.size() - coords;
        piece.bidi_paragraphs = out.paragraphs.size() - bidi;
        piece.exit = entry;
        pieces.push_back(piece);
        start = end;
        if (start < b) continue;
        // A text ending with a line feed ends with an empty paragraph.
        if (b == text.size() && piece.bytes > 0 && text[b - 1] == '\n') continue;
        // For "ab\n" the extra round finds start == b and adds a piece of 0 bytes. The test above
        // then fails on piece.bytes, which ends the loop. Empty text also gets its single empty
        // piece this way.
        break;
    }
}

void plain_empty_line_metrics(LayoutContext& layout_context, FontContext& font_context, const TextStyle& style,
                              float scale, LayoutData& out) {
    // Sets only empty_above and empty_below in out, from the scaled style's first font. No text is
    // shaped, so one entry in style_of is enough.
    std::vector<TextStyle> styles{scaled(style, scale)};
    std::vector<std::size_t> style_of(1, 0);
    Shaper shaper(layout_context.scratch(), font_context, out, out.text, styles, style_of);
    shaper.empty_line_metrics();
}

}  // namespace text
