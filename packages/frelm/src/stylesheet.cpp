// Stylesheet parsing: top-level and nested rules, @import through the loader,
// @media, @supports, @font-face, @keyframes; everything else is kept by name or dropped.
#include "declarations.h"
#include "selector.h"
#include "syntax.h"
#include "value_parse.h"

#include <frelm/stylesheet.h>

#include <cstdio>
#include <cstdlib>

namespace frelm {

using syntax::ComponentList;
using syntax::ComponentValue;
using syntax::TokenType;

// Lock identity is compared by address. A guard from another lock proves nothing about this data,
// so a mismatch aborts the process before any unprotected read or write takes place.
void check_guard(const SharedRwLock* owner, const SharedRwLock* guard_lock) {
    if (owner != guard_lock) {
        std::fputs("Locked::read_with called with a guard from an unrelated SharedRwLock\n", stderr);
        std::abort();
    }
}

// A rule whose selector list was never set counts as zero instead of dereferencing null.
std::size_t StyleRule::selector_count() const { return selectors ? selectors->selectors.size() : 0; }

// No sheet is passed in, so sheet_ stays null until set_sheet runs. The lock is the one every
// later guard is compared with.
ImportRule::ImportRule(std::string url, MediaList media, State state, std::shared_ptr<SharedRwLock> lock)
    : url_(std::move(url)), media_(std::move(media)), state_(state), lock_(std::move(lock)) {}

ImportRule::State ImportRule::state(const ReadGuard& g) const {
    check_guard(lock_.get(), g.lock());
    return state_;
}
std::shared_ptr<const Stylesheet> ImportRule::sheet(const ReadGuard& g) const {
    check_guard(lock_.get(), g.lock());
    return sheet_;
}
// Sheet and state change together under one write guard, so a reader holding the lock never sees
// Loaded without the sheet that was handed in.
void ImportRule::set_sheet(std::shared_ptr<const Stylesheet> sheet, const WriteGuard& g) {
    check_guard(lock_.get(), g.lock());
    sheet_ = std::move(sheet);
    state_ = State::Loaded;
}

// The guard is checked only at the call, but the result is a reference, so the caller has to keep
// the guard for as long as it uses the list.
const std::vector<CssRule>& Stylesheet::rules(const ReadGuard& g) const {
    check_guard(lock_.get(), g.lock());
    return rules_;
}

// ---- URLs ---------------------------------------------------------------------------------

std::optional<std::string> resolve_url(std::string_view base, std::string_view url) {
    auto scheme_end = [](std::string_view s) -> std::size_t {
        if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return 0;
        for (std::size_t i = 1; i < s.size(); ++i) {
            char c = s[i];
            if (c == ':') return i;
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.';
            if (!ok) return 0;
        }
        return 0;
    };
    // An absolute URL comes back exactly as written; its dot segments are not removed.
    if (scheme_end(url) > 0) return std::string(url);
    std::size_t bs = scheme_end(base);
    if (bs == 0) return std::nullopt;
    std::string_view rest = base.substr(bs + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;  // opaque base (data:, ...): nothing relative resolves
    std::size_t path_start = rest.find('/', 2);
    std::string origin(base.substr(0, bs + 1 + (path_start == std::string_view::npos ? rest.size() : path_start)));
    std::string path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    // The base's own query and fragment must go before merging, or a slash inside them could be
    // taken for the last directory separator.
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    // A URL starting with two slashes brings its own host and takes only the scheme and colon from
    // the base.
    if (url.substr(0, 2) == "//") return std::string(base.substr(0, bs + 1)) + std::string(url);
    if (url.empty()) return std::string(base);
    std::string suffix;
    std::string_view u = url;
    // The query and fragment are set aside so that slashes and dots in them are not treated as
    // path segments; they are put back unchanged at the end.
    if (auto q = u.find_first_of("?#"); q != std::string_view::npos) {
        suffix = std::string(u.substr(q));
        u = u.substr(0, q);
    }
    std::string merged;
    if (!u.empty() && u[0] == '/') {
        merged = std::string(u);
    } else if (u.empty()) {
        merged = path;
    } else {
        // Keeps the base path up to and including its last slash. "/c/d.css" with "../i.png" gives
        // "/c/../i.png", which the loop below reduces to "/i.png".
        merged = path.substr(0, path.rfind('/') + 1) + std::string(u);
    }
    // remove dot segments
    std::vector<std::string> segs;
    // Merged always begins with a slash, so the first segment starts at 1. The loop runs while i
    // equals the size as well, which yields an empty last segment for "/a/" and so keeps its final
    // slash.
    std::size_t i = 1;
    bool trailing = false;
    while (i <= merged.size()) {
        std::size_t j = merged.find('/', i);
        if (j == std::string::npos) j = merged.size();
        std::string seg = merged.substr(i, j - i);
        // Overwritten on every round, so only the last segment decides. "/a/b/.." has to end as
        // "/a/", not "/a".
        trailing = j == merged.size() && (seg == "." || seg == "..");
        if (seg == "..") {
            // A ".." with nothing left to remove is ignored, so a path cannot climb above the
            // origin.
            if (!segs.empty()) segs.pop_back();
        } else if (seg != ".") {
            segs.push_back(seg);
        }
        i = j + 1;
    }
    std::string out = origin;
    for (const auto& s : segs) out += "/" + s;
    if (trailing || segs.empty()) out += "/";
    return out + suffix;
}

// ---- @supports ------------------------------------------------------------------------------

namespace {

// Declared early because the two functions call each other. The default for depth lives here, so
// the definition must not repeat it.
bool supports_condition(const ComponentList& v, bool& ok, int depth = 0);

// Both functions add one to the depth, so each nested pair of parentheses costs two. From a
// condition at depth 0 the pairs are read at 1, 3, 5 and so on: the eighth is at 15 and passes,
// the ninth is at 17 and is rejected.
constexpr int MAX_SUPPORTS_DEPTH = 16;

// Evaluates one operand. The return value is the answer and ok reports the syntax: ok is only ever
// cleared, never set, so the caller starts it as true and must ignore the answer once it is false.
bool supports_in_parens(const ComponentValue& c, bool& ok, int depth = 0) {
    if (depth > MAX_SUPPORTS_DEPTH) {
        ok = false;
        return false;
    }
    if (c.is_function("selector")) {
        // A selector counts as supported exactly when the parser used for style rules accepts it.
        return parse_selector_list(syntax::trim(c.children)).has_value();
    }
    if (!c.is_block(TokenType::OpenParen)) {
        // An unknown function is false but not a syntax error, so ok stays true and "not" in front
        // of it gives true.
        if (c.kind == ComponentValue::Kind::Function) return false;  // general enclosed: false
        ok = false;
        return false;
    }
    ComponentList inner = syntax::trim(c.children);
    if (inner.empty()) return false;
    // An opening parenthesis, "not" or selector() cannot begin a declaration, so these mark a
    // nested condition; all other content is tried as a declaration.
    if (inner[0].is_block(TokenType::OpenParen) || inner[0].is_ident("not") || inner[0].is_function("selector"))
        return supports_condition(inner, ok, depth + 1);
    // a declaration
    auto decls = syntax::parse_declaration_list(inner);
    if (decls.size() != 1) return false;
    // The declaration is added to a throwaway block just to learn whether the property parser
    // accepts it.
    DeclarationBlock::Impl scratch;
    return add_declaration(scratch, decls[0].name, decls[0].value, decls[0].important);
}

// Reads either "not" with one operand, or operands joined by a single kind of joiner, evaluated
// from left to right.
bool supports_condition(const ComponentList& v, bool& ok, int depth) {
    props::Input in{v};
    if (in.ident("not")) {
        const ComponentValue* c = in.next();
        // Nothing may follow the operand of "not": "not (a) and (b)" is malformed and needs its
        // own parentheses around the negated part.
        if (!c || !in.at_end()) { ok = false; return false; }
        return !supports_in_parens(*c, ok, depth + 1);
    }
    bool result = false;
    std::string joiner;
    bool first = true;
    while (!in.at_end()) {
        const ComponentValue* c = in.next();
        // Each operand is evaluated before it is combined, even if the result is already settled,
        // so that a syntax error in a later operand still clears ok.
        bool r = supports_in_parens(*c, ok, depth + 1);
        if (first) result = r;
        else if (joiner == "and") result = result && r;
        else result = result || r;
        first = false;
        if (in.at_end()) break;
        std::string j;
        if (in.ident("and")) j = "and";
        else if (in.ident("or")) j = "or";
        else { ok = false; return false; }
        // "and" and "or" have no precedence between them, so mixing them on one level is
        // malformed; "(a) and ((b) or (c))" is accepted because the inner pair is a level of its
        // own.
        if (!joiner.empty() && joiner != j) { ok = false; return false; }
        joiner = j;
    }
    // No operand at all, as in an empty prelude, is an error and not merely a false condition.
    if (first) ok = false;
    return result;
}

}  // namespace

// ---- sheet builder ------------------------------------------------------------------------

struct SheetBuilder {
    // Held by reference, so the builder must not outlive the options it was made with.
    // Stylesheet::parse keeps it on the stack.
    const ParseOptions& options;
    std::shared_ptr<SharedRwLock> lock;
    // Starts true and is never set back. Nested lists share it, but they do not accept @import in
    // any case.
    bool imports_allowed = true;
    // Counts the at-rule blocks currently open, across the recursion between rules() and
    // at_rule().
    int depth = 0;

    std::vector<CssRule> rules(const ComponentList& values, bool top_level) {
        std::vector<CssRule> out;
        for (auto& r : syntax::parse_rule_list(values, top_level)) {
            if (!r.is_at_rule) {
                // Cleared before the selector is parsed, so even a style rule that is then dropped
                // ends the run of imports.
                imports_allowed = false;
                if (auto rule = style_rule(r)) out.push_back(std::move(*rule));
                continue;
            }
            at_rule(r, top_level, out);
        }
        return out;
    }

    std::optional<CssRule> style_rule(const syntax::Rule& r) {
        auto prelude = syntax::trim(r.prelude);
        auto list = parse_selector_list(prelude);
        // One selector that fails the list parser costs the whole rule, declarations included.
        if (!list || list->selectors.empty()) return std::nullopt;
        auto rule = std::make_shared<StyleRule>();
        rule->selectors = std::make_shared<const SelectorList>(std::move(*list));
        rule->selector_text = syntax::serialize(prelude);
        rule->declarations = parse_declaration_block(r.block, options.base_url);
        return CssRule{rule};
    }

    // An empty result can mean an empty URL or a value that is no URL at all. A caller that must
    // tell them apart has to look at the value's type, as import_rule does.
    std::string url_of(const ComponentValue& v) {
        if (v.is(TokenType::Url) || v.is(TokenType::String)) return v.token.text;
        if (v.is_function("url")) {
            auto args = syntax::trim(v.children);
            if (args.size() == 1 && args[0].is(TokenType::String)) return args[0].token.text;
        }
        return {};
    }

    void at_rule(syntax::Rule& r, bool top_level, std::vector<CssRule>& out) {
        const std::string& n = r.name;
        // Leaves no rule and does not touch imports_allowed, so an @import may follow it.
        if (n == "charset") return;  // only meaningful to the byte decoder
        if (n == "import") {
            if (!top_level || !imports_allowed || r.has_block) return;
            import_rule(r, out);
            return;
        }
        if (n == "namespace") {
            if (!top_level || r.has_block) return;
            out.push_back(CssRule{std::make_shared<OtherRule>(OtherRule{n})});
            return;
        }
        // The statement form of @layer returns before the flag is cleared, so imports may still
        // come after it. The block form is handled further down.
        if (n == "layer" && !r.has_block) {
            out.push_back(CssRule{std::make_shared<OtherRule>(OtherRule{n})});
            return;
        }
        // Every at-rule that gets this far ends the imports, including unknown names and those
        // dropped for having no block.
        imports_allowed = false;
        if (!r.has_block) return;
        // Must stay ahead of the increment to keep the counter balanced. Depths 0 to 64 are let
        // in, so 65 nested blocks are parsed and the next one is dropped with its contents.
        // Without a limit the recursion would be bounded only by the input.
        if (depth > 64) return;  // absurd nesting: dropped
        // Paired with the decrement at the end of the function; a return added between them would
        // leave the depth too high for the rest of the sheet.
        ++depth;
        if (n == "media") {
            auto rule = std::make_shared<MediaRule>();
            rule->media = MediaList::parse(syntax::serialize(r.prelude));
            rule->rules = rules(r.block, false);
            out.push_back(CssRule{rule});
        } else if (n == "supports") {
            bool ok = true;
            auto prelude = syntax::trim(r.prelude);
            bool result = supports_condition(prelude, ok);
            // Only a malformed condition drops the rule. A well-formed but false one is kept, with
            // its contents parsed and condition set to false.
            if (ok) {
                auto rule = std::make_shared<SupportsRule>();
                rule->condition_text = syntax::serialize(prelude);
                rule->condition = result;
                rule->rules = rules(r.block, false);
                out.push_back(CssRule{rule});
            }
        } else if (n == "font-face") {
            // @font-face takes no prelude, so one with anything before its block is dropped.
            if (syntax::trim(r.prelude).empty()) out.push_back(CssRule{font_face(r.block)});
        } else if (n == "keyframes" || n == "-webkit-keyframes") {
            auto prelude = syntax::trim(r.prelude);
            // The name has to be a single identifier or string; "@keyframes a b" is dropped.
            if (prelude.size() == 1 && (prelude[0].is(TokenType::Ident) || prelude[0].is(TokenType::String)))
                out.push_back(CssRule{keyframes(prelude[0].token.text, r.block)});
        } else if (n == "layer" || n == "container" || n == "scope" || n == "starting-style") {
            // grouping rules whose contents cascade as if unlayered/unconditional here
            auto rule = std::make_shared<MediaRule>();
            rule->rules = rules(r.block, false);
            if (n == "layer") {
                out.push_back(CssRule{rule});
            } else {
                out.push_back(CssRule{std::make_shared<OtherRule>(OtherRule{n})});
            }
        } else if (n == "page" || n == "property" || n == "counter-style" || n == "font-feature-values" ||
                   n == "font-palette-values" || n == "view-transition" || n == "position-try") {
            // Only the name is recorded and the block is discarded. A name that matches no branch
            // leaves no trace in the list.
            out.push_back(CssRule{std::make_shared<OtherRule>(OtherRule{n})});
        }
        --depth;
    }

    void import_rule(const syntax::Rule& r, std::vector<CssRule>& out) {
        props::Input in{r.prelude};
        const ComponentValue* u = in.next();
        if (!u) return;
        std::string url = url_of(*u);
        if (url.empty() && !(u->is(TokenType::Url) || u->is(TokenType::String))) return;
        // Three states reach the loader: unset when there is no supports(), otherwise the value of
        // its condition.
        std::optional<bool> supports;
        ComponentList media_part;
        while (!in.at_end()) {
            const ComponentValue* c = in.peek();
            if (c->is_function("supports")) {
                ++in.i;
                bool ok = true;
                auto inner = syntax::trim(c->children);
                bool result;
                if (!inner.empty() && (inner[0].is_block(TokenType::OpenParen) || inner[0].is_ident("not") ||
                                       inner[0].is_function("selector"))) {
                    result = supports_condition(inner, ok);
                } else {
                    // The bare form, as in supports(display: grid), has no parentheses of its own.
                    // Wrapping it in a made-up block lets supports_in_parens judge it like
                    // "(display: grid)".
                    ComponentValue wrapped;
                    wrapped.kind = ComponentValue::Kind::Block;
                    wrapped.token.type = TokenType::OpenParen;
                    wrapped.children = inner;
                    result = supports_in_parens(wrapped, ok);
                }
                // A malformed condition counts as false here and the import rule is still kept,
                // whereas @supports drops its rule.
                supports = ok && result;
                continue;
            }
            // Accepted and skipped, so the layer is not recorded on the import.
            if (c->is_ident("layer") || c->is_function("layer")) { ++in.i; continue; }
            // The first value that is neither supports() nor a layer begins the media list, which
            // takes the rest of the prelude whole.
            media_part.assign(r.prelude.begin() + long(in.i), r.prelude.end());
            break;
        }
        MediaList media = MediaList::parse(syntax::serialize(media_part));
        auto resolved = resolve_url(options.base_url, url);
        std::shared_ptr<ImportRule> rule;
        // The loader decides (a false supports() condition means a refused rule and no
        // fetch); without a loader, or without a resolvable URL, the rule is refused here.
        if (options.loader && resolved) rule = options.loader->request_stylesheet(*resolved, media, supports, lock);
        // Also reached when the loader returns null. The rule keeps the URL as written if it did
        // not resolve.
        if (!rule)
            rule = std::make_shared<ImportRule>(resolved ? *resolved : url, media, ImportRule::State::Refused, lock);
        // A refused import still takes its place in the list, so the order of rules follows the
        // source.
        out.push_back(CssRule{rule});
    }

    // Descriptors are applied in source order: a later valid one replaces an earlier one, and an
    // invalid one leaves the earlier value alone. The rule is returned even if no descriptor was
    // usable.
    std::shared_ptr<FontFaceRule> font_face(const ComponentList& body) {
        auto rule = std::make_shared<FontFaceRule>();
        for (auto& d : syntax::parse_declaration_list(body)) {
            std::string name = d.name;
            // parse_declaration_list hands names over as written, so they are lowered here before
            // being compared.
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (name == "font-family") {
                auto v = syntax::trim(d.value);
                if (v.size() == 1 && v[0].is(TokenType::String)) {
                    rule->family = v[0].token.text;
                } else {
                    // An unquoted family may be several identifiers. They are joined by one space
                    // whatever the spacing in the source, and a value of any other type discards
                    // the whole name.
                    std::string fam;
                    bool ok = !v.empty();
                    for (auto& c : v) {
                        if (c.is(TokenType::Whitespace)) continue;
                        if (!c.is(TokenType::Ident)) { ok = false; break; }
                        if (!fam.empty()) fam += ' ';
                        fam += c.token.text;
                    }
                    if (ok) rule->family = fam;
                }
            } else if (name == "src") {
                // Each entry stands alone: one that does not parse is dropped, not the list.
                std::vector<FontFaceSource> sources;
                for (auto& item : props::split_commas(d.value)) {
                    bool ok = true;
                    props::Input in{item};
                    const ComponentValue* c = in.next();
                    if (!c) continue;
                    FontFaceSource s;
                    if (c->is_function("local")) {
                        s.is_local = true;
                        auto a = syntax::trim(c->children);
                        if (a.size() == 1 && a[0].is(TokenType::String)) s.local_name = a[0].token.text;
                        else s.local_name = syntax::serialize(a);
                    } else if (c->is(TokenType::Url) || c->is_function("url")) {
                        std::string u = url_of(*c);
                        auto resolved = resolve_url(options.base_url, u);
                        s.url_resolved = resolved.has_value();
                        // An entry with an unresolvable URL is not dropped: it keeps the text as
                        // written, and url_resolved tells the two cases apart.
                        s.url = resolved ? *resolved : u;
                        while (!in.at_end()) {
                            const ComponentValue* f = in.next();
                            if (f->is_function("format")) {
                                auto a = syntax::trim(f->children);
                                if (a.size() == 1 && a[0].is(TokenType::String)) {
                                    // A quoted format is stored without a check, while an unquoted
                                    // keyword must be in the table below or the entry is dropped.
                                    s.format_string = a[0].token.text;
                                } else if (a.size() == 1 && a[0].is(TokenType::Ident)) {
                                    static const std::pair<const char*, std::uint8_t> codes[] = {
                                        {"collection", 1}, {"embedded-opentype", 2}, {"opentype", 3},
                                        {"svg", 4}, {"truetype", 5}, {"woff", 6}, {"woff2", 7}};
                                    bool found = false;
                                    for (auto& [kw, code] : codes)
                                        if (a[0].is_ident(kw)) { s.format_keyword = code; found = true; }
                                    if (!found) { ok = false; }
                                } else {
                                    ok = false;
                                }
                            } else if (!f->is_function("tech")) {
                                // Only format() and tech() may follow the URL, and tech() is
                                // skipped without being recorded.
                                ok = false;
                            }
                        }
                    } else {
                        ok = false;
                    }
                    if (!ok) continue;
                    sources.push_back(std::move(s));
                }
                // If every entry was dropped, the sources of an earlier src descriptor survive.
                if (!sources.empty()) rule->sources = std::move(sources);
            } else if (name == "font-weight") {
                props::Input in{d.value};
                if (in.ident("normal")) rule->weight = FontWeight::of(400);
                else if (in.ident("bold")) rule->weight = FontWeight::of(700);
                else if (auto n = props::number(in, false)) rule->weight = FontWeight::of(*n);
            } else if (name == "font-style") {
                props::Input in{d.value};
                if (in.ident("normal")) rule->style = FontStyle{};
                else if (in.ident("italic")) rule->style = FontStyle{FontStyle::ITALIC};
                else if (in.ident("oblique")) rule->style = FontStyle::oblique(14);
            }
        }
        return rule;
    }

    // Frames are kept in source order, without sorting or merging equal offsets, so a consumer
    // cannot assume ascending offsets.
    std::shared_ptr<KeyframesRule> keyframes(const std::string& name, const ComponentList& body) {
        auto rule = std::make_shared<KeyframesRule>();
        rule->name = name;
        for (auto& r : syntax::parse_rule_list(body, false)) {
            if (r.is_at_rule) continue;
            Keyframe k;
            bool ok = true;
            for (auto& sel : props::split_commas(r.prelude)) {
                // One bad selector discards the whole frame: "0%, 120%" leaves nothing, not a
                // frame at 0. Offsets are stored as fractions, so 37.5% becomes 0.375.
                if (sel.size() != 1) { ok = false; break; }
                if (sel[0].is_ident("from")) k.offsets.push_back(0);
                else if (sel[0].is_ident("to")) k.offsets.push_back(1);
                else if (sel[0].is(TokenType::Percentage) && sel[0].token.number >= 0 && sel[0].token.number <= 100)
                    k.offsets.push_back(float(sel[0].token.number / 100));
                else { ok = false; break; }
            }
            if (!ok || k.offsets.empty()) continue;
            k.declarations = parse_declaration_block(r.block, options.base_url);
            rule->keyframes.push_back(std::move(k));
        }
        return rule;
    }
};

// Always returns a sheet, since rules that do not parse are simply left out; empty text gives a
// sheet with no rules.
std::shared_ptr<Stylesheet> Stylesheet::parse(std::string_view css, const ParseOptions& options) {
    auto sheet = std::make_shared<Stylesheet>();
    sheet->origin_ = options.origin;
    sheet->base_url_ = options.base_url;
    sheet->media_ = options.media;
    // Set before the builder is made, because the builder copies it and passes it to each import
    // rule. Sharing one lock lets a single guard cover the sheet and its imports.
    sheet->lock_ = options.lock ? options.lock : SharedRwLock::create();
    SheetBuilder b{options, sheet->lock_};
    // Written without a guard, which works because the sheet has not been returned to anyone yet.
    sheet->rules_ = b.rules(syntax::parse_component_values(css), true);
    return sheet;
}

}  // namespace frelm
