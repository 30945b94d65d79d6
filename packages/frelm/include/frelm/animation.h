// CSS transitions and animations: the node-keyed set, their states and timing, the
// per-frame tick, and the interpolation of animatable computed values.
#pragma once

#include <frelm/computed.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace frelm {

enum class AnimationState : std::uint8_t { Pending = 0, Running = 1, Paused = 2, Finished = 3, Canceled = 4 };

struct TimingFunction {
    enum class Kind : std::uint8_t { Linear, CubicBezier, Steps };
    enum class StepPosition : std::uint8_t { Start, End, JumpNone, JumpBoth };
    Kind kind = Kind::CubicBezier;
    float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1.0f;  // "ease"
    int steps = 1;
    StepPosition position = StepPosition::End;

    /// A timing function from its CSS text ("ease-in", "cubic-bezier(...)", "steps(4, end)", ...).
    static std::optional<TimingFunction> parse(std::string_view text);
    /// The output progress for an input progress in [0, 1].
    double apply(double progress) const;
};

/// One animatable value: a number (opacity and plain numbers), a length in px, a colour or
/// a transform list.
struct AnimatedValue {
    enum class Kind : std::uint8_t { Number, Length, Color, Transform };
    Kind kind = Kind::Number;
    float number = 0;  // Number and Length
    Rgba color;
    std::vector<TransformOp> transform;
    bool operator==(const AnimatedValue&) const = default;
};

/// The value at `progress` between two values of one kind (past 0..1 it extrapolates;
/// colours clamp). Values of different kinds, or transform lists that do not pair up,
/// switch at the half-way point.
AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double progress);
/// The animatable value of a property (by CSS name) in a style; none for properties that
/// do not animate here (or values that are not plain lengths).
std::optional<AnimatedValue> animated_value(const ComputedValues& style, std::string_view property);
/// Writes an animatable value into a style.
void set_animated_value(ComputedValues& style, std::string_view property, const AnimatedValue& value);

struct Transition {
    std::string property;
    AnimatedValue from, to;
    double start = 0;     // seconds, the delay included
    double duration = 0;  // seconds
    TimingFunction timing;
    AnimationState state = AnimationState::Pending;
    bool is_new = true;
    /// The value at time `now` (the end value once finished).
    AnimatedValue value_at(double now) const;
};

struct Animation {
    std::string name;
    double start = 0;     // of the current iteration, seconds
    double duration = 0;  // of one iteration, seconds
    bool infinite = false;
    double current_iteration = 0, iteration_count = 1;
    TimingFunction timing;
    AnimationState state = AnimationState::Pending;
    bool is_new = true;
    /// Moves a running animation on to its next iteration (and its start time forward by
    /// one duration) when the current iteration has ended and another remains.
    void iterate(double now);
};

struct ElementAnimations {
    std::vector<Animation> animations;
    std::vector<Transition> transitions;
};

/// The running animations and transitions of a document, keyed by node id.
class AnimationSet {
public:
    void add_transition(std::uint64_t node, Transition t);
    void add_animation(std::uint64_t node, Animation a);
    /// Advances every state to `now`. `visit(node)` is called for each entry first (the
    /// document raises the node's restyle hint there); an entry whose node is gone
    /// (`visit` answers false) is dropped, not advanced.
    void tick(double now, const std::function<bool(std::uint64_t)>& visit);
    /// Drops every entry of a node (it left the document).
    void remove_node(std::uint64_t node);
    /// Removes canceled entries, clears the is-new flags and drops empty entries.
    void clean_up();
    /// Whether some animation or transition is still pending or running.
    bool has_active_animations() const;
    bool has_entry(std::uint64_t node) const;
    std::optional<ElementAnimations> find(std::uint64_t node) const;
    std::size_t size() const;

    /// During a restyle of `node`: starts transitions for the transitioned properties that
    /// changed from `old_style` to `new_style`, and writes the current value of every
    /// running transition into `new_style`.
    void apply(std::uint64_t node, const ComputedValues* old_style, ComputedStyle& new_style, double now);

private:
    mutable std::shared_mutex mutex_;
    std::map<std::uint64_t, ElementAnimations> entries_;
};

}  // namespace frelm
