// Longhand computers: ui, list, content, transition and animation properties.
#include "property_compute.h"

namespace frelm::props::detail {

// ---- ui, lists, content --------------------------------------------------------------------

bool c_cursor(Input& in, Context& ctx) {
    static const Kw<Cursor> t[] = {
        {"auto", Cursor::Auto}, {"default", Cursor::Default}, {"none", Cursor::None},
        {"context-menu", Cursor::ContextMenu}, {"help", Cursor::Help}, {"pointer", Cursor::Pointer},
        {"progress", Cursor::Progress}, {"wait", Cursor::Wait}, {"cell", Cursor::Cell},
        {"crosshair", Cursor::Crosshair}, {"text", Cursor::Text}, {"vertical-text", Cursor::VerticalText},
        {"alias", Cursor::Alias}, {"copy", Cursor::Copy}, {"move", Cursor::Move}, {"no-drop", Cursor::NoDrop},
        {"not-allowed", Cursor::NotAllowed}, {"grab", Cursor::Grab}, {"grabbing", Cursor::Grabbing},
        {"e-resize", Cursor::EResize}, {"n-resize", Cursor::NResize}, {"ne-resize", Cursor::NeResize},
        {"nw-resize", Cursor::NwResize}, {"s-resize", Cursor::SResize}, {"se-resize", Cursor::SeResize},
        {"sw-resize", Cursor::SwResize}, {"w-resize", Cursor::WResize}, {"ew-resize", Cursor::EwResize},
        {"ns-resize", Cursor::NsResize}, {"nesw-resize", Cursor::NeswResize}, {"nwse-resize", Cursor::NwseResize},
        {"col-resize", Cursor::ColResize}, {"row-resize", Cursor::RowResize}, {"all-scroll", Cursor::AllScroll},
        {"zoom-in", Cursor::ZoomIn}, {"zoom-out", Cursor::ZoomOut},
    };
    // Items before the last are images that are checked and then dropped; the style keeps just the
    // keyword of the last item. url(a.png) 4 4, pointer stores Pointer.
    auto items = split_commas(in.v);
    for (std::size_t k = 0; k + 1 < items.size(); ++k) {
        Input it{items[k]};
        if (!image(it, ctx)) return false;
        // The image may be followed by two numbers or by none: one alone, or a third, makes the
        // value invalid.
        if (!it.at_end()) {
            if (!number(it) || !number(it) || !it.at_end()) return false;
        }
    }
    Input last{items.back()};
    if (!keyword(last, t, S(ctx).cursor) || !last.at_end()) return false;
    // The items were read through Inputs of their own, so in has to be moved to its end by hand.
    in.i = in.v.size();
    return true;
}
bool c_pointer_events(Input& in, Context& ctx) {
    // visiblepainted and all are accepted but stored as Auto, so the computed style tells only
    // none apart.
    static const Kw<PointerEvents> t[] = {{"auto", PointerEvents::Auto}, {"none", PointerEvents::None},
                                          {"visiblepainted", PointerEvents::Auto}, {"all", PointerEvents::Auto}};
    return keyword(in, t, S(ctx).pointer_events);
}
bool c_list_style_type(Input& in, Context& ctx) {
    const ComponentValue* v = in.next();
    if (!v) return false;
    // A string is the marker text itself, while an identifier names a style. The flag tells "disc"
    // from disc once both are atoms, so both branches have to set it, or the flag of an earlier
    // value could stay behind.
    if (v->is(TokenType::String)) {
        S(ctx).list_style_type = Atom(v->token.text);
        S(ctx).list_style_type_is_string = true;
        return true;
    }
    if (!v->is(TokenType::Ident) || v->is_ident("inherit") || v->is_ident("initial") || v->is_ident("default"))
        return false;
    std::string name = v->token.text;
    // Only ASCII letters are lowered, so Decimal and decimal become the same atom and other bytes
    // stay as they are.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    S(ctx).list_style_type = Atom(name);
    S(ctx).list_style_type_is_string = false;
    return true;
}
bool c_list_style_position(Input& in, Context& ctx) {
    static const Kw<ListStylePosition> t[] = {{"outside", ListStylePosition::Outside}, {"inside", ListStylePosition::Inside}};
    return keyword(in, t, S(ctx).list_style_position);
}
bool c_list_style_image(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).list_style_image = {}; return true; }
    return assign(image(in, ctx), S(ctx).list_style_image);
}
bool c_content(Input& in, Context& ctx) {
    // A default Content stands for normal. Items are gathered in c and stored at the end, so a bad
    // item leaves the style's content untouched.
    Content c;
    if (in.ident("normal")) { S(ctx).content = c; return true; }
    if (in.ident("none")) { c.kind = Content::Kind::None; S(ctx).content = c; return true; }
    c.kind = Content::Kind::Items;
    using K = ContentItem::Kind;
    // The loop relies on next() giving a component whenever at_end() is false, so v isn't tested
    // for null.
    while (!in.at_end()) {
        const ComponentValue* v = in.next();
        ContentItem item;
        if (v->is_delim('/')) {  // alternative text: read and dropped
            // Only strings and attr() may follow the slash, and this loop runs to the end, so
            // nothing after the slash becomes an item. A slash with no item before it fails the
            // empty check at the end.
            while (!in.at_end()) {
                const ComponentValue* a = in.next();
                if (!a->is(TokenType::String) && !a->is_function("attr")) return false;
            }
            break;
        }
        if (v->is(TokenType::String)) { item.kind = K::String; item.text = v->token.text; }
        else if (v->is_ident("open-quote")) item.kind = K::OpenQuote;
        else if (v->is_ident("close-quote")) item.kind = K::CloseQuote;
        else if (v->is_ident("no-open-quote")) item.kind = K::NoOpenQuote;
        else if (v->is_ident("no-close-quote")) item.kind = K::NoCloseQuote;
        else if (v->is(TokenType::Url) || v->is_function("url")) {
            // image() reads from a cursor, and next() has already passed the url, so a second
            // Input over the same values is set one step back. in itself stays just after the url.
            Input one{in.v};
            one.i = in.i - 1;
            auto img = image(one, ctx);
            if (!img) return false;
            item.kind = K::Url;
            item.text = img->url;
        } else if (v->is_function("counter") || v->is_function("counters") || v->is_function("attr")) {
            // The three functions share the rule for the first argument, a single identifier.
            // counter takes one or two arguments; counters takes two or three, the second being
            // the separator string, as in counters(item, ".").
            auto args = split_commas(v->children);
            if (args.empty() || args[0].size() != 1 || !args[0][0].is(TokenType::Ident)) return false;
            item.text = args[0][0].token.text;
            if (v->is_function("attr")) {
                item.kind = K::Attr;
            } else if (v->is_function("counter")) {
                item.kind = K::Counter;
                if (args.size() > 2) return false;
            } else {
                item.kind = K::Counters;
                if (args.size() < 2 || args.size() > 3 || args[1].size() != 1 || !args[1][0].is(TokenType::String)) return false;
                item.separator = args[1][0].token.text;
            }
        } else {
            return false;
        }
        c.items.push_back(std::move(item));
    }
    if (c.items.empty()) return false;
    S(ctx).content = std::move(c);
    return true;
}

// transition/animation longhands: comma lists, each entry validated and kept as text.
bool timing_function_entry(Input& it) {
    static const char* kw[] = {"ease", "linear", "ease-in", "ease-out", "ease-in-out", "step-start", "step-end"};
    for (const char* k : kw)
        if (it.ident(k)) return true;
    const ComponentValue* v = it.peek();
    if (v && (v->is_function("cubic-bezier") || v->is_function("steps") || v->is_function("linear"))) {
        // A function and its arguments form one component value, so a single step passes the whole
        // of it.
        ++it.i;
        return true;
    }
    return false;
}
// Delays may be negative, which starts the effect part way through. Durations use the check below,
// so -1s passes as a delay and fails as a duration.
bool time_entry(Input& it) { return time_seconds(it).has_value(); }
bool nonneg_time_entry(Input& it) { auto t = time_seconds(it); return t && *t >= 0; }
bool ident_entry(Input& it) {
    const ComponentValue* v = it.next();
    // A string is accepted beside an identifier, as animation names may be quoted.
    return v && (v->is(TokenType::Ident) || v->is(TokenType::String));
}
// These longhands differ in the style field and in the check for one entry that they hand to
// timing_list(). A check moves the Input past what it accepts.
bool c_tr_property(Input& in, Context& ctx) { return timing_list(in, S(ctx).transition_property, ident_entry); }
bool c_tr_duration(Input& in, Context& ctx) { return timing_list(in, S(ctx).transition_duration, nonneg_time_entry); }
bool c_tr_timing(Input& in, Context& ctx) { return timing_list(in, S(ctx).transition_timing_function, timing_function_entry); }
bool c_tr_delay(Input& in, Context& ctx) { return timing_list(in, S(ctx).transition_delay, time_entry); }
bool c_an_name(Input& in, Context& ctx) { return timing_list(in, S(ctx).animation_name, ident_entry); }
bool c_an_duration(Input& in, Context& ctx) {
    // auto is allowed for animations but not for transitions, whose duration uses the plain check.
    return timing_list(in, S(ctx).animation_duration, [](Input& it) { return it.ident("auto") || nonneg_time_entry(it); });
}
bool c_an_timing(Input& in, Context& ctx) { return timing_list(in, S(ctx).animation_timing_function, timing_function_entry); }
bool c_an_delay(Input& in, Context& ctx) { return timing_list(in, S(ctx).animation_delay, time_entry); }
bool c_an_iter(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_iteration_count, [](Input& it) {
        if (it.ident("infinite")) return true;
        // No whole number is asked for, so 2.5 passes.
        auto n = number(it, false);
        return n.has_value();
    });
}
bool c_an_direction(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_direction, [](Input& it) {
        // The first match ends the chain, so one entry takes one keyword.
        return it.ident("normal") || it.ident("reverse") || it.ident("alternate") || it.ident("alternate-reverse");
    });
}
bool c_an_fill(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_fill_mode, [](Input& it) {
        return it.ident("none") || it.ident("forwards") || it.ident("backwards") || it.ident("both");
    });
}
bool c_an_play(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_play_state, [](Input& it) { return it.ident("running") || it.ident("paused"); });
}

}  // namespace frelm::props::detail
