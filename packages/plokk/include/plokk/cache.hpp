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
    /// PERFORM_HIDDEN_LAYOUT never hits. An entry matches when, per axis, the known dimension
    /// equals the entry's known dimension or its resulting size, and, without a known
    /// dimension, the available space is roughly equal.
    std::optional<LayoutOutput> get(const OptionalSize& known_dimensions,
                                    const Size<AvailableSpace>& available_space,
                                    RunMode run_mode) const;

    /// Stores a result: PERFORM_LAYOUT into the final entry, COMPUTE_SIZE into the measure
    /// slot chosen by which dimensions are known and which axes are min-content constrained.
    void store(const OptionalSize& known_dimensions, const Size<AvailableSpace>& available_space,
               RunMode run_mode, const LayoutOutput& output);

    void clear();
    bool is_empty() const { return empty_; }

    /// The measure slot a COMPUTE_SIZE result is kept in (0..8).
    static std::size_t measure_slot(const OptionalSize& known_dimensions,
                                    const Size<AvailableSpace>& available_space);

private:
    struct FinalEntry {
        OptionalSize known_dimensions;
        Size<AvailableSpace> available_space;
        LayoutOutput output;
    };
    struct MeasureEntry {
        OptionalSize known_dimensions;
        Size<AvailableSpace> available_space;
        Size<float> size;
    };

    std::optional<FinalEntry> final_;
    std::array<std::optional<MeasureEntry>, MEASURE_SLOTS> measures_{};
    bool empty_ = true;
};

}  // namespace plokk
