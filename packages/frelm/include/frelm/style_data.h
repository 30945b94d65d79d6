// Per-element style data: the computed styles, the restyle damage and the restyle hint,
// kept by the document beside each styled element and written by the engine.
#pragma once

#include <frelm/computed.h>

#include <cstdint>

namespace frelm {

/// What the next style pass must recompute for an element.
struct RestyleHint {
    static constexpr std::uint16_t RESTYLE_SELF = 0x001, RESTYLE_PSEUDOS = 0x002, RESTYLE_SELF_IF_PSEUDO = 0x004,
                                   RESTYLE_DESCENDANTS = 0x008, RECASCADE_SELF = 0x010,
                                   RECASCADE_SELF_IF_INHERIT_RESET_STYLE = 0x020, RECASCADE_DESCENDANTS = 0x040,
                                   RESTYLE_CSS_TRANSITIONS = 0x080, RESTYLE_CSS_ANIMATIONS = 0x100,
                                   RESTYLE_STYLE_ATTRIBUTE = 0x200, RESTYLE_SMIL = 0x400,
                                   RESTYLE_IF_AFFECTED_BY_STYLE_QUERIES = 0x800;
};

/// What must be redone for an element since the last frame. The four low values are
/// cumulative masks; the rebuild bits belong to box construction.
struct RestyleDamage {
    static constexpr std::uint16_t REPAINT = 0x01, REBUILD_STACKING_CONTEXT = 0x03, RECALCULATE_OVERFLOW = 0x07,
                                   RELAYOUT = 0x0F, REBUILD_BOX = 0x10, REBUILD_CHILDREN = 0x20,
                                   REBUILD_DESCENDANTS = 0x40, REBUILD = 0x70, ALL_DAMAGE = 0x7F;
};

/// One element's styles: its own, and its ::before / ::after / ::marker when they make a box.
struct ElementStyles {
    ComputedStyle primary;
    ComputedStyle before;
    ComputedStyle after;
    ComputedStyle marker;
    bool operator==(const ElementStyles& o) const;
};

struct ElementData {
    ElementStyles styles;
    std::uint16_t damage = RestyleDamage::ALL_DAMAGE;
    std::uint16_t hint = 0;
    std::uint8_t flags = 0;
};

/// The damage between two styles of one element, by the properties that changed: a
/// change of display, of in-flow / out-of-flow, or of whether ::before / ::after make a
/// box gives the rebuild bits.
std::uint16_t compute_damage(const ElementStyles& old_styles, const ElementStyles& new_styles);
/// The same for one computed style (no pseudo-elements).
std::uint16_t compute_damage(const ComputedValues& old_style, const ComputedValues& new_style);

}  // namespace frelm
