// The per-node layout cache: one entry for the last full layout, nine for measurements.
#pragma once

#include <array>
#include <optional>

#include <plokk/layout.hpp>

namespace plokk {

class Cache {
public:
    static constexpr std::size_t MEASURE_SLOTS = 9;

    /// Looks up a result. PERFORM_LAYOUT consults only the final entry; COMPUTE_SIZE scans the
    /// measure entries in slot order and answers with the cached size only;
    /// PERFORM_HIDDEN_LAYOUT never hits. A measure entry matches when, per axis, the known
    /// dimension equals the entry's known dimension or its resulting size, and, without a
    /// known dimension, the available space is roughly equal. The final entry matches only
    /// the known dimensions it was computed with: a box given a size lays out its
    /// percentage-sized children against it, one that found the same size itself does not.
    /// Every entry must also have been computed in the same sizing mode (a content-size
    /// measurement ignores the node's own size styles) and against the same percentage bases
    /// (`parent_size`: the node's percentage margins, padding and sizes resolve against it). A
    /// measurement that computed one axis only (`axis`) answers requests for that axis only.
    std::optional<LayoutOutput> get(const OptionalSize& known_dimensions,
                                    const Size<AvailableSpace>& available_space, RunMode run_mode,
                                    SizingMode sizing_mode = SizingMode::INHERENT_SIZE,
                                    const OptionalSize& parent_size = {},
                                    RequestedAxis axis = RequestedAxis::BOTH) const;

    /// Stores a result: PERFORM_LAYOUT into the final entry, COMPUTE_SIZE into the measure
    /// slot chosen by which dimensions are known and which axes are min-content constrained.
    /// Storing a measurement keeps the final entry: the caller drops it (drop_final) when the
    /// measurement laid out descendants again, moving them from where the last full layout
    /// left them.
    void store(const OptionalSize& known_dimensions, const Size<AvailableSpace>& available_space,
               RunMode run_mode, const LayoutOutput& output,
               SizingMode sizing_mode = SizingMode::INHERENT_SIZE, const OptionalSize& parent_size = {},
               RequestedAxis axis = RequestedAxis::BOTH);

    /// Forgets the final entry only.
    void drop_final() {
        final_.reset();
        rounded_.reset();
    }

    void clear();
    bool is_empty() const { return empty_; }

    /// Rounding bookkeeping. A node's descendants are laid out again only through a new full
    /// layout of the node (or a measurement that drops it), so while the final entry stands
    /// and the node's own unrounded layout and parent origin are those it was last rounded
    /// from, its whole subtree's final layouts are still right.
    bool is_rounded(const Layout& unrounded, Point<float> parent_origin) const {
        return rounded_ && final_ && rounded_->parent_origin == parent_origin && rounded_->unrounded == unrounded;
    }
    void mark_rounded(const Layout& unrounded, Point<float> parent_origin) {
        rounded_ = Rounded{unrounded, parent_origin};
    }

    /// The measure slot a COMPUTE_SIZE result is kept in (0..8).
    static std::size_t measure_slot(const OptionalSize& known_dimensions,
                                    const Size<AvailableSpace>& available_space);

private:
    struct FinalEntry {
        OptionalSize known_dimensions;
        OptionalSize parent_size;
        Size<AvailableSpace> available_space;
        SizingMode sizing_mode;
        LayoutOutput output;
    };
    struct MeasureEntry {
        OptionalSize known_dimensions;
        OptionalSize parent_size;
        Size<AvailableSpace> available_space;
        SizingMode sizing_mode;
        RequestedAxis axis;
        Size<float> size;
    };

    struct Rounded {
        Layout unrounded;
        Point<float> parent_origin;
    };

    std::optional<FinalEntry> final_;
    std::optional<Rounded> rounded_;
    std::array<std::optional<MeasureEntry>, MEASURE_SLOTS> measures_{};
    bool empty_ = true;
};

}  // namespace plokk
