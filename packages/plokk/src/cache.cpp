/*
 * Remembers layout results so that a repeated request with the same constraints need not be
 * computed again. A full layout goes into a single final entry, and size measurements go into a
 * small table of slots chosen by the shape of the request. A lookup compares sizing mode, parent
 * size, known sizes and available space; full layouts must match strictly, while measurements may
 * also match by their result.
 */
#include <plokk/cache.hpp>

#include <cmath>
#include <limits>

namespace plokk {

bool AvailableSpace::roughly_equals(const AvailableSpace& o) const {
    if (kind != o.kind) return false;
    if (kind != Kind::DEFINITE) return true;
    return std::fabs(value - o.value) < std::numeric_limits<float>::epsilon();
}

namespace {

// A known size makes the available space on that axis irrelevant. Unless `exact`, it may also
// equal the entry's result: a box measured at 120 with no known width also answers a request with
// known width 120.
bool axis_matches(OptionalFloat known, OptionalFloat entry_known, float entry_size, const AvailableSpace& avail,
                  const AvailableSpace& entry_avail, bool exact) {
    const bool known_ok = known == entry_known || (!exact && known && *known == entry_size);
    if (!known_ok) return false;
    return known || entry_avail.roughly_equals(avail);
}

/// `exact`: known sizes must equal the entry's known sizes (no "equals its result" rule); an
/// entry that computed one axis only has no result on the other.
bool entry_matches(const OptionalSize& known, const Size<AvailableSpace>& avail, const OptionalSize& entry_known,
                   const Size<AvailableSpace>& entry_avail, Size<float> entry_size, bool exact,
                   RequestedAxis entry_axis = RequestedAxis::BOTH) {
    // Block layout returns height 0 when asked for the width only, so that 0 must not pass for a
    // measured height.
    const bool exact_w = exact || entry_axis == RequestedAxis::VERTICAL;
    const bool exact_h = exact || entry_axis == RequestedAxis::HORIZONTAL;
    return axis_matches(known.width, entry_known.width, entry_size.width, avail.width, entry_avail.width, exact_w) &&
           axis_matches(known.height, entry_known.height, entry_size.height, avail.height, entry_avail.height,
                        exact_h);
}

}  // namespace

std::optional<LayoutOutput> Cache::get(const OptionalSize& known, const Size<AvailableSpace>& avail,
                                       RunMode run_mode, SizingMode sizing_mode,
                                       const OptionalSize& parent_size, RequestedAxis axis) const {
    switch (run_mode) {
    case RunMode::PERFORM_LAYOUT:
        if (final_ && final_->sizing_mode == sizing_mode && final_->parent_size == parent_size &&
            entry_matches(known, avail, final_->known_dimensions, final_->available_space, final_->output.size, true)) {
            return final_->output;
        }
        return std::nullopt;
    case RunMode::COMPUTE_SIZE:
        // All slots are searched, not just the request's own: the entry whose result equals a
        // known width may have been stored with no known width, in another slot.
        for (const auto& e : measures_) {
            if (e && e->sizing_mode == sizing_mode && e->parent_size == parent_size &&
                (e->axis == RequestedAxis::BOTH || e->axis == axis) &&
                entry_matches(known, avail, e->known_dimensions, e->available_space, e->size, false, e->axis)) {
                return LayoutOutput::from_size(e->size);
            }
        }
        return std::nullopt;
    case RunMode::PERFORM_HIDDEN_LAYOUT: break;
    }
    return std::nullopt;
}

// Slots run from 0 to 8: both sizes known, one known (1 to 4), or none, where min-content on both
// axes gives 5 + 1 + 2 = 8. Definite and max-content space share a slot, so the later measurement
// replaces the earlier.
std::size_t Cache::measure_slot(const OptionalSize& known, const Size<AvailableSpace>& avail) {
    const bool w_min = avail.width.kind == AvailableSpace::Kind::MIN_CONTENT;
    const bool h_min = avail.height.kind == AvailableSpace::Kind::MIN_CONTENT;
    if (known.width && known.height) return 0;
    if (known.width) return h_min ? 2 : 1;
    if (known.height) return w_min ? 4 : 3;
    return 5 + (w_min ? 1 : 0) + (h_min ? 2 : 0);
}

void Cache::store(const OptionalSize& known, const Size<AvailableSpace>& avail, RunMode run_mode,
                  const LayoutOutput& output, SizingMode sizing_mode, const OptionalSize& parent_size,
                  RequestedAxis axis) {
    switch (run_mode) {
    case RunMode::PERFORM_LAYOUT:
        final_ = FinalEntry{known, parent_size, avail, sizing_mode, output};
        rounded_.reset();
        break;
    case RunMode::COMPUTE_SIZE:
        measures_[measure_slot(known, avail)] = MeasureEntry{known, parent_size, avail, sizing_mode, axis, output.size};
        break;
    case RunMode::PERFORM_HIDDEN_LAYOUT: return;
    }
    empty_ = false;
}

void Cache::clear() {
    // Done before the early return because empty_ tracks only the final entry and the
    // measurements.
    rounded_.reset();
    if (empty_) return;
    final_.reset();
    for (auto& e : measures_) e.reset();
    empty_ = true;
}

}  // namespace plokk
