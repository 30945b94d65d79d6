// Internal records of the grid formatting context (CSS Grid Layout Module Level 2), shared by
// the placement, track sizing and container files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common.hpp"

namespace plokk::detail {

/// Line positions are "origin-zero": line 1 of the explicit grid is 0, line N+1 is N; implicit
/// lines before the explicit grid are negative.
struct GridSpan {
    int start = 0;
    int end = 1;
    int size() const { return end - start; }
};

/// One axis of the explicit grid: expanded track list and the line names.
struct ExplicitAxis {
    std::vector<TrackSizing> tracks;
    std::vector<bool> from_auto_fit;  // per track: part of an auto-fit repetition
    std::map<std::string, std::vector<int>> line_names;  // name -> ascending line positions
    int track_count() const { return static_cast<int>(tracks.size()); }
};

struct GridTrack {
    MinTrackSizing min{};
    MaxTrackSizing max{};
    bool collapsed = false;
    float base = 0.0f;
    float limit = 0.0f;  // growth limit; INF while unset
    bool infinitely_growable = false;
    float planned = 0.0f;
    float incurred = 0.0f;
    float cap = 0.0f;        // how far a distribution may grow the track (scratch)
    bool saturated = false;  // reached its cap in a distribution (scratch)
    float offset = 0.0f;  // start of the track from the container's border box

    bool is_flexible() const { return max.kind == MaxTrackSizing::Kind::FRACTION; }
    float flex_factor() const { return is_flexible() ? max.fraction : 0.0f; }
};

struct GridItem {
    NodeId id = 0;
    std::uint32_t order = 0;
    const LayoutStyle* style = nullptr;
    GridSpan column;  // track indices into the full track lists after placement
    GridSpan row;
    BoxModel box;
    bool box_has_percentages = false;  // margins, padding or borders resolve against the area
    // Contribution cache per axis (0 columns, 1 rows): min-content, max-content, minimum.
    OptionalFloat min_content[2];
    OptionalFloat max_content[2];
    OptionalFloat minimum[2];
    OptionalFloat known_width;  // used border-box width once columns are sized (for row contributions)
    float baseline_shim = 0.0f;  // space above a baseline-aligned item that lines its baseline up

    const GridSpan& span(AbsoluteAxis a) const { return a == AbsoluteAxis::HORIZONTAL ? column : row; }
    GridSpan& span(AbsoluteAxis a) { return a == AbsoluteAxis::HORIZONTAL ? column : row; }
};

// ---- grid_placement.cpp --------------------------------------------------------------------

/// 7.1 The explicit grid: templates with repeat() expanded (auto-fill/auto-fit counts from the
/// container's size), line names and implicit area lines.
ExplicitAxis resolve_explicit_axis(LayoutTree& tree, const LayoutStyle& style, AbsoluteAxis axis,
                                   OptionalFloat inner_size, OptionalFloat inner_max, OptionalFloat inner_min,
                                   float gap);

struct PlacementResult {
    int column_offset = 0;  // number of implicit tracks before the explicit grid
    int row_offset = 0;
    int column_count = 0;  // total tracks including implicit ones
    int row_count = 0;
};

/// 8.5 Grid item placement algorithm. Fills each item's column and row spans (origin-zero
/// positions first, then shifted to track indices) and reports the implicit grid's extent.
PlacementResult place_grid_items(std::vector<GridItem>& items, const ExplicitAxis& columns, const ExplicitAxis& rows,
                                 GridAutoFlow flow);

/// 9.1 The line an absolutely positioned child's placement names, or none for auto and spans
/// (the padding edge then bounds its containing block).
std::optional<int> absolute_line(const ExplicitAxis& axis, const GridPlacement& placement, bool is_start);

// ---- grid_tracks.cpp -----------------------------------------------------------------------

/// The container's inner size limits on one axis (from its min and max sizes), which bound
/// flexible tracks sized without a definite size.
struct InnerLimits {
    OptionalFloat min;
    OptionalFloat max;
};

/// 12.3 Track sizing algorithm for one axis. `other_tracks` are the other axis's tracks, sized
/// and positioned (their offsets set), or empty.
void size_tracks(LayoutTree& tree, AbsoluteAxis axis, std::vector<GridTrack>& tracks, std::vector<GridItem>& items,
                 AvailableSpace available, OptionalFloat inner_size, InnerLimits limits, float gap,
                 std::optional<AlignContent> content_alignment, const std::vector<GridTrack>& other_tracks);

/// Size of a span of tracks including the gaps between them.
float span_size(const std::vector<GridTrack>& tracks, GridSpan span, float gap);

/// Size of a grid area along one axis from its positioned tracks: the gaps and any space that
/// content alignment distributed between the tracks count.
float area_size(const std::vector<GridTrack>& tracks, GridSpan span);

}  // namespace plokk::detail
