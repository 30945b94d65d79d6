/*
 * Turns style sheet and style attribute text into rules and declarations, and tests elements
 * against the selectors. Comments are first stripped into a new string; the parsers then walk
 * views into that string and copy out what they keep. A sheet is cut into blocks, each block's
 * body goes through the declaration parser, and each supported selector of a comma list becomes a
 * rule of its own. Matching starts at the rightmost compound and climbs the parent links of the
 * XML tree. Malformed input gives no error: the piece is skipped or reading stops there.
 */
#include "css.h"

#include "values.h"

#include <algorithm>
#include <cctype>

namespace svg_tree {

namespace {

// An unclosed comment drops the rest of the text; what came before it is kept.
std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            auto end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast is needed because tolower is undefined for negative values, which a plain char
    // above 0x7f can be.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ident_char(char c) {
    // Bytes from 0x80 up belong to UTF-8 multi-byte characters, so accepting them keeps a
    // non-ASCII name in one piece.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// One selector (no commas); false when it uses something not supported.
bool parse_selector(std::string_view s, Selector& out) {
    // Simple selectors gather in current until a combinator or the end of the text closes the
    // compound. On false, out may be partly filled, so the caller has to discard it.
    s = trim(s);
    if (s.empty()) return false;
    Compound current;
    // The combinator read last. It is stored with the compound on its right, so it waits here
    // until that compound is complete.
    char pending = 0;
    std::size_t i = 0;
    // Fails on an empty compound, which rejects a selector with nothing in it. The first compound
    // gets 0 because nothing stands to its left.
    auto flush = [&]() {
        if (current.parts.empty()) return false;
        current.combinator = out.compounds.empty() ? 0 : pending;
        out.compounds.push_back(std::move(current));
        current = {};
        pending = 0;
        return true;
    };
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>') {
            bool child = false;
            // A whole run of blanks and '>' is one combinator: "g>rect" and "g > rect" both give
            // '>', blanks alone give ' '.
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '>')) {
                if (s[i] == '>') child = true;
                ++i;
            }
            // The compound must be closed before pending is set below, because flush stores the
            // old pending with it and then clears it.
            if (!current.parts.empty() && !flush()) return false;
            // Still no compound here means the selector began with a combinator.
            if (out.compounds.empty()) return false;
            pending = child ? '>' : ' ';
            continue;
        }
        SimpleSelector simple;
        if (c == '*') {
            simple.kind = SimpleSelector::Kind::Universal;
            ++i;
        } else if (c == '#' || c == '.') {
            std::size_t j = i + 1;
            while (j < s.size() && ident_char(s[j])) ++j;
            if (j == i + 1) return false;
            simple.kind = c == '#' ? SimpleSelector::Kind::Id : SimpleSelector::Kind::Class;
            simple.name = std::string(s.substr(i + 1, j - i - 1));
            (c == '#' ? out.specificity[0] : out.specificity[1])++;
            i = j;
        } else if (c == '[') {
            auto end = s.find(']', i);
            if (end == std::string_view::npos) return false;
            std::string_view body = trim(s.substr(i + 1, end - i - 1));
            auto eq = body.find('=');
            if (eq == std::string_view::npos) {
                simple.kind = SimpleSelector::Kind::AttrExists;
                simple.name = std::string(body);
            } else {
                // Operators such as ~= and ^= show by the character before '='. Without this test
                // they would be read as plain equality on a name ending in that character.
                if (eq > 0 && std::string_view("~|^$*").find(body[eq - 1]) != std::string_view::npos) return false;
                simple.kind = SimpleSelector::Kind::AttrEquals;
                simple.name = std::string(trim(body.substr(0, eq)));
                std::string_view v = trim(body.substr(eq + 1));
                // The length test keeps a lone quote character from counting as both the opening
                // and the closing one.
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                simple.value = std::string(v);
            }
            out.specificity[1]++;
            i = end + 1;
        } else if (c == ':') {
            if (s.substr(i).starts_with(":first-child")) {
                simple.kind = SimpleSelector::Kind::FirstChild;
                out.specificity[1]++;
                i += 12;
            } else {
                return false;
            }
        } else if (ident_char(c)) {
            std::size_t j = i;
            while (j < s.size() && ident_char(s[j])) ++j;
            simple.kind = SimpleSelector::Kind::Type;
            simple.name = std::string(s.substr(i, j - i));
            // Specificity counts ids, then classes, attributes and :first-child, then types: "g.a
            // > rect#b" gives {1, 1, 2}. The universal selector adds nothing.
            out.specificity[2]++;
            i = j;
        } else {
            return false;
        }
        current.parts.push_back(std::move(simple));
    }
    return flush();
}

// True only if every part holds for the element. Names and values are compared exactly, including
// case.
bool matches_compound(const Compound& compound, const XmlDocument& doc, std::size_t index) {
    const XmlElement& e = doc.elements[index];
    for (const SimpleSelector& s : compound.parts) {
        switch (s.kind) {
            case SimpleSelector::Kind::Universal: break;
            case SimpleSelector::Kind::Type:
                if (e.name != s.name) return false;
                break;
            case SimpleSelector::Kind::Id: {
                const std::string* id = e.attribute("id");
                if (!id || *id != s.name) return false;
                break;
            }
            case SimpleSelector::Kind::Class: {
                const std::string* cls = e.attribute("class");
                if (!cls) return false;
                bool found = false;
                std::string_view list = *cls;
                while (!list.empty() && !found) {
                    // Each round trims the blanks left before the next word, so a class value of
                    // "a  b" is tested as "a" and then "b".
                    list = trim(list);
                    auto end = list.find_first_of(" \t\n\r");
                    std::string_view word = list.substr(0, end);
                    found = word == s.name;
                    list = end == std::string_view::npos ? std::string_view{} : list.substr(end);
                }
                if (!found) return false;
                break;
            }
            case SimpleSelector::Kind::AttrExists:
                if (!e.attribute(s.name)) return false;
                break;
            case SimpleSelector::Kind::AttrEquals: {
                const std::string* v = e.attribute(s.name);
                if (!v || *v != s.value) return false;
                break;
            }
            case SimpleSelector::Kind::FirstChild: {
                // The root has no parent and so is not a first child.
                if (e.parent == SIZE_MAX) return false;
                for (const auto& child : doc.elements[e.parent].children) {
                    // Text children are passed over, so only the first child that is an element
                    // decides.
                    if (const auto* c = std::get_if<std::size_t>(&child)) {
                        if (*c != index) return false;
                        break;
                    }
                }
                break;
            }
        }
    }
    return true;
}

// Tests compound k on this element, then looks for the compounds to its left further up. For "svg
// g > rect" the rect is tested first, then its direct parent as g, then the nearest svg above
// that.
bool matches_from(const Selector& sel, std::size_t k, const XmlDocument& doc, std::size_t index) {
    if (!matches_compound(sel.compounds[k], doc, index)) return false;
    if (k == 0) return true;
    char combinator = sel.compounds[k].combinator;
    std::size_t parent = doc.elements[index].parent;
    if (combinator == '>') return parent != SIZE_MAX && matches_from(sel, k - 1, doc, parent);
    // Nearest matching ancestor, without retrying further up: linear in the depth,
    // exact for chains of descendant combinators.
    for (; parent != SIZE_MAX; parent = doc.elements[parent].parent)
        if (matches_compound(sel.compounds[k - 1], doc, parent)) return matches_from(sel, k - 1, doc, parent);
    return false;
}

}  // namespace

std::vector<Declaration> parse_declarations(std::string_view text) {
    // Must outlive rest and the views cut from it, which point into this string.
    std::string clean = strip_comments(text);
    std::vector<Declaration> out;
    std::string_view rest = clean;
    while (!rest.empty()) {
        // A ';' inside parentheses or quotes (data URLs) does not end the declaration.
        std::size_t end = 0;
        int depth = 0;
        char quote = 0;
        for (; end < rest.size(); ++end) {
            char c = rest[end];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                // Held at zero so that a stray ')' does not stop later semicolons from ending
                // declarations.
                depth = std::max(0, depth - 1);
            } else if (c == ';' && depth == 0) {
                break;
            }
        }
        std::string_view decl = rest.substr(0, end);
        rest = end < rest.size() ? rest.substr(end + 1) : std::string_view{};
        auto colon = decl.find(':');
        // The declaration has no colon; only this one is skipped, as rest has already moved past
        // it.
        if (colon == std::string_view::npos) continue;
        Declaration d;
        d.name = lower(trim(decl.substr(0, colon)));
        std::string_view value = trim(decl.substr(colon + 1));
        // Searching from the end finds the last '!', and blanks around the word are allowed: "red
        // ! important" gives the value "red" with the flag set. Any other text after '!' stays in
        // the value.
        auto bang = value.rfind('!');
        if (bang != std::string_view::npos && lower(trim(value.substr(bang + 1))) == "important") {
            d.important = true;
            value = trim(value.substr(0, bang));
        }
        d.value = std::string(value);
        if (!d.name.empty()) out.push_back(std::move(d));
    }
    return out;
}

// Appends to rules, so several sheets can be read into one list. Rules already added stay when a
// later part is cut short.
void parse_stylesheet(std::string_view text, std::vector<Rule>& rules) {
    std::string clean = strip_comments(text);
    std::string_view s = clean;
    while (true) {
        s = trim(s);
        if (s.empty()) return;
        if (s.front() == '@') {
            // Skip an at-rule: up to ';' or a balanced block.
            auto semi = s.find(';'), brace = s.find('{');
            // A ';' before any '{' means a statement without a block, such as @import; otherwise
            // the block is skipped whole.
            if (brace == std::string_view::npos || (semi != std::string_view::npos && semi < brace)) {
                if (semi == std::string_view::npos) return;
                s.remove_prefix(semi + 1);
                continue;
            }
            // For "@media print{a{b:c}}" the depth goes 1, 2, 1, 0, so the skip ends at the outer
            // brace and the nested rules are not read.
            int depth = 0;
            std::size_t i = brace;
            for (; i < s.size(); ++i) {
                if (s[i] == '{') ++depth;
                else if (s[i] == '}' && --depth == 0) break;
            }
            if (i >= s.size()) return;
            s.remove_prefix(i + 1);
            continue;
        }
        auto open = s.find('{');
        if (open == std::string_view::npos) return;
        auto close = s.find('}', open);
        if (close == std::string_view::npos) return;
        std::string_view selectors = s.substr(0, open);
        std::vector<Declaration> decls = parse_declarations(s.substr(open + 1, close - open - 1));
        s.remove_prefix(close + 1);
        while (!selectors.empty()) {
            auto comma = selectors.find(',');
            std::string_view one = selectors.substr(0, comma);
            selectors = comma == std::string_view::npos ? std::string_view{} : selectors.substr(comma + 1);
            Selector sel;
            // Only the selector that fails is dropped: "a, b:hover" still gives a rule for "a".
            if (!parse_selector(one, sel)) continue;
            // The order is the rule's index in the shared list, so it keeps rising from one sheet
            // to the next.
            rules.push_back({std::move(sel), decls, rules.size()});
        }
    }
}

bool matches(const Selector& selector, const XmlDocument& doc, std::size_t element) {
    // Without this test, size() - 1 would wrap around for a selector without compounds.
    if (selector.compounds.empty()) return false;
    return matches_from(selector, selector.compounds.size() - 1, doc, element);
}

}  // namespace svg_tree
