// Stylesheets: parsing with an origin, the rules a sheet holds (style, @media,
// @import, @font-face, @keyframes, @supports), and declaration blocks.
#pragma once

#include <frelm/device.h>
#include <frelm/lock.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace frelm {

enum class Origin : std::uint8_t { UserAgent = 1, User = 2, Author = 4 };

// ---- declaration blocks -------------------------------------------------------------

/// A parsed block of declarations (a rule's body or a style attribute). Shorthands are
/// stored expanded into their longhands; custom properties are kept by name.
class DeclarationBlock {
public:
    struct Impl;
    DeclarationBlock();
    ~DeclarationBlock();
    DeclarationBlock(const DeclarationBlock&);

    /// Parses the contents of a style attribute. URLs resolve against `base_url`.
    static std::shared_ptr<DeclarationBlock> parse_style_attribute(std::string_view text,
                                                                   std::string_view base_url = {});
    /// One declaration from a property name and a value text; null when invalid.
    static std::shared_ptr<DeclarationBlock> parse_single(std::string_view property, std::string_view value);

    /// Sets one property (a shorthand sets its longhands). False when the name is
    /// unknown or the value invalid; the block is then unchanged.
    bool set_property(std::string_view property, std::string_view value, bool important = false);
    /// Removes one property (a shorthand removes its longhands). True when something went.
    bool remove_property(std::string_view property);
    /// Longhand and custom property names in order.
    std::vector<std::string> property_names() const;
    /// The value text of a longhand or custom property ("" when absent).
    std::string property_value(std::string_view property) const;
    bool is_important(std::string_view property) const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    const Impl& impl() const { return *impl_; }
    Impl& impl() { return *impl_; }
private:
    std::unique_ptr<Impl> impl_;
};

// ---- media queries -------------------------------------------------------------------

/// A comma-separated list of media queries; empty means all media.
class MediaList {
public:
    struct Query;
    MediaList();
    ~MediaList();
    MediaList(const MediaList&);
    MediaList& operator=(const MediaList&);
    static MediaList parse(std::string_view text);
    bool evaluate(const Device& device) const;
    bool empty() const;
    /// Text of each query as parsed (diagnostics).
    std::size_t size() const;
    struct Access;
private:
    friend struct Access;
    std::shared_ptr<const std::vector<Query>> queries_;
};

// ---- rules ---------------------------------------------------------------------------

class SelectorList;  // parsed selectors (opaque)
class Stylesheet;
struct CssRule;

struct StyleRule {
    std::shared_ptr<const SelectorList> selectors;
    std::string selector_text;
    std::shared_ptr<DeclarationBlock> declarations;
    std::size_t selector_count() const;
};

struct MediaRule {
    MediaList media;
    std::vector<CssRule> rules;
};

struct SupportsRule {
    std::string condition_text;
    bool condition = false;
    std::vector<CssRule> rules;
};

/// @font-face source: url(...) [format(...)] or local(...).
struct FontFaceSource {
    bool is_local = false;
    std::string local_name;
    std::string url;              // resolved against the sheet's URL
    bool url_resolved = false;    // false when the URL could not be resolved
    /// format(keyword): 1 collection, 2 embedded-opentype, 3 opentype, 4 svg, 5 truetype,
    /// 6 woff, 7 woff2.
    std::optional<std::uint8_t> format_keyword;
    std::optional<std::string> format_string;  // format("...")
};

struct FontFaceRule {
    std::optional<std::string> family;
    std::optional<std::vector<FontFaceSource>> sources;  // none without a src descriptor
    std::optional<FontWeight> weight;
    std::optional<FontStyle> style;
};

struct Keyframe {
    std::vector<float> offsets;  // 0..1
    std::shared_ptr<DeclarationBlock> declarations;
};
struct KeyframesRule {
    std::string name;
    std::vector<Keyframe> keyframes;
};

/// An @import rule; its sheet arrives later through the loader (or never).
class ImportRule {
public:
    enum class State : std::uint8_t { Pending, Loaded, Refused };
    ImportRule(std::string url, MediaList media, State state, std::shared_ptr<SharedRwLock> lock);
    const std::string& url() const { return url_; }
    const MediaList& media() const { return media_; }
    State state(const ReadGuard& g) const;
    std::shared_ptr<const Stylesheet> sheet(const ReadGuard& g) const;
    /// Stores the loaded sheet under a write guard of the rule's lock.
    void set_sheet(std::shared_ptr<const Stylesheet> sheet, const WriteGuard& g);
    const SharedRwLock* lock() const { return lock_.get(); }
private:
    std::string url_;
    MediaList media_;
    State state_;
    std::shared_ptr<const Stylesheet> sheet_;
    std::shared_ptr<SharedRwLock> lock_;
};

/// A rule of another kind that the engine keeps only as a name (@page, @layer, ...).
struct OtherRule {
    std::string name;
};

struct CssRule {
    std::variant<std::shared_ptr<StyleRule>, std::shared_ptr<MediaRule>, std::shared_ptr<SupportsRule>,
                 std::shared_ptr<FontFaceRule>, std::shared_ptr<ImportRule>, std::shared_ptr<KeyframesRule>,
                 std::shared_ptr<OtherRule>>
        rule;
};

/// Called for each @import while a sheet is parsed. `supports` holds the result of the
/// rule's supports() condition when it has one.
class StylesheetLoader {
public:
    virtual ~StylesheetLoader() = default;
    virtual std::shared_ptr<ImportRule> request_stylesheet(const std::string& url, const MediaList& media,
                                                           std::optional<bool> supports,
                                                           const std::shared_ptr<SharedRwLock>& lock) = 0;
};

struct ParseOptions {
    Origin origin = Origin::Author;
    std::string base_url;                        // URL data of the sheet
    std::shared_ptr<SharedRwLock> lock;          // required
    std::shared_ptr<StylesheetLoader> loader;    // optional: without one @import rules are refused
    MediaList media;                             // media of the whole sheet (empty: all)
};

class Stylesheet {
public:
    /// Parses CSS text. Never fails: rules and declarations that do not parse are dropped.
    static std::shared_ptr<Stylesheet> parse(std::string_view css, const ParseOptions& options);

    Origin origin() const { return origin_; }
    const std::string& base_url() const { return base_url_; }
    const MediaList& media() const { return media_; }
    const std::vector<CssRule>& rules(const ReadGuard& g) const;
    const SharedRwLock* lock() const { return lock_.get(); }

private:
    Origin origin_ = Origin::Author;
    std::string base_url_;
    MediaList media_;
    std::vector<CssRule> rules_;
    std::shared_ptr<SharedRwLock> lock_;
    friend struct SheetBuilder;
};

/// Resolves `url` against `base` (absolute URLs pass through). None when it cannot be resolved.
std::optional<std::string> resolve_url(std::string_view base, std::string_view url);

}  // namespace frelm
