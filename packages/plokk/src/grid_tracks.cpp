// Grid: the track sizing algorithm (CSS Grid Layout 12.3 - 12.8).
#include "grid.hpp"

#include <algorithm>
#include <set>

namespace plokk::detail {

namespace {

using Kmin = MinTrackSizing::Kind;
using Kmax = MaxTrackSizing::Kind;

// Bundles the arguments of one size_tracks() call for the helpers below. It holds references to
// the caller's tracks and items, so changes go straight to them and the object must not outlive
// the call.
struct TrackSizer {
    LayoutTree& tree;
    AbsoluteAxis axis;
    std::vector<GridTrack>& tracks;
    std::vector<GridItem>& items;
    AvailableSpace available;
    OptionalFloat inner_size;
    InnerLimits limits;
    float gap;
    std::optional<AlignContent> alignment;
    const std::vector<GridTrack>& other;

    // Index of the sizing axis in the item caches: 0 for columns, 1 for rows.
    int ax() const { return axis == AbsoluteAxis::HORIZONTAL ? 0 : 1; }
};

// Gives the right answer for unresolvable percentages only after initialize_track_sizes() has
// turned them into auto.
bool min_is_intrinsic(const GridTrack& t) { return t.min.kind != Kmin::FIXED; }
bool max_is_intrinsic(const GridTrack& t) { return t.max.kind != Kmax::FIXED && t.max.kind != Kmax::FRACTION; }

// A collapsed track takes its gap with it: three tracks with the middle one collapsed and a gap of
// 10 have one gap, so the result is 10, not 20.
float gaps_between(const std::vector<GridTrack>& tracks, GridSpan span, float gap) {
    int n = 0;
    for (int i = span.start; i < span.end; ++i) n += tracks[static_cast<std::size_t>(i)].collapsed ? 0 : 1;
    return n > 1 ? gap * static_cast<float>(n - 1) : 0.0f;
}

bool spans_flexible(const std::vector<GridTrack>& tracks, GridSpan span) {
    for (int i = span.start; i < span.end; ++i) {
        if (tracks[static_cast<std::size_t>(i)].is_flexible()) return true;
    }
    return false;
}

// ---- Item contributions (11.5 / 6.6) -------------------------------------------------------

/// 12.5 step 1: baseline-aligned items contribute their shim too.
float shim(const TrackSizer& s, const GridItem& it) {
    return s.axis == AbsoluteAxis::VERTICAL ? it.baseline_shim : 0.0f;
}

/// Outer size of an item on the sizing axis under a min-/max-content constraint.
float measure_contribution(TrackSizer& s, GridItem& it, AvailableSpace constraint) {
    const AbsoluteAxis cross = plokk::other_axis(s.axis);
    OptionalSize parent{};
    Size<AvailableSpace> avail{};
    avail.get(s.axis) = constraint;
    OptionalFloat other_size;
    // With the other axis already sized, the item is measured against its real area there. An
    // empty list leaves that size unknown.
    if (!s.other.empty()) other_size = area_size(s.other, it.span(cross));
    parent.get(cross) = other_size;
    avail.get(cross) = AvailableSpace::from(other_size);
    // Rows are sized with each item's used width known.
    OptionalSize known{};
    // Fixing the width makes text wrap as it will in the final layout, so the measured height
    // matches it. Columns are sized with no known size.
    if (s.axis == AbsoluteAxis::VERTICAL) known.width = it.known_width;
    const RequestedAxis req = s.axis == AbsoluteAxis::HORIZONTAL ? RequestedAxis::HORIZONTAL : RequestedAxis::VERTICAL;
    const Size<float> size = measure_child_size(s.tree, it.id, known, parent, avail, SizingMode::INHERENT_SIZE, req);
    return size.get(s.axis) + it.box.margin.sum(s.axis) + shim(s, it);
}

// Declared ahead because min_content() passes row contributions on to it.
float max_content(TrackSizer& s, GridItem& it);

float min_content(TrackSizer& s, GridItem& it) {
    // In the block axis, with the item's width fixed by its columns, the min-content and
    // max-content contributions are the same: the height the item's content takes at that
    // width (as browsers lay it out once).
    if (s.axis == AbsoluteAxis::VERTICAL) return max_content(s, it);
    // Each item is measured at most once per axis and constraint, as several sizing steps ask for
    // the same value. If the item's cross size or known width changes, the slot must be emptied
    // first.
    auto& slot = it.min_content[s.ax()];
    if (!slot) slot = measure_contribution(s, it, AvailableSpace::min_content());
    return *slot;
}

float max_content(TrackSizer& s, GridItem& it) {
    auto& slot = it.max_content[s.ax()];
    if (!slot) slot = measure_contribution(s, it, AvailableSpace::max_content());
    return *slot;
}

/// The outer size the item's used minimum size gives: its min-size style, or its automatic
/// minimum (the specified size, else the min-content size, capped by the max size).
float minimum_contribution(TrackSizer& s, GridItem& it) {
    auto& slot = it.minimum[s.ax()];
    if (slot) return *slot;
    const LayoutStyle& st = *it.style;
    const float margins = it.box.margin.sum(s.axis) + shim(s, it);
    const float adjustment = it.box.sizing_adjustment.get(s.axis);
    float v = 0.0f;
    // Resolved without a basis, so a percentage min-size does not give a size here and the
    // automatic minimum applies.
    if (auto m = resolve(s.tree, st.min_size.get(s.axis), std::nullopt)) {
        v = *m + adjustment + margins;
    } else {
        const Overflow o = s.axis == AbsoluteAxis::HORIZONTAL ? st.overflow.x : st.overflow.y;
        const GridSpan span = it.span(s.axis);
        // Scroll containers have no content-based minimum, as their content can scroll. Neither do
        // items spanning several tracks of which one is flexible. A flexible track spanned alone
        // still gets one.
        const bool automatic = !is_scroll_container(o) && !(span.size() > 1 && spans_flexible(s.tracks, span));
        if (automatic) {
            if (auto size = resolve(s.tree, st.size.get(s.axis), std::nullopt)) v = *size + adjustment + margins;
            else v = min_content(s, it);
            // The max size caps the automatic minimum. Both sides include margins and the sizing
            // adjustment, so outer sizes are compared with outer sizes.
            if (auto mx = resolve(s.tree, st.max_size.get(s.axis), std::nullopt)) v = std::min(v, *mx + adjustment + margins);
        } else {
            // With no content-based minimum the item still takes up its padding, borders and
            // margins.
            v = it.box.pb_sum.get(s.axis) + margins;
        }
    }
    slot = v;
    return v;
}

/// Contribution used for auto minimums: limited by the constraint the container is sized under.
float auto_minimum_contribution(TrackSizer& s, GridItem& it) {
    // A container measured under min- or max-content lets auto minimums take that same
    // contribution. Only a definite size uses the item's minimum size.
    switch (s.available.kind) {
    case AvailableSpace::Kind::MIN_CONTENT: return min_content(s, it);
    case AvailableSpace::Kind::MAX_CONTENT: return max_content(s, it);
    case AvailableSpace::Kind::DEFINITE: break;
    }
    return minimum_contribution(s, it);
}

// ---- 12.4 Initialize track sizes -----------------------------------------------------------

void initialize_track_sizes(TrackSizer& s) {
    for (GridTrack& t : s.tracks) {
        // A percentage against an indefinite size behaves as auto.
        if (t.min.kind == Kmin::FIXED && !resolve(s.tree, t.min.value, s.inner_size)) t.min.kind = Kmin::AUTO;
        // The kind itself is rewritten, so the later steps see an auto track. It also guarantees
        // that the dereferenced resolve() calls below have a value.
        if ((t.max.kind == Kmax::FIXED || t.max.kind == Kmax::FIT_CONTENT) && !resolve(s.tree, t.max.value, s.inner_size)) {
            t.max.kind = Kmax::AUTO;
        }
        // Collapsed tracks keep zero sizes, and the later steps pass over them.
        if (t.collapsed) {
            t.base = t.limit = 0.0f;
            continue;
        }
        t.base = t.min.kind == Kmin::FIXED ? *resolve(s.tree, t.min.value, s.inner_size) : 0.0f;
        // INF stands for a limit not yet known. Intrinsic, fit-content and flexible maximums all
        // start that way.
        t.limit = t.max.kind == Kmax::FIXED ? *resolve(s.tree, t.max.value, s.inner_size) : INF;
        // The minimum wins over a smaller maximum: minmax(200px, 100px) gives base and limit 200.
        if (t.limit < t.base) t.limit = t.base;
        t.infinitely_growable = false;
    }
}

// ---- 12.5.1 Distributing extra space across spanned tracks ---------------------------------

enum class Target { BASE, LIMIT };

// A growth limit that is still unset counts as the track's base, so the space an item needs is
// measured from a finite size.
float affected_size(const GridTrack& t, Target target) {
    return target == Target::BASE || t.limit == INF ? t.base : t.limit;
}

/// Shares `space` equally among `tracks` (into their `incurred`), none past its `cap`.
void distribute_equally(const std::vector<GridTrack*>& tracks, float space) {
    // Only the flag is reset. `incurred` carries over, so a second call with raised caps adds to
    // what the first one gave.
    for (GridTrack* t : tracks) t->saturated = false;
    // The threshold and the round limit stop the loop when rounding leaves a tiny remainder that
    // can never be shared out exactly.
    for (int round = 0; space > 1e-5f && round < 64; ++round) {
        std::size_t open = 0;
        for (const GridTrack* t : tracks) open += t->saturated ? 0 : 1;
        if (open == 0) break;
        // What a capped track cannot take is shared again in the next round. With 90 to share and
        // caps of 10, INF and INF, the first round gives 10, 30 and 30, and the second splits the
        // remaining 20, ending at 10, 40 and 40.
        const float share = space / static_cast<float>(open);
        for (GridTrack* t : tracks) {
            if (t->saturated) continue;
            const float room = t->cap - t->incurred;
            const float add = std::min(share, room);
            t->incurred += add;
            space -= add;
            if (add >= room) t->saturated = true;
        }
    }
}

bool any_track(const GridTrack&) { return true; }

/// Distributes each item's contribution beyond the sizes of its spanned tracks over the
/// affected tracks: equally up to their limits, then beyond them over the tracks `beyond`
/// accepts (all affected ones when it accepts none).
template <class Affected, class Contribution, class Beyond>
void distribute_extra_space(TrackSizer& s, const std::vector<GridItem*>& group, Affected affected,
                            Contribution contribution, Target target, Beyond beyond) {
    // Growth is planned first and applied only at the end. Every item in the group is thus
    // measured against the same track sizes, and their order does not affect the result.
    for (GridTrack& t : s.tracks) t.planned = 0.0f;
    bool any = false;
    std::vector<GridTrack*> chosen, growing;
    for (GridItem* it : group) {
        const GridSpan span = it->span(s.axis);
        chosen.clear();
        float spanned = gaps_between(s.tracks, span, s.gap);
        for (int i = span.start; i < span.end; ++i) {
            GridTrack& t = s.tracks[static_cast<std::size_t>(i)];
            // All spanned tracks count towards the space the item already has, including those
            // that are not allowed to grow.
            spanned += affected_size(t, target);
            if (!t.collapsed && affected(t)) chosen.push_back(&t);
        }
        if (chosen.empty()) continue;
        // A contribution of 200 over bases 50 and 70 with a gap of 10 leaves 200 - 130 = 70. If
        // the first track's limit is 60 and the second's is INF, they grow by 10 and 60.
        const float extra = contribution(*it) - spanned;
        if (extra <= 0.0f) continue;
        for (GridTrack* t : chosen) t->incurred = 0.0f;
        // Up to each track's limit first ...
        for (GridTrack* t : chosen) {
            // For bases the cap is the room left up to the growth limit, and it is unbounded while
            // that limit is unset.
            if (target == Target::BASE) t->cap = t->limit == INF ? INF : std::max(0.0f, t->limit - t->base);
            else if (t->infinitely_growable || t->limit == INF) t->cap = INF;
            else if (t->max.kind == Kmax::FIT_CONTENT) {
                // A fit-content limit may grow up to its argument and no further. Other limits
                // that are already finite get no room in this first round.
                const float arg = resolve(s.tree, t->max.value, s.inner_size).value_or(INF);
                t->cap = std::max(0.0f, arg - affected_size(*t, target));
            } else t->cap = 0.0f;
        }
        distribute_equally(chosen, extra);
        float left = extra;
        for (GridTrack* t : chosen) left -= t->incurred;
        // ... then beyond the limits (a fit-content track's limit stays its cap).
        if (left > 1e-5f) {
            growing.clear();
            // The first pass takes the tracks `beyond` prefers. Only if there are none does the
            // second pass take all the affected ones.
            for (std::size_t pass = 0; pass < 2 && growing.empty(); ++pass) {
                for (GridTrack* t : chosen) {
                    if (pass == 0 && !beyond(*t)) continue;
                    growing.push_back(t);
                }
            }
            for (GridTrack* t : growing) {
                if (!(target == Target::LIMIT && t->max.kind == Kmax::FIT_CONTENT)) t->cap = INF;
            }
            // Continues from the shares already in `incurred`, now with the caps lifted.
            distribute_equally(growing, left);
        }
        // Items that share a track do not add up: the largest growth that one of them needs is
        // enough for all.
        for (GridTrack* t : chosen) t->planned = std::max(t->planned, t->incurred);
        any = true;
    }
    if (!any) return;
    for (GridTrack& t : s.tracks) {
        if (t.planned <= 0.0f) continue;
        if (target == Target::BASE) {
            t.base += t.planned;
        } else if (t.limit == INF) {
            // A limit set for the first time starts from the base. The flag lets the next limit
            // distribution raise it freely, although it is now finite.
            t.limit = t.base + t.planned;
            t.infinitely_growable = true;
        } else {
            t.limit += t.planned;
        }
    }
}

void raise_limits_to_bases(TrackSizer& s) {
    for (GridTrack& t : s.tracks) {
        // An unset limit stays unset, as INF is never below a base.
        if (t.limit != INF && t.limit < t.base) t.limit = t.base;
    }
}

// ---- 12.5 Resolve intrinsic track sizes ----------------------------------------------------

/// Step 2: size tracks to fit items with a span of 1 (flexible tracks wait for step 4).
void size_single_span_items(TrackSizer& s) {
    // The scratch `cap` collects limits here. The value -1 means that no item has contributed,
    // which keeps it apart from a real contribution of 0.
    for (GridTrack& t : s.tracks) t.cap = -1.0f;  // the largest limit contribution so far
    for (GridItem& it : s.items) {
        const GridSpan span = it.span(s.axis);
        if (span.size() != 1) continue;
        GridTrack& t = s.tracks[static_cast<std::size_t>(span.start)];
        // Flexible tracks get their base in step 4, and collapsed ones must stay at zero.
        if (t.is_flexible() || t.collapsed) continue;
        switch (t.min.kind) {
        case Kmin::MIN_CONTENT: t.base = std::max(t.base, min_content(s, it)); break;
        case Kmin::MAX_CONTENT: t.base = std::max(t.base, max_content(s, it)); break;
        case Kmin::AUTO: t.base = std::max(t.base, auto_minimum_contribution(s, it)); break;
        case Kmin::FIXED: break;
        }
        // The limit is gathered apart from t.limit, which may be INF, and a maximum taken with INF
        // would never come down.
        float& acc = t.cap;
        switch (t.max.kind) {
        case Kmax::MIN_CONTENT: acc = std::max(acc, min_content(s, it)); break;
        case Kmax::MAX_CONTENT:
        case Kmax::AUTO: acc = std::max(acc, max_content(s, it)); break;
        case Kmax::FIT_CONTENT: {
            const float arg = resolve(s.tree, t.max.value, s.inner_size).value_or(INF);
            // The content's size, but not above the argument: fit-content(200px) around content of
            // 320 gives 200, and around content of 150 gives 150.
            acc = std::max(acc, std::min(max_content(s, it), arg));
            break;
        }
        default: break;
        }
    }
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        // Tracks without a contribution keep the limit from initialization: a fixed size, or INF
        // if it is still unset.
        if (s.tracks[i].cap >= 0.0f) s.tracks[i].limit = s.tracks[i].cap;
    }
    raise_limits_to_bases(s);
}

/// Step 3: items spanning several tracks, none of them flexible, by increasing span.
void size_multi_span_items(TrackSizer& s) {
    // The ordered set yields each span size once, smallest first. Larger spans then ask only for
    // what the smaller ones have not already provided.
    std::set<int> spans;
    for (const GridItem& it : s.items) {
        const GridSpan sp = it.span(s.axis);
        if (sp.size() > 1 && !spans_flexible(s.tracks, sp)) spans.insert(sp.size());
    }
    const bool max_content_constrained = s.available.kind == AvailableSpace::Kind::MAX_CONTENT;
    for (int n : spans) {
        std::vector<GridItem*> group;
        for (GridItem& it : s.items) {
            const GridSpan sp = it.span(s.axis);
            if (sp.size() == n && !spans_flexible(s.tracks, sp)) group.push_back(&it);
        }
        const auto max_content_max = [](const GridTrack& t) {
            return t.max.kind == Kmax::MAX_CONTENT || t.max.kind == Kmax::AUTO;
        };
        // a. intrinsic minimums, b. content-based minimums, c. max-content minimums
        distribute_extra_space(s, group, min_is_intrinsic, [&](GridItem& it) { return auto_minimum_contribution(s, it); },
                               Target::BASE, max_is_intrinsic);
        // Tracks already enlarged by the previous call count with their new bases, so only what is
        // still lacking is distributed.
        distribute_extra_space(
            s, group, [](const GridTrack& t) { return t.min.kind == Kmin::MIN_CONTENT || t.min.kind == Kmin::MAX_CONTENT; },
            [&](GridItem& it) { return min_content(s, it); }, Target::BASE, max_is_intrinsic);
        distribute_extra_space(
            s, group,
            [&](const GridTrack& t) {
                // Under a max-content constraint an auto minimum also grows to the max-content
                // contribution.
                return t.min.kind == Kmin::MAX_CONTENT || (t.min.kind == Kmin::AUTO && max_content_constrained);
            },
            [&](GridItem& it) { return max_content(s, it); }, Target::BASE, max_content_max);
        // d. growth limits below bases, e. intrinsic maximums, f. max-content maximums
        raise_limits_to_bases(s);
        // Limits first grow to the min-content contribution. Tracks whose limit was unset until
        // now are marked, so the call after this one can raise them further.
        distribute_extra_space(s, group, max_is_intrinsic, [&](GridItem& it) { return min_content(s, it); },
                               Target::LIMIT, any_track);
        distribute_extra_space(
            s, group,
            [](const GridTrack& t) {
                return t.max.kind == Kmax::MAX_CONTENT || t.max.kind == Kmax::AUTO || t.max.kind == Kmax::FIT_CONTENT;
            },
            [&](GridItem& it) { return max_content(s, it); }, Target::LIMIT, any_track);
        // The mark only links the two limit distributions of one span size, and must not carry
        // over to the next size.
        for (GridTrack& t : s.tracks) t.infinitely_growable = false;
    }
}

/// Step 4: items spanning flexible tracks feed the flexible tracks' intrinsic minimums.
void size_flexible_span_items(TrackSizer& s) {
    std::vector<GridItem*> group;
    for (GridItem& it : s.items) {
        // Items spanning a single flexible track belong here too, since step 2 passed them over.
        if (spans_flexible(s.tracks, it.span(s.axis))) group.push_back(&it);
    }
    if (group.empty()) return;
    std::sort(group.begin(), group.end(),
              [&](GridItem* a, GridItem* b) { return a->span(s.axis).size() < b->span(s.axis).size(); });
    // Only flexible tracks with an intrinsic minimum grow. The bases of the other spanned tracks
    // are still subtracted from the contribution first.
    distribute_extra_space(s, group, [](const GridTrack& t) { return t.is_flexible() && min_is_intrinsic(t); },
                           [&](GridItem& it) { return auto_minimum_contribution(s, it); }, Target::BASE, any_track);
    raise_limits_to_bases(s);
}

// ---- 12.6 Maximize tracks ------------------------------------------------------------------

float used_space(const TrackSizer& s) {
    // The span covers every track, so this is the used size of the whole axis, without gaps for
    // collapsed tracks.
    float sum = gaps_between(s.tracks, {0, static_cast<int>(s.tracks.size())}, s.gap);
    for (const GridTrack& t : s.tracks) sum += t.base;
    return sum;
}

void maximize_tracks(TrackSizer& s) {
    if (s.available.kind == AvailableSpace::Kind::MAX_CONTENT) {
        // Limits must be finite here, which is why size_tracks() replaces the unset ones
        // beforehand.
        for (GridTrack& t : s.tracks) t.base = std::max(t.base, t.limit);
        return;
    }
    // Under a min-content constraint there is no free space to hand out, and the bases stay as
    // they are.
    if (!s.available.is_definite()) return;
    const float free = s.available.value - used_space(s);
    if (free <= 0.0f) return;
    std::vector<GridTrack*> all;
    for (GridTrack& t : s.tracks) {
        if (t.collapsed) continue;
        t.incurred = 0.0f;
        // Flexible tracks arrive with their limit equal to their base, so they have no room here
        // and the free space is left for the fr step.
        t.cap = std::max(0.0f, t.limit - t.base);
        all.push_back(&t);
    }
    distribute_equally(all, free);
    for (GridTrack* t : all) t->base += t->incurred;
}

// ---- 12.7 Expand flexible tracks -----------------------------------------------------------

/// 12.7.1 Find the size of an fr over a span of tracks and a space to fill.
float find_fr_size(const std::vector<GridTrack>& tracks, GridSpan span, float space, float gap) {
    // Marks flexible tracks whose base is larger than their share. They count as fixed in the next
    // round.
    std::vector<bool> inflexible(tracks.size(), false);
    for (;;) {
        float leftover = space - gaps_between(tracks, span, gap);
        float flex_sum = 0.0f;
        for (int i = span.start; i < span.end; ++i) {
            const GridTrack& t = tracks[static_cast<std::size_t>(i)];
            if (t.collapsed) continue;
            if (t.is_flexible() && !inflexible[static_cast<std::size_t>(i)]) flex_sum += t.flex_factor();
            else leftover -= t.base;
        }
        // The divisor is at least 1, so factors that sum to less than 1 do not fill the space: one
        // 0.5fr track in a space of 200 gives an fr of 200 and a track of 100.
        const float fr = leftover / std::max(flex_sum, 1.0f);
        bool restart = false;
        for (int i = span.start; i < span.end; ++i) {
            const GridTrack& t = tracks[static_cast<std::size_t>(i)];
            if (t.is_flexible() && !t.collapsed && !inflexible[static_cast<std::size_t>(i)] &&
                fr * t.flex_factor() < t.base) {
                inflexible[static_cast<std::size_t>(i)] = true;
                restart = true;
            }
        }
        if (!restart) return fr;
    }
}

void expand_flexible_tracks(TrackSizer& s) {
    bool has_flex = false;
    for (const GridTrack& t : s.tracks) has_flex |= t.is_flexible() && !t.collapsed;
    // Under a min-content constraint the fr is zero, so flexible tracks keep their bases.
    if (!has_flex || s.available.kind == AvailableSpace::Kind::MIN_CONTENT) return;
    const GridSpan all{0, static_cast<int>(s.tracks.size())};
    float fr = 0.0f;
    if (s.available.is_definite()) {
        fr = find_fr_size(s.tracks, all, s.available.value, s.gap);
    } else {
        for (const GridTrack& t : s.tracks) {
            if (t.is_flexible() && !t.collapsed) {
                // Without a definite size, the fr must be large enough for each flexible track's
                // base. A factor below 1 does not scale the base up: 0.5fr with a base of 80 asks
                // for 80, not 160.
                fr = std::max(fr, t.flex_factor() > 1.0f ? t.base / t.flex_factor() : t.base);
            }
        }
        for (GridItem& it : s.items) {
            const GridSpan sp = it.span(s.axis);
            // The fr must also let each item reach its max-content size over its own span, so the
            // largest demand wins.
            if (spans_flexible(s.tracks, sp)) fr = std::max(fr, find_fr_size(s.tracks, sp, max_content(s, it), s.gap));
        }
        // A grid that this fraction would make larger than its max size (or smaller than its
        // min size) is sized again as if that size were the space to fill.
        float total = gaps_between(s.tracks, all, s.gap);
        for (const GridTrack& t : s.tracks) {
            // The size each track would get from this fr, using the same rule as the final loop,
            // so the total compared with the limits is the real one.
            if (!t.collapsed) total += t.is_flexible() ? std::max(t.base, fr * t.flex_factor()) : t.base;
        }
        if (s.limits.max && total > *s.limits.max) fr = find_fr_size(s.tracks, all, *s.limits.max, s.gap);
        else if (s.limits.min && total < *s.limits.min) fr = find_fr_size(s.tracks, all, *s.limits.min, s.gap);
    }
    for (GridTrack& t : s.tracks) {
        // A base never shrinks, even where the fr share is smaller.
        if (t.is_flexible() && !t.collapsed) t.base = std::max(t.base, fr * t.flex_factor());
    }
}

// ---- 12.8 Stretch auto tracks --------------------------------------------------------------

void stretch_auto_tracks(TrackSizer& s) {
    // An absent alignment stretches too; any other value leaves the free space to content
    // alignment.
    if (s.alignment && *s.alignment != AlignContent::STRETCH) return;
    if (!s.available.is_definite()) return;
    const float free = s.available.value - used_space(s);
    if (free <= 0.0f) return;
    std::size_t n = 0;
    for (const GridTrack& t : s.tracks) n += (!t.collapsed && t.max.kind == Kmax::AUTO) ? 1 : 0;
    if (n == 0) return;
    for (GridTrack& t : s.tracks) {
        // `free` was computed before the loop, so all shares are equal: 60 left over and two auto
        // tracks give 30 each.
        if (!t.collapsed && t.max.kind == Kmax::AUTO) t.base += free / static_cast<float>(n);
    }
}

}  // namespace

// Needs the tracks' offsets to be set, because it measures from edge to edge. An empty span has no
// tracks to read and gives 0.
float area_size(const std::vector<GridTrack>& tracks, GridSpan span) {
    if (span.size() <= 0) return 0.0f;
    const GridTrack& first = tracks[static_cast<std::size_t>(span.start)];
    const GridTrack& last = tracks[static_cast<std::size_t>(span.end - 1)];
    // Columns of a right-to-left grid run the other way: take the outer edges either way.
    return std::max(first.offset + first.base, last.offset + last.base) - std::min(first.offset, last.offset);
}

// Reads no offsets, so it also works before the tracks are positioned.
float span_size(const std::vector<GridTrack>& tracks, GridSpan span, float gap) {
    float sum = gaps_between(tracks, span, gap);
    for (int i = span.start; i < span.end; ++i) sum += tracks[static_cast<std::size_t>(i)].base;
    return sum;
}

void size_tracks(LayoutTree& tree, AbsoluteAxis axis, std::vector<GridTrack>& tracks, std::vector<GridItem>& items,
                 AvailableSpace available, OptionalFloat inner_size, InnerLimits limits, float gap,
                 std::optional<AlignContent> content_alignment, const std::vector<GridTrack>& other_tracks) {
    // The values follow the member order of TrackSizer, so the two must be changed together.
    TrackSizer s{tree, axis, tracks, items, available, inner_size, limits, gap, content_alignment, other_tracks};
    initialize_track_sizes(s);
    size_single_span_items(s);
    size_multi_span_items(s);
    size_flexible_span_items(s);
    for (GridTrack& t : s.tracks) {
        // Limits that no item has set become the base. This must come before maximizing, which
        // would otherwise grow those tracks without bound.
        if (t.limit == INF) t.limit = t.base;
    }
    // The last three steps each work out the free space from the bases the previous one left.
    // Tracks grow to their limits first, then flexible tracks fill the space, and auto tracks
    // stretch into what remains.
    maximize_tracks(s);
    expand_flexible_tracks(s);
    stretch_auto_tracks(s);
}

}  // namespace plokk::detail
