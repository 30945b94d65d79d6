// The stylist: the ordered stylesheets of a document, the device, the cascade data
// built from them (selector maps per origin), and style resolution for elements.
#pragma once

#include <frelm/computed.h>
#include <frelm/device.h>
#include <frelm/element.h>
#include <frelm/snapshot.h>
#include <frelm/style_data.h>
#include <frelm/stylesheet.h>

#include <memory>
#include <vector>

namespace frelm {

/// Cascade levels, lowest first. An element's declarations apply in this order, then by
/// specificity, then by source order.
enum class CascadeLevel : std::uint8_t {
    UserAgentNormal, UserNormal, PresHints, AuthorNormal, StyleAttributeNormal,
    AuthorImportant, StyleAttributeImportant, UserImportant, UserAgentImportant,
};


/// Scratch state of one thread during one style pass: the ancestor filter that rejects
/// descendant selectors early, the classes of the elements in hand, cascade buffers, and
/// recently computed styles that siblings with the same inputs share. Use one per thread
/// and pass, and style parents before children.
class StyleCache {
public:
    StyleCache();
    ~StyleCache();
    StyleCache(const StyleCache&) = delete;
    StyleCache& operator=(const StyleCache&) = delete;
    /// How the elements styled through this cache got their primary style.
    struct Stats {
        std::size_t shared = 0;     // taken from an element with the same inputs, not matched
        std::size_t matched = 0;    // matched, then taken from the matched-properties cache
        std::size_t cascaded = 0;   // matched and cascaded
    };
    Stats stats() const;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

class Stylist {
public:
    explicit Stylist(Device device);
    ~Stylist();
    Stylist(const Stylist&) = delete;
    Stylist& operator=(const Stylist&) = delete;

    // sheets (call between style passes, holding at least a read guard)
    void append_stylesheet(std::shared_ptr<const Stylesheet> sheet);
    /// Inserts before `before` (appends when `before` is not in the list).
    void insert_stylesheet_before(std::shared_ptr<const Stylesheet> sheet, const Stylesheet* before);
    void remove_stylesheet(const Stylesheet* sheet);
    /// Marks every origin's cascade data for rebuilding (after an @import arrived, say).
    void force_stylesheet_origins_dirty();
    std::size_t sheet_count() const;
    const std::vector<std::shared_ptr<const Stylesheet>>& sheets() const;

    // device
    const Device& device() const;
    /// Swaps the device; media queries are evaluated again at the next flush.
    void set_device(Device device);

    /// Rebuilds the cascade data when sheets or the device changed. True when it did
    /// (every element then needs a restyle).
    bool flush(const ReadGuard& guard);

    /// Matches and cascades one element. `parent` is the parent element's primary style
    /// (null for the root). Call after flush().
    ElementStyles resolve_style(const Element& element, const ComputedValues* parent, const ReadGuard& guard) const;
    /// The same within a style pass, faster: `cache` belongs to the calling thread.
    ElementStyles resolve_style(const Element& element, const ComputedStyle& parent, const ReadGuard& guard,
                                StyleCache& cache) const;
    /// Style of an anonymous box inside `parent` (inherited properties only, display block).
    ComputedStyle style_for_anonymous_box(const ComputedValues& parent) const;
    /// Rule count in the selector maps (diagnostics).
    std::size_t rule_count() const;
    /// ElementState bits that some selector reads: a change of other bits never needs a
    /// restyle (valid after flush()).
    std::uint64_t state_dependencies() const;

    /// Sets restyle hints from one element's snapshot: on the element for what only its
    /// own match reads, on its later siblings or its subtree for what selectors read in
    /// sibling or ancestor position, on its ancestors (and their earlier siblings) for
    /// what `:has()` reads. Call after flush().
    void invalidate_for_snapshot(const Element& element, const ElementSnapshot& snapshot) const;

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

/// The top-level @font-face rules of a sheet, in order (the font loads start from these).
std::vector<std::shared_ptr<const FontFaceRule>> font_face_rules(const Stylesheet& sheet, const ReadGuard& guard);

}  // namespace frelm
