// Longhand computers: colour, background, transform and paint properties.
#include "property_compute.h"

namespace frelm::props::detail {

// ---- colour and paint -----------------------------------------------------------------------

bool c_color(Input& in, Context& ctx) {
    bool current = false;
    auto c = parse_color_value(in, current);
    if (!c) return false;
    // On the color property itself currentcolor cannot mean the element's own colour, so it takes
    // the parent's, or the initial colour where there is no parent. The parent's color must
    // therefore be computed first.
    S(ctx).color = current ? (ctx.parent ? ctx.parent->color : ComputedValues::initial().color) : *c;
    return true;
}
bool c_caret_color(Input& in, Context& ctx) {
    // For auto the current colour is stored along with the flag. The explicit branch below clears
    // the flag, so the two fields must be set together or an old auto would outlive a new colour.
    if (in.ident("auto")) { S(ctx).caret_color = Color::current_color(); S(ctx).caret_color_auto = true; return true; }
    auto v = color(in);
    if (!v) return false;
    S(ctx).caret_color = *v;
    S(ctx).caret_color_auto = false;
    return true;
}
bool c_background_color(Input& in, Context& ctx) {
    return assign(color(in), S(ctx).background_color);
}

// background longhands: lists over layers. background-image sets the layer count and
// comes first in the table; the others repeat their list over the layers.
bool c_background_image(Input& in, Context& ctx) {
    // Images are gathered in a local first, so one bad item leaves the existing layers alone.
    std::vector<Image> images;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        Image img;
        // A none item still takes up a layer, with a default image: "none, url(a.png)" makes two
        // layers.
        if (!it.ident("none")) {
            auto i = image(it, ctx);
            if (!i) return false;
            img = *i;
        }
        if (!it.at_end()) return false;
        images.push_back(std::move(img));
    }
    auto& layers = S(ctx).background;
    // Layers that remain keep their other fields, and added ones start from the defaults.
    layers.resize(images.size());
    for (std::size_t k = 0; k < images.size(); ++k) layers[k].image = images[k];
    // The items were read through cursors of their own, so the outer one has not moved. Setting it
    // to the end marks the whole value as consumed.
    in.i = in.v.size();
    return true;
}
// One axis of background-position: a keyword, a length-percentage, or an edge keyword
// followed by an offset (offsets from the far edge become calc(100% - offset)).
bool edge_position(Input& it, Context& c, LengthPercentage& v, const char* near_kw, const char* far_kw) {
    bool far = false;
    // This returns at once, so an offset written after center stays unread.
    if (it.ident("center")) { v = LengthPercentage::percent(0.5f); return true; }
    if (it.ident(near_kw)) far = false;
    else if (it.ident(far_kw)) far = true;
    else {
        auto lp = length_percentage(it, c);
        if (!lp) return false;
        v = *lp;
        return true;
    }
    // A keyword with nothing after it is the edge itself: 0% for the near one, 100% for the far
    // one.
    if (it.at_end()) {
        v = LengthPercentage::percent(far ? 1.0f : 0.0f);
        return true;
    }
    auto off = length_percentage(it, c);
    if (!off) return false;
    if (!far) { v = *off; return true; }
    // Percentages are stored as fractions and fold into one number without a tree: "right 25%"
    // becomes 1 - 0.25, that is 75%.
    if (off->kind == LengthPercentage::Kind::Percentage) { v = LengthPercentage::percent(1 - off->value); return true; }
    // Other far-edge offsets become a tree of the form Sum(100%, Negate(offset)). For "right 10px"
    // that is a Percent node of 1 plus a negated Px node of 10.
    auto n = std::make_shared<CalcNode>();
    n->op = CalcNode::Op::Sum;
    auto h = std::make_shared<CalcNode>();
    h->op = CalcNode::Op::Percent;
    h->value = 1;
    auto neg = std::make_shared<CalcNode>();
    neg->op = CalcNode::Op::Negate;
    // An offset that is already a calc tree goes under Negate as it is; a plain length has to be
    // wrapped in a Px node first.
    if (off->kind == LengthPercentage::Kind::Calc) {
        neg->children.push_back(off->calc);
    } else {
        auto l = std::make_shared<CalcNode>();
        l->op = CalcNode::Op::Px;
        l->value = off->value;
        neg->children.push_back(l);
    }
    n->children = {h, neg};
    v = LengthPercentage{LengthPercentage::Kind::Calc, 0, n};
    return true;
}
bool c_bg_pos_x(Input& in, Context& ctx) {
    // The first lambda parses one item of the list and the second writes the result into a layer.
    // The layer longhands below are split the same way.
    return layer_list<LengthPercentage>(
        in, ctx, [](Input& it, Context& c, LengthPercentage& v) { return edge_position(it, c, v, "left", "right"); },
        [](BackgroundLayer& l, const LengthPercentage& v) { l.position_x = v; });
}
bool c_bg_pos_y(Input& in, Context& ctx) {
    return layer_list<LengthPercentage>(
        in, ctx, [](Input& it, Context& c, LengthPercentage& v) { return edge_position(it, c, v, "top", "bottom"); },
        [](BackgroundLayer& l, const LengthPercentage& v) { l.position_y = v; });
}
bool c_bg_size(Input& in, Context& ctx) {
    return layer_list<BackgroundSize>(
        in, ctx,
        [](Input& it, Context& c, BackgroundSize& v) {
            if (it.ident("cover")) { v.kind = BackgroundSize::Kind::Cover; return true; }
            if (it.ident("contain")) { v.kind = BackgroundSize::Kind::Contain; return true; }
            if (!lpa(it, c, v.width, false)) return false;
            // A single size is the width, and the height becomes auto: "50%" means half the width
            // with automatic height.
            if (it.at_end()) { v.height = LengthPercentageAuto::automatic(); return true; }
            return lpa(it, c, v.height, false);
        },
        [](BackgroundLayer& l, const BackgroundSize& v) { l.size = v; });
}
bool c_bg_repeat(Input& in, Context& ctx) {
    using R = BackgroundRepeatKeyword;
    return layer_list<std::pair<R, R>>(
        in, ctx,
        [](Input& it, Context&, std::pair<R, R>& v) {
            // These two spellings settle both axes by themselves and return before a second
            // keyword is looked for.
            if (it.ident("repeat-x")) { v = {R::Repeat, R::NoRepeat}; return true; }
            if (it.ident("repeat-y")) { v = {R::NoRepeat, R::Repeat}; return true; }
            static const Kw<R> t[] = {{"repeat", R::Repeat}, {"space", R::Space}, {"round", R::Round},
                                      {"no-repeat", R::NoRepeat}};
            if (!keyword(it, t, v.first)) return false;
            // One keyword covers both axes, so the second is preset from the first and overwritten
            // if another word follows: "space" gives space twice, "space round" gives space across
            // and round down.
            v.second = v.first;
            if (!it.at_end() && !keyword(it, t, v.second)) return false;
            return true;
        },
        [](BackgroundLayer& l, const std::pair<R, R>& v) { l.repeat_x = v.first; l.repeat_y = v.second; });
}
bool c_bg_clip(Input& in, Context& ctx) {
    return layer_list<BoxArea>(
        in, ctx, [](Input& it, Context&, BoxArea& v) { return keyword(it, BOX_KW, v); },
        [](BackgroundLayer& l, const BoxArea& v) { l.clip = v; });
}
bool c_bg_origin(Input& in, Context& ctx) {
    // The keyword table is shared with background-clip, where text is a valid box. As an origin it
    // is refused after the lookup.
    return layer_list<BoxArea>(
        in, ctx, [](Input& it, Context&, BoxArea& v) { return keyword(it, BOX_KW, v) && v != BoxArea::Text; },
        [](BackgroundLayer& l, const BoxArea& v) { l.origin = v; });
}
bool c_bg_attachment(Input& in, Context& ctx) {
    using A = BackgroundAttachment;
    return layer_list<A>(
        in, ctx,
        [](Input& it, Context&, A& v) {
            static const Kw<A> t[] = {{"scroll", A::Scroll}, {"fixed", A::Fixed}, {"local", A::Local}};
            return keyword(it, t, v);
        },
        [](BackgroundLayer& l, const A& v) { l.attachment = v; });
}

bool c_box_shadow(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).box_shadow.clear(); return true; }
    std::vector<BoxShadow> list;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        BoxShadow s;
        bool have_color = false, have_len = false, have_inset = false;
        // Inset, lengths and colour may come in any order, at most once apiece. A turn that
        // consumes none of them rejects the value, so the loop cannot spin in place.
        while (!it.at_end()) {
            if (!have_inset && it.ident("inset")) { have_inset = s.inset = true; continue; }
            if (!have_len) {
                // The next value may be a colour, so the cursor goes back when no length is found.
                // Once an x offset has been read, y is compulsory.
                std::size_t save = it.i;
                if (auto x = length_only(it, ctx)) {
                    auto y = length_only(it, ctx);
                    if (!y) return false;
                    s.offset_x = *x;
                    s.offset_y = *y;
                    // Blur and spread are told apart by position, and spread is looked for after a
                    // blur alone. So "2px 3px 4px" sets blur to 4 and leaves spread at its
                    // default.
                    if (auto b = length_only(it, ctx, false)) {
                        s.blur = *b;
                        if (auto sp = length_only(it, ctx)) s.spread = *sp;
                    }
                    have_len = true;
                    continue;
                }
                it.i = save;
            }
            if (!have_color) {
                if (auto c = color(it)) { s.color = *c; have_color = true; continue; }
            }
            return false;
        }
        // The two offsets are the one required part: "inset red" is not a shadow.
        if (!have_len) return false;
        list.push_back(s);
    }
    S(ctx).box_shadow = std::move(list);
    in.i = in.v.size();
    return true;
}

bool transform_fn(const ComponentValue& f, Context& ctx, TransformOp& op) {
    // Function names are compared without regard to ASCII case. The copy is lower-cased, so
    // translateX arrives as translatex, and names added below must be written in lower case.
    std::string n = f.token.text;
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    auto args = split_commas(f.children);
    // The argument count must match exactly, and an argument has to be one number with nothing
    // after it. Values land in out in source order.
    auto nums = [&](std::size_t count, float* out) {
        if (args.size() != count) return false;
        for (std::size_t k = 0; k < count; ++k) {
            Input a{args[k]};
            auto v = number(a);
            if (!v || !a.at_end()) return false;
            out[k] = *v;
        }
        return true;
    };
    // This helper and the three after it index args without a bounds check. Their callers test
    // args.size() first and rely on short-circuit evaluation, so that order must stay.
    auto lp_arg = [&](std::size_t k, LengthPercentage& out) {
        Input a{args[k]};
        auto v = length_percentage(a, ctx);
        if (!v || !a.at_end()) return false;
        out = *v;
        return true;
    };
    auto len_arg = [&](std::size_t k, float& out) {
        Input a{args[k]};
        auto v = length_only(a, ctx);
        if (!v || !a.at_end()) return false;
        out = *v;
        return true;
    };
    auto angle_arg = [&](std::size_t k, float& out) {
        Input a{args[k]};
        auto v = angle_deg(a);
        if (!v || !a.at_end()) return false;
        // Transform operations hold angles in radians, so 180deg is stored as about 3.14159. The
        // separate rotate property, see c_rotate, keeps degrees.
        out = float(*v * PI / 180.0);
        return true;
    };
    auto scale_arg = [&](std::size_t k, float& out) {
        Input a{args[k]};
        auto v = percentage_or_number(a);
        if (!v || !a.at_end()) return false;
        out = *v;
        return true;
    };
    using K = TransformOp::Kind;
    // The kind is set before the arguments are checked, so a failed call can leave op half filled.
    // In that case c_transform drops it.
    if (n == "matrix") { op.kind = K::Matrix; return nums(6, op.m.data()); }
    if (n == "matrix3d") { op.kind = K::Matrix3d; return nums(16, op.m.data()); }
    if (n == "translate") {
        op.kind = K::Translate;
        if (args.empty() || args.size() > 2 || !lp_arg(0, op.tx)) return false;
        // A missing second argument means no vertical shift, unlike scale() below, which repeats
        // its first argument.
        op.ty = {};
        return args.size() == 1 || lp_arg(1, op.ty);
    }
    // The unnamed axis keeps its default, which relies on c_transform passing in a fresh op for
    // each function.
    if (n == "translatex") { op.kind = K::Translate; return args.size() == 1 && lp_arg(0, op.tx); }
    if (n == "translatey") { op.kind = K::Translate; return args.size() == 1 && lp_arg(0, op.ty); }
    if (n == "translatez") { op.kind = K::Translate3d; return args.size() == 1 && len_arg(0, op.tz); }
    if (n == "translate3d") {
        op.kind = K::Translate3d;
        return args.size() == 3 && lp_arg(0, op.tx) && lp_arg(1, op.ty) && len_arg(2, op.tz);
    }
    if (n == "scale") {
        op.kind = K::Scale;
        if (args.empty() || args.size() > 2 || !scale_arg(0, op.sx)) return false;
        // With one argument both axes scale alike: scale(2) gives sx 2 and sy 2.
        op.sy = op.sx;
        return args.size() == 1 || scale_arg(1, op.sy);
    }
    if (n == "scalex") { op.kind = K::Scale; return args.size() == 1 && scale_arg(0, op.sx); }
    if (n == "scaley") { op.kind = K::Scale; return args.size() == 1 && scale_arg(0, op.sy); }
    if (n == "scalez") { op.kind = K::Scale3d; return args.size() == 1 && scale_arg(0, op.sz); }
    if (n == "scale3d") {
        op.kind = K::Scale3d;
        return args.size() == 3 && scale_arg(0, op.sx) && scale_arg(1, op.sy) && scale_arg(2, op.sz);
    }
    // All rotations keep their angle in angle_x, whatever the axis. For Rotate3d the direction is
    // given by ax, ay and az.
    if (n == "rotate" || n == "rotatez") { op.kind = K::Rotate; return args.size() == 1 && angle_arg(0, op.angle_x); }
    if (n == "rotatex") { op.kind = K::Rotate3d; op.ax = 1; op.ay = 0; op.az = 0; return args.size() == 1 && angle_arg(0, op.angle_x); }
    if (n == "rotatey") { op.kind = K::Rotate3d; op.ax = 0; op.ay = 1; op.az = 0; return args.size() == 1 && angle_arg(0, op.angle_x); }
    if (n == "rotate3d") {
        op.kind = K::Rotate3d;
        if (args.size() != 4) return false;
        float axis[3];
        for (int k = 0; k < 3; ++k) {
            Input a{args[std::size_t(k)]};
            auto v = number(a);
            if (!v || !a.at_end()) return false;
            axis[k] = *v;
        }
        // The axis is stored as written, not normalised: rotate3d(0, 0, 2, 45deg) leaves az at 2.
        op.ax = axis[0]; op.ay = axis[1]; op.az = axis[2];
        return angle_arg(3, op.angle_x);
    }
    if (n == "skew") {
        op.kind = K::Skew;
        if (args.empty() || args.size() > 2 || !angle_arg(0, op.angle_x)) return false;
        return args.size() == 1 || angle_arg(1, op.angle_y);
    }
    if (n == "skewx") { op.kind = K::Skew; return args.size() == 1 && angle_arg(0, op.angle_x); }
    if (n == "skewy") { op.kind = K::Skew; return args.size() == 1 && angle_arg(0, op.angle_y); }
    if (n == "perspective") {
        op.kind = K::Perspective;
        if (args.size() != 1) return false;
        Input a{args[0]};
        // Both perspective(none) and perspective(0px) end up with tz 0, so readers cannot tell
        // them apart. Negative distances fail.
        if (a.ident("none")) { op.tz = 0; return a.at_end(); }
        return len_arg(0, op.tz) && op.tz >= 0;
    }
    return false;
}
bool c_transform(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).transform.clear(); return true; }
    // Operations keep their source order, because transforms do not commute. The old list is
    // replaced after the whole value has parsed.
    std::vector<TransformOp> ops;
    while (!in.at_end()) {
        const ComponentValue* f = in.next();
        if (f->kind != ComponentValue::Kind::Function) return false;
        TransformOp op;
        if (!transform_fn(*f, ctx, op)) return false;
        ops.push_back(op);
    }
    if (ops.empty()) return false;
    S(ctx).transform = std::move(ops);
    return true;
}
bool origin_pair(Input& in, Context& ctx, LengthPercentage& x, LengthPercentage& y, int& count) {
    // one or two of: left/center/right/top/bottom/<lp>
    std::vector<std::pair<int, LengthPercentage>> parts;  // axis: 0 x, 1 y, 2 either
    // Reading stops at the first value that fits no branch, which stays unread for the caller. Tag
    // 3 is a length-percentage, whose axis follows from its place, while center has tag 2 and can
    // serve either axis.
    for (int k = 0; k < 2 && !in.at_end(); ++k) {
        if (in.ident("left")) parts.push_back({0, LengthPercentage::percent(0)});
        else if (in.ident("right")) parts.push_back({0, LengthPercentage::percent(1)});
        else if (in.ident("top")) parts.push_back({1, LengthPercentage::percent(0)});
        else if (in.ident("bottom")) parts.push_back({1, LengthPercentage::percent(1)});
        else if (in.ident("center")) parts.push_back({2, LengthPercentage::percent(0.5f)});
        else if (auto lp = length_percentage(in, ctx)) parts.push_back({3, *lp});
        else break;
    }
    // The count tells c_transform_origin whether a depth value may follow.
    count = int(parts.size());
    if (parts.empty()) return false;
    x = LengthPercentage::percent(0.5f);
    y = LengthPercentage::percent(0.5f);
    if (parts.size() == 1) {
        // A lone value sets one axis and the other stays at 50%: "top" gives x 50% and y 0%, "20%"
        // gives x 20% and y 50%.
        if (parts[0].first == 1) y = parts[0].second;
        else x = parts[0].second;
        return true;
    }
    auto a = parts[0], b = parts[1];
    // Keywords may come in y, x order, so "top left" is swapped to left, top. A length-percentage
    // forbids the swap because its place fixes its axis: "20% top" passes and "20% left" fails.
    if (a.first == 1 || b.first == 0) {
        if (a.first == 3 || b.first == 3) return false;
        std::swap(a, b);
    }
    // Two keywords for the same axis still clash after the swap, so "left right" and "top bottom"
    // are refused here.
    if (a.first == 1 || b.first == 0) return false;
    x = a.second;
    y = b.second;
    return true;
}
bool c_transform_origin(Input& in, Context& ctx) {
    LengthPercentage x, y;
    int count = 0;
    if (!origin_pair(in, ctx, x, y, count)) return false;
    float z = 0;
    // Depth is read after two parts alone: "left 10px 5px" gives x 0%, y 10px and z 5.
    if (count == 2 && !in.at_end()) {
        auto l = length_only(in, ctx);
        if (!l) return false;
        z = *l;
    }
    S(ctx).transform_origin_x = x;
    S(ctx).transform_origin_y = y;
    S(ctx).transform_origin_z = z;
    return true;
}
bool c_translate(Input& in, Context& ctx) {
    auto& s = S(ctx);
    // The flag keeps none distinct from a written zero offset, and the offsets are cleared as well
    // so that no old value remains.
    if (in.ident("none")) { s.translate_none = true; s.translate_x = s.translate_y = {}; s.translate_z = 0; return true; }
    auto x = length_percentage(in, ctx);
    if (!x) return false;
    LengthPercentage y;
    float z = 0;
    // The reads are nested because z can follow y but not replace it. Depth goes through
    // length_only, as there is no box size along z for a percentage to refer to.
    if (!in.at_end()) {
        auto yv = length_percentage(in, ctx);
        if (!yv) return false;
        y = *yv;
        if (!in.at_end()) {
            auto zv = length_only(in, ctx);
            if (!zv) return false;
            z = *zv;
        }
    }
    // The fields are written after the last read, so a bad y or z leaves the earlier translation
    // whole.
    s.translate_none = false;
    s.translate_x = *x;
    s.translate_y = y;
    s.translate_z = z;
    return true;
}
bool c_rotate(Input& in, Context& ctx) {
    auto& s = S(ctx);
    if (in.ident("none")) { s.rotate_none = true; s.rotate_angle_deg = 0; return true; }
    // The default axis is z, so a bare "45deg" turns the element in its own plane.
    float ax = 0, ay = 0, az = 1;
    bool axis = false;
    std::optional<float> angle;
    for (int k = 0; k < 2 && !in.at_end(); ++k) {
        // Angle and axis come in either order, "x 45deg" or "45deg x". The angle is tried first,
        // and the cursor goes back on failure so that the same value can be read as an axis.
        if (!angle) {
            std::size_t save = in.i;
            if (auto a = angle_deg(in, true)) { angle = a; continue; }
            in.i = save;
        }
        // With the axis already known, the remaining part could have been the angle alone, so "x
        // y" is refused.
        if (axis) return false;
        if (in.ident("x")) { ax = 1; ay = 0; az = 0; axis = true; continue; }
        if (in.ident("y")) { ax = 0; ay = 1; az = 0; axis = true; continue; }
        if (in.ident("z")) { ax = 0; ay = 0; az = 1; axis = true; continue; }
        auto x = number(in);
        auto y = number(in);
        auto z = number(in);
        if (!x || !y || !z) return false;
        ax = *x;
        ay = *y;
        az = *z;
        axis = true;
    }
    // An axis without an angle is not a rotation.
    if (!angle) return false;
    s.rotate_none = false;
    s.rotate_x = ax;
    s.rotate_y = ay;
    s.rotate_z = az;
    // This field is in degrees, while the angles in TransformOp are in radians; convert before
    // combining the two.
    s.rotate_angle_deg = *angle;
    return true;
}
bool c_scale(Input& in, Context& ctx) {
    auto& s = S(ctx);
    if (in.ident("none")) { s.scale_none = true; s.scale_x = s.scale_y = s.scale_z = 1; return true; }
    auto x = percentage_or_number(in);
    if (!x) return false;
    // One value covers x and y while z stays 1: "2" gives 2, 2, 1 and "2 3" gives 2, 3, 1.
    float y = *x, z = 1;
    if (!in.at_end()) {
        auto yv = percentage_or_number(in);
        if (!yv) return false;
        y = *yv;
        if (!in.at_end()) {
            auto zv = percentage_or_number(in);
            if (!zv) return false;
            z = *zv;
        }
    }
    // Clearing the flag goes with storing the factors, since an earlier none would otherwise stay
    // in force.
    s.scale_none = false;
    s.scale_x = *x;
    s.scale_y = y;
    s.scale_z = z;
    return true;
}
bool c_image_rendering(Input& in, Context& ctx) {
    // The prefixed WebKit spelling is folded into CrispEdges, so later code has one value fewer to
    // handle.
    static const Kw<ImageRendering> t[] = {{"auto", ImageRendering::Auto}, {"smooth", ImageRendering::Smooth},
                                           {"high-quality", ImageRendering::HighQuality},
                                           {"crisp-edges", ImageRendering::CrispEdges},
                                           {"pixelated", ImageRendering::Pixelated},
                                           {"-webkit-optimize-contrast", ImageRendering::CrispEdges}};
    return keyword(in, t, S(ctx).image_rendering);
}
bool c_object_fit(Input& in, Context& ctx) {
    static const Kw<ObjectFit> t[] = {{"fill", ObjectFit::Fill}, {"contain", ObjectFit::Contain},
                                      {"cover", ObjectFit::Cover}, {"none", ObjectFit::None},
                                      {"scale-down", ObjectFit::ScaleDown}};
    return keyword(in, t, S(ctx).object_fit);
}
bool c_object_position(Input& in, Context& ctx) {
    // The value describes both axes at once, so position() is handed the two fields together.
    return position(in, ctx, S(ctx).object_position_x, S(ctx).object_position_y);
}

}  // namespace frelm::props::detail
