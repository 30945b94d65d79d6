// Transitions and animations: timing functions, interpolation, the set and its tick.
#include <frelm/animation.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace frelm {

// ---- timing functions ------------------------------------------------------------------------

namespace {

// Strips only spaces, tabs and newlines; other control characters stay and make the parsers below
// refuse the text. The result is a view into the caller's storage, so it must not outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only and independently of the locale; other bytes, including UTF-8
// sequences, pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Accepts the text only if the whole of it is one finite number, so "1x", "inf" and an overflowing
// "1e999" all give none.
std::optional<double> parse_number(std::string_view s) {
    // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
    std::string t(trim(s));
    // Without this test empty text would pass: strtod consumes nothing, end equals the end of the
    // string, and the value would be 0.
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Yields at least one piece: empty text gives one empty piece, and "a,,b" gives three with an
// empty middle. Callers can therefore check the argument count first and let the number parser
// refuse empty pieces. The pieces are views into `s`.
std::vector<std::string_view> split_args(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (true) {
        std::size_t j = s.find(',', i);
        out.push_back(trim(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i)));
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return out;
}

// Seconds from "0.3s" / "300ms"; none for anything else.
std::optional<double> parse_time(std::string_view text) {
    std::string t = lower(trim(text));
    // Milliseconds are tested first because "300ms" also ends in "s"; the seconds branch would be
    // left with "300m" and fail. Here it becomes 300 / 1000 = 0.3.
    if (t.size() > 2 && t.ends_with("ms")) {
        auto v = parse_number(std::string_view(t).substr(0, t.size() - 2));
        return v ? std::optional(*v / 1000.0) : std::nullopt;
    }
    // A unit is required, so a bare "0" gives none. Negative times are accepted, which lets a
    // delay start a transition partway through.
    if (t.size() > 1 && t.back() == 's') return parse_number(std::string_view(t).substr(0, t.size() - 1));
    return std::nullopt;
}

// The cubic Bernstein form with its first term dropped (it is multiplied by 0) and its last
// multiplied by 1. It serves both x and y, with `a` and `b` as the two inner control points'
// coordinates.
double bezier(double a, double b, double t) {  // one coordinate, end points 0 and 1
    double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

}  // namespace

// Keywords are matched first, then the text is split at the first parenthesis into a name and
// arguments. The two lambdas fill the shared `f` and return a copy of it. Anything not recognised
// in full gives none, leaving the fallback to the caller.
std::optional<TimingFunction> TimingFunction::parse(std::string_view text) {
    std::string t = lower(trim(text));
    TimingFunction f;
    auto bez = [&](float a, float b, float c, float d) {
        f.kind = Kind::CubicBezier;
        f.x1 = a, f.y1 = b, f.x2 = c, f.y2 = d;
        return f;
    };
    auto steps = [&](int n, StepPosition p) {
        f.kind = Kind::Steps;
        f.steps = n;
        f.position = p;
        return f;
    };
    if (t == "linear") { f.kind = Kind::Linear; return f; }
    if (t == "ease") return bez(0.25f, 0.1f, 0.25f, 1.0f);
    if (t == "ease-in") return bez(0.42f, 0.0f, 1.0f, 1.0f);
    if (t == "ease-out") return bez(0.0f, 0.0f, 0.58f, 1.0f);
    if (t == "ease-in-out") return bez(0.42f, 0.0f, 0.58f, 1.0f);
    if (t == "step-start") return steps(1, StepPosition::Start);
    if (t == "step-end") return steps(1, StepPosition::End);
    if (!t.ends_with(")")) return std::nullopt;
    std::size_t open = t.find('(');
    if (open == std::string::npos) return std::nullopt;
    std::string name = t.substr(0, open);
    // The text ends in ")" and contains "(", so the length cannot go below zero. For "steps(4,
    // end)", size 13 and open 5 select 6 characters from index 6: "4, end".
    auto args = split_args(std::string_view(t).substr(open + 1, t.size() - open - 2));
    if (name == "cubic-bezier" && args.size() == 4) {
        double v[4];
        for (int i = 0; i < 4; ++i) {
            auto n = parse_number(args[std::size_t(i)]);
            if (!n) return std::nullopt;
            v[i] = *n;
        }
        // Only the x coordinates are limited. Within 0..1 they keep x(t) from running backwards,
        // which the bisection in apply() relies on. The y coordinates may lie outside, so the
        // eased progress can go below 0 or above 1.
        if (v[0] < 0 || v[0] > 1 || v[2] < 0 || v[2] > 1) return std::nullopt;
        return bez(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
    }
    if (name == "steps" && (args.size() == 1 || args.size() == 2)) {
        auto n = parse_number(args[0]);
        // A whole number from 1 to 1e6 keeps the conversion to int exact and the divisor in
        // apply() positive.
        if (!n || *n != std::floor(*n) || *n < 1 || *n > 1e6) return std::nullopt;
        StepPosition p = StepPosition::End;
        if (args.size() == 2) {
            if (args[1] == "start" || args[1] == "jump-start") p = StepPosition::Start;
            else if (args[1] == "end" || args[1] == "jump-end") p = StepPosition::End;
            else if (args[1] == "jump-none") p = StepPosition::JumpNone;
            else if (args[1] == "jump-both") p = StepPosition::JumpBoth;
            else return std::nullopt;
        }
        // With jump-none there is one jump fewer than steps, so a single step would make apply()
        // divide by zero.
        if (p == StepPosition::JumpNone && *n < 2) return std::nullopt;
        return steps(int(*n), p);
    }
    return std::nullopt;
}

// Maps linear progress to eased progress. Linear returns its input as it is, steps quantise it,
// and a cubic Bézier is solved for the curve parameter at x = p and then read at y.
double TimingFunction::apply(double p) const {
    switch (kind) {
    case Kind::Linear: return p;
    case Kind::Steps: {
        // With 4 steps and p = 0.3 the floor is 1. The result is 1/4 = 0.25 for End, 2/4 = 0.5 for
        // Start, 1/3 for JumpNone and 2/5 = 0.4 for JumpBoth.
        double current = std::floor(p * steps);
        if (position == StepPosition::Start || position == StepPosition::JumpBoth) current += 1;
        int jumps = steps + (position == StepPosition::JumpBoth ? 1 : 0) - (position == StepPosition::JumpNone ? 1 : 0);
        if (p >= 0 && current < 0) current = 0;
        // At p = 1 the count can pass the last jump: Start with 4 steps gives 5, which is cut to 4
        // so that the result ends at exactly 1.
        if (p <= 1 && current > jumps) current = jumps;
        return current / jumps;
    }
    case Kind::CubicBezier: {
        // The ends are returned exactly rather than solved for, and progress outside 0..1 is held
        // at the nearer end.
        if (p <= 0 || p >= 1) return p <= 0 ? 0.0 : 1.0;
        // find t with x(t) = p: Newton steps, then bisection when they stall
        double t = p;
        for (int i = 0; i < 8; ++i) {
            double x = bezier(x1, x2, t) - p;
            if (std::fabs(x) < 1e-7) return bezier(y1, y2, t);
            double u = 1 - t;
            // The derivative of x(t), used as the slope for the Newton step.
            double dx = 3 * u * u * x1 + 6 * u * t * (x2 - x1) + 3 * t * t * (1 - x2);
            // A nearly flat curve would throw t far away when divided by its slope, so the search
            // moves on to bisection.
            if (std::fabs(dx) < 1e-6) break;
            t -= x / dx;
        }
        // The bisection starts afresh from t = p and ignores where Newton stopped. Since x(t) does
        // not decrease, an x below p means the answer lies to the right. Sixty halvings bound the
        // work.
        double lo = 0, hi = 1;
        t = p;
        for (int i = 0; i < 60; ++i) {
            double x = bezier(x1, x2, t);
            if (std::fabs(x - p) < 1e-7) break;
            (x < p ? lo : hi) = t;
            t = (lo + hi) / 2;
        }
        return bezier(y1, y2, t);
    }
    }
    return p;
}

// ---- values ----------------------------------------------------------------------------------

namespace {

// `p` may lie outside 0..1 when the timing function overshoots; the value is then extrapolated,
// not clamped.
float lerp(float a, float b, double p) { return float(a + (b - a) * p); }

// Rounds to the nearest step and clamps, because an overshoot would otherwise not fit in a byte: 0
// to 255 at p = 1.1 gives 281, held at 255.
std::uint8_t lerp_channel(std::uint8_t a, std::uint8_t b, double p) {
    double v = std::round(a + (double(b) - a) * p);
    return std::uint8_t(std::clamp(v, 0.0, 255.0));
}

// Only two lengths or two percentages blend numerically. A mix of the two, or any calc(), has no
// common number to blend without a basis, so it switches from `a` to `b` at the halfway point.
LengthPercentage lerp_lp(const LengthPercentage& a, const LengthPercentage& b, double p) {
    if (a.kind == b.kind && a.kind != LengthPercentage::Kind::Calc) return {a.kind, lerp(a.value, b.value, p), nullptr};
    return p < 0.5 ? a : b;
}

// Lists can be blended op by op only if they have the same length and the same kind at every
// position.
bool ops_pair(const std::vector<TransformOp>& a, const std::vector<TransformOp>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind) return false;
    return true;
}

// Blends every field whatever the kind, so the caller must have matched the kinds first; the
// result keeps the kind of `a`.
TransformOp lerp_op(const TransformOp& a, const TransformOp& b, double p) {
    TransformOp r = a;
    for (std::size_t i = 0; i < 16; ++i) r.m[i] = lerp(a.m[i], b.m[i], p);
    r.tx = lerp_lp(a.tx, b.tx, p);
    r.ty = lerp_lp(a.ty, b.ty, p);
    r.tz = lerp(a.tz, b.tz, p);
    r.sx = lerp(a.sx, b.sx, p), r.sy = lerp(a.sy, b.sy, p), r.sz = lerp(a.sz, b.sz, p);
    r.angle_x = lerp(a.angle_x, b.angle_x, p), r.angle_y = lerp(a.angle_y, b.angle_y, p);
    r.ax = lerp(a.ax, b.ax, p), r.ay = lerp(a.ay, b.ay, p), r.az = lerp(a.az, b.az, p);
    return r;
}

// The identity counterpart of an op, so that "none" pairs with any list.
TransformOp identity_of(const TransformOp& op) {
    TransformOp r;
    r.kind = op.kind;
    if (op.kind == TransformOp::Kind::Matrix) r.m = {1, 0, 0, 1, 0, 0};
    if (op.kind == TransformOp::Kind::Matrix3d) r.m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The axis is copied so that a rotation grows from angle 0 about its own axis instead of the
    // axis turning as well.
    r.ax = op.ax, r.ay = op.ay, r.az = op.az;
    // Zero keeps the percentage kind, since lerp_lp() blends only equal kinds: 0% to 50% moves
    // smoothly, while 0px to 50% would jump halfway.
    auto zero = [](const LengthPercentage& lp) {
        return lp.kind == LengthPercentage::Kind::Percentage ? LengthPercentage::percent(0) : LengthPercentage::px(0);
    };
    r.tx = zero(op.tx);
    r.ty = zero(op.ty);
    return r;
}

// Ties a property name to an accessor that returns a pointer into the given style, or null while
// the property holds a keyword. One table thus serves both reading and writing.
struct LengthField {
    const char* name;
    LengthPercentage* (*get)(ComputedValues&);
};

// Only a plain length or percentage qualifies; the fit-content function also carries an `lp` but
// is treated like a keyword here.
LengthPercentage* size_lp(Size& s) { return s.kind == Size::Kind::LengthPercentage ? &s.lp : nullptr; }
LengthPercentage* auto_lp(LengthPercentageAuto& s) { return s.is_auto ? nullptr : &s.lp; }

const LengthField LENGTHS[] = {
    {"width", [](ComputedValues& s) { return size_lp(s.width); }},
    {"height", [](ComputedValues& s) { return size_lp(s.height); }},
    {"left", [](ComputedValues& s) { return auto_lp(s.left); }},
    {"top", [](ComputedValues& s) { return auto_lp(s.top); }},
    {"right", [](ComputedValues& s) { return auto_lp(s.right); }},
    {"bottom", [](ComputedValues& s) { return auto_lp(s.bottom); }},
    {"margin-top", [](ComputedValues& s) { return auto_lp(s.margin_top); }},
    {"margin-right", [](ComputedValues& s) { return auto_lp(s.margin_right); }},
    {"margin-bottom", [](ComputedValues& s) { return auto_lp(s.margin_bottom); }},
    {"margin-left", [](ComputedValues& s) { return auto_lp(s.margin_left); }},
    {"padding-top", [](ComputedValues& s) { return &s.padding_top; }},
    {"padding-right", [](ComputedValues& s) { return &s.padding_right; }},
    {"padding-bottom", [](ComputedValues& s) { return &s.padding_bottom; }},
    {"padding-left", [](ComputedValues& s) { return &s.padding_left; }},
};

// What the name "all" expands to. A length property needs an entry here as well as in LENGTHS;
// with the LENGTHS entry alone it transitions only when named explicitly.
const char* const ANIMATABLE[] = {"opacity", "color", "background-color", "font-size", "flex-grow", "flex-shrink",
                                  "transform", "width", "height", "left", "top", "right", "bottom", "margin-top",
                                  "margin-right", "margin-bottom", "margin-left", "padding-top", "padding-right",
                                  "padding-bottom", "padding-left"};

}  // namespace

// Values that cannot be blended, through different kinds or unmatched transform lists, switch from
// `a` to `b` at p = 0.5. `p` is the eased progress and may overshoot.
AnimatedValue interpolate(const AnimatedValue& a, const AnimatedValue& b, double p) {
    if (a.kind != b.kind) return p < 0.5 ? a : b;
    AnimatedValue r = a;
    switch (a.kind) {
    case AnimatedValue::Kind::Number:
    case AnimatedValue::Kind::Length: r.number = lerp(a.number, b.number, p); break;
    case AnimatedValue::Kind::Color:
        r.color = {lerp_channel(a.color.r, b.color.r, p), lerp_channel(a.color.g, b.color.g, p),
                   lerp_channel(a.color.b, b.color.b, p), lerp_channel(a.color.a, b.color.a, p)};
        break;
    // From no transform to translate(100px), the empty side is padded with translate(0), so p =
    // 0.25 gives 25px. Two empty lists match trivially and stay empty.
    case AnimatedValue::Kind::Transform: {
        const auto* from = &a.transform;
        const auto* to = &b.transform;
        std::vector<TransformOp> padded;
        if (from->empty() != to->empty()) {  // none <-> a list: the list against its identity
            const auto& list = from->empty() ? *to : *from;
            for (const auto& op : list) padded.push_back(identity_of(op));
            (from->empty() ? from : to) = &padded;
        }
        if (!ops_pair(*from, *to)) return p < 0.5 ? a : b;
        r.transform.clear();
        for (std::size_t i = 0; i < from->size(); ++i) r.transform.push_back(lerp_op((*from)[i], (*to)[i], p));
        break;
    }
    }
    return r;
}

// None means the property cannot be transitioned from or to its present value, or is not known
// here; apply() then starts nothing for it.
std::optional<AnimatedValue> animated_value(const ComputedValues& style, std::string_view property) {
    AnimatedValue v;
    if (property == "opacity") { v.number = style.opacity; return v; }
    if (property == "flex-grow") { v.number = style.flex_grow; return v; }
    if (property == "flex-shrink") { v.number = style.flex_shrink; return v; }
    if (property == "font-size") { v.kind = AnimatedValue::Kind::Length; v.number = style.font_size; return v; }
    if (property == "color") { v.kind = AnimatedValue::Kind::Color; v.color = style.color; return v; }
    if (property == "background-color") {
        v.kind = AnimatedValue::Kind::Color;
        // currentColor is resolved against the element's own colour, so a change of `color` alone
        // also counts as a change of the background.
        v.color = style.background_color.resolve(style.color);
        return v;
    }
    if (property == "transform") { v.kind = AnimatedValue::Kind::Transform; v.transform = style.transform; return v; }
    for (const auto& f : LENGTHS) {
        if (property != f.name) continue;
        // The table's accessors take a mutable style because set_animated_value() shares them;
        // this function only reads through the pointer.
        auto* lp = f.get(const_cast<ComputedValues&>(style));
        // Keywords, percentages and calc() give none, so the box lengths transition only between
        // pixel values: 100px to 200px does, 100px to 50% does not.
        if (!lp || lp->kind != LengthPercentage::Kind::Length) return std::nullopt;
        v.kind = AnimatedValue::Kind::Length;
        v.number = lp->value;
        return v;
    }
    return std::nullopt;
}

// Writes a blended value back into a style. Opacity, the flex factors and the font size are
// clamped because an overshooting curve can leave their range, as with opacity 1.1. A length whose
// style currently holds a keyword is left alone, and unknown names are ignored.
void set_animated_value(ComputedValues& style, std::string_view property, const AnimatedValue& v) {
    if (property == "opacity") style.opacity = std::clamp(v.number, 0.0f, 1.0f);
    else if (property == "flex-grow") style.flex_grow = std::max(v.number, 0.0f);
    else if (property == "flex-shrink") style.flex_shrink = std::max(v.number, 0.0f);
    else if (property == "font-size") style.font_size = std::max(v.number, 0.0f);
    else if (property == "color") style.color = v.color;
    else if (property == "background-color") style.background_color = Color::from(v.color);
    else if (property == "transform") style.transform = v.transform;
    else
        for (const auto& f : LENGTHS)
            if (property == f.name)
                if (auto* lp = f.get(style)) *lp = LengthPercentage::px(v.number);
}

// Depends on `now` as well as the state, so it gives the right value even if no tick has run
// since. Before `start` it holds the old value, which covers a delay. With start 10 and duration
// 2, now = 10.5 gives a linear progress of 0.25.
AnimatedValue Transition::value_at(double now) const {
    if (state == AnimationState::Finished || state == AnimationState::Canceled) return to;
    if (now <= start) return from;
    double p = duration > 0 ? std::min((now - start) / duration, 1.0) : 1.0;
    return interpolate(from, to, timing.apply(p));
}

// Moves on by at most one iteration per call, shifting `start` so that `now - start` is again the
// time within the current iteration. On the last iteration it changes nothing and leaves the
// ending to tick().
void Animation::iterate(double now) {
    if (state != AnimationState::Running || duration <= 0) return;
    if (now - start < duration) return;
    if (infinite || current_iteration + 1 < iteration_count) {
        current_iteration += 1;
        start += duration;
    }
}

// ---- the set ---------------------------------------------------------------------------------

void AnimationSet::add_transition(std::uint64_t node, Transition t) {
    std::unique_lock lock(mutex_);
    entries_[node].transitions.push_back(std::move(t));
}

void AnimationSet::add_animation(std::uint64_t node, Animation a) {
    std::unique_lock lock(mutex_);
    entries_[node].animations.push_back(std::move(a));
}

// Advances states by the clock. `visit` runs while the exclusive lock is held, so it must not call
// back into this set, whose methods take the same lock.
void AnimationSet::tick(double now, const std::function<bool(std::uint64_t)>& visit) {
    std::unique_lock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!visit(it->first)) {  // the node is gone: its entries go with it
            it = entries_.erase(it);
            continue;
        }
        for (auto& a : it->second.animations) {
            if (a.state == AnimationState::Pending && now >= a.start) a.state = AnimationState::Running;
            // Runs before the finish test because it may move `start` and the iteration count,
            // both of which that test reads.
            a.iterate(now);
            if (a.state == AnimationState::Running && !a.infinite && a.current_iteration >= a.iteration_count - 1.0) {
                double done = a.duration > 0 ? (now - a.start) / a.duration : 1.0;
                // A fractional count ends partway through its last iteration: with a count of 2.5
                // and two iterations done, it finishes once half a duration has passed.
                if (done >= std::min(a.iteration_count - a.current_iteration, 1.0)) a.state = AnimationState::Finished;
            }
        }
        for (auto& t : it->second.transitions) {
            if (t.state == AnimationState::Pending && now >= t.start) t.state = AnimationState::Running;
            // Tested after the step above, so a transition whose whole span fell between two ticks
            // goes from pending to finished in one call. It stays in the list until apply()
            // cancels it and clean_up() removes it.
            if (t.state == AnimationState::Running && now >= t.start + t.duration) t.state = AnimationState::Finished;
        }
        ++it;
    }
}

void AnimationSet::remove_node(std::uint64_t node) {
    std::unique_lock lock(mutex_);
    entries_.erase(node);
}

// Removes canceled items only; finished ones stay. The survivors lose their `is_new` mark, and a
// node left with nothing loses its entry, which has_entry() and size() then reflect.
void AnimationSet::clean_up() {
    std::unique_lock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto& e = it->second;
        std::erase_if(e.animations, [](const Animation& a) { return a.state == AnimationState::Canceled; });
        std::erase_if(e.transitions, [](const Transition& t) { return t.state == AnimationState::Canceled; });
        for (auto& a : e.animations) a.is_new = false;
        for (auto& t : e.transitions) t.is_new = false;
        if (e.animations.empty() && e.transitions.empty()) it = entries_.erase(it);
        else ++it;
    }
}

bool AnimationSet::has_active_animations() const {
    std::shared_lock lock(mutex_);
    // Pending counts as active, so an item still waiting out its delay is reported too.
    auto active = [](AnimationState s) { return s == AnimationState::Pending || s == AnimationState::Running; };
    for (const auto& [id, e] : entries_) {
        for (const auto& a : e.animations)
            if (active(a.state)) return true;
        for (const auto& t : e.transitions)
            if (active(t.state)) return true;
    }
    return false;
}

bool AnimationSet::has_entry(std::uint64_t node) const {
    std::shared_lock lock(mutex_);
    return entries_.count(node) != 0;
}

// Returns a copy, so the caller can use it after the lock is released, without seeing later
// changes.
std::optional<ElementAnimations> AnimationSet::find(std::uint64_t node) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(node);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::size_t AnimationSet::size() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

// Works in three stages: compare the old and new styles to collect transitions, merge them into
// the node's entry, then write the current values over the new style. `n` refers to the values
// behind `new_style`, which is therefore replaced only in the last statement.
void AnimationSet::apply(std::uint64_t node, const ComputedValues* old_style, ComputedStyle& new_style, double now) {
    const ComputedValues& n = *new_style;
    // transitions to start: each transitioned property whose value changed
    std::vector<Transition> started;
    // Without an old style there is nothing to start from. The non-empty duration list also
    // protects the modulo below.
    if (old_style && !n.transition_duration.values.empty()) {
        const auto& names = n.transition_property.values;
        const auto& durations = n.transition_duration.values;
        const auto& delays = n.transition_delay.values;
        const auto& timings = n.transition_timing_function.values;
        std::size_t count = names.empty() ? 1 : names.size();
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = names.empty() ? "all" : lower(names[i]);
            // Shorter lists repeat: with three properties and durations "1s, 2s", the third
            // property takes 1s again. An unreadable duration counts as 0 and skips the property.
            double duration = parse_time(durations[i % durations.size()]).value_or(0);
            double delay = delays.empty() ? 0 : parse_time(delays[i % delays.size()]).value_or(0);
            if (duration <= 0 || name == "none") continue;
            TimingFunction timing;
            // An unreadable timing function does not cancel the transition; it runs with the
            // default-constructed one.
            if (!timings.empty()) timing = TimingFunction::parse(timings[i % timings.size()]).value_or(TimingFunction{});
            auto consider = [&](std::string_view prop) {
                auto from = animated_value(*old_style, prop);
                auto to = animated_value(n, prop);
                if (!from || !to || *from == *to) return;
                Transition t;
                t.property = std::string(prop);
                t.from = *from;
                t.to = *to;
                // A negative delay puts the start in the past: with a delay of -0.5 and a duration
                // of 2, the first value is already at a linear progress of 0.25.
                t.start = now + delay;
                t.duration = duration;
                t.timing = timing;
                started.push_back(std::move(t));
            };
            if (name == "all") {
                for (const char* p : ANIMATABLE) consider(p);
            } else {
                consider(name);
            }
        }
    }
    // The comparison and parsing above touch no shared state, so the lock is taken only here.
    std::unique_lock lock(mutex_);
    auto it = entries_.find(node);
    // Leaves before an entry is created, so nodes without transitions do not fill the map.
    if (started.empty() && it == entries_.end()) return;
    if (it == entries_.end()) it = entries_.emplace(node, ElementAnimations{}).first;
    auto& transitions = it->second.transitions;
    for (auto& t : started) {
        // a transition already heading for this value keeps running
        bool same = false;
        // If opacity is on its way from 0 to 1 and the style returns to 0, the ends differ: the
        // old transition is canceled and the new one starts from the old style's value.
        for (auto& old : transitions) {
            if (old.property != t.property || old.state == AnimationState::Canceled) continue;
            // the old style carries that transition's value: the same end is no new change
            if (old.to == t.to) same = true;
            else old.state = AnimationState::Canceled;
        }
        if (!same) transitions.push_back(std::move(t));
    }
    // the current value of each running transition overrides the cascaded one
    std::shared_ptr<ComputedValues> copy;
    for (auto& t : transitions) {
        // a finished transition has handed over to the cascaded value: it goes at the clean-up
        if (t.state == AnimationState::Finished) t.state = AnimationState::Canceled;
        if (t.state != AnimationState::Pending && t.state != AnimationState::Running) continue;
        auto target = animated_value(n, t.property);
        if (!target || !(*target == t.to)) continue;  // the cascade moved on; a newer transition handles it
        // The copy is made only when an override is needed and is shared by all of them; the
        // cascaded values themselves stay unchanged, as `n` is still compared against.
        if (!copy) copy = std::make_shared<ComputedValues>(n);
        // Pending transitions are written too: value_at() gives their starting value, so the new
        // value does not show during the delay.
        set_animated_value(*copy, t.property, t.value_at(now));
    }
    if (copy) new_style = std::move(copy);
}

}  // namespace frelm
