// Control state of form controls, made at their first construction from their attributes and
// kept across rebuilds (text fields are refreshed at each rebuild).
#include "layout/common.hpp"

#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/text_editing.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarn_dom::layout_detail {

namespace {

/// A finite decimal number; none when absent, unreadable, infinite or not a number.
std::optional<double> finite_attribute(const Node& n, const frelm::Atom& name) {
    const std::string* v = n.element_data()->attr(name);
    if (!v) return std::nullopt;
    double out = 0;
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    if (ec != std::errc() || p != v->data() + v->size() || !std::isfinite(out)) return std::nullopt;
    return out;
}

}  // namespace

void build_checkbox_input(BaseDocument& doc, NodeId id) {
    static const frelm::Atom checked("checked");
    ElementData& e = doc.node(id).element_data_expect();
    if (e.special_data.get<CheckboxSlot>()) return;
    e.special_data = CheckboxSlot{e.has_attr(checked)};
}

void build_range_input(BaseDocument& doc, NodeId id) {
    static const frelm::Atom min_name("min"), max_name("max"), value_name("value");
    Node& n = doc.node(id);
    ElementData& e = n.element_data_expect();
    if (e.special_data.get<RangeSlot>()) return;
    // Only finite numbers count: "inf" and "NaN" fall back to the defaults.
    const double lo_attr = finite_attribute(n, min_name).value_or(0.0);
    const double hi_attr = finite_attribute(n, max_name).value_or(100.0);
    const double value = finite_attribute(n, value_name).value_or((lo_attr + hi_attr) * 0.5);
    const double lo = std::min(lo_attr, hi_attr), hi = std::max(lo_attr, hi_attr);
    e.special_data = RangeSlot{std::clamp(value, lo, hi)};
}

void build_text_input_layout(BaseDocument& doc, NodeId id, bool multiline) {
    static const frelm::Atom placeholder_name("placeholder"), value_name("value"), type_name("type");
    Node& n = doc.node(id);
    ElementData& e = n.element_data_expect();
    text::TextStyle style;
    if (const frelm::ComputedValues* cs = n.computed_style())
        style = text_style_from_computed(id, *cs);
    else
        style.font_families = {text::GenericFamily::SansSerif};
    // "month" and "week" stay plain text fields.
    std::optional<DateKind> kind;
    if (const std::string* t = e.attr(type_name)) kind = date_kind_of_type(*t);
    std::optional<std::string> placeholder;
    if (const std::string* p = e.attr(placeholder_name); p && !p->empty()) placeholder = *p;

    if (!e.special_data.text_input()) {
        auto input = std::make_unique<TextInputData>();
        const std::string* v = e.attr(value_name);
        input->editor.set_text(v ? *v : std::string());
        input->editor.mark_relayout();
        input->is_multiline = multiline;
        e.special_data = TextInputSlot{std::move(input)};
    }
    TextInputData& input = *e.special_data.text_input();
    input.editor.set_scale(doc.viewport.pixel_ratio());
    input.editor.set_width(std::nullopt);
    input.editor.edit_style() = style;
    input.editor.mark_relayout();
    {
        FontGuard fonts = doc.font_context.lock();
        if (input.editor.needs_relayout()) input.editor.refresh_layout(*fonts, doc.layout_context);
    }
    if (!placeholder) {
        input.placeholder.reset();
    } else {
        text::PlainEditor ph = input.editor;
        ph.set_text(*placeholder);
        ph.mark_relayout();
        {
            FontGuard fonts = doc.font_context.lock();
            ph.refresh_layout(*fonts, doc.layout_context);
        }
        input.placeholder = std::move(ph);
    }
    // Made, refreshed or dropped to match the current "type": a type change takes effect at
    // the next rebuild.
    FontGuard fonts = doc.font_context.lock();
    date_input_setup(input, kind, *fonts, doc.layout_context, event_clocks(doc).unix_seconds);
}

}  // namespace quarn_dom::layout_detail
