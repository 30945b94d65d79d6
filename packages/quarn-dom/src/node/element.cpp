// Element data: construction, focusability, copies for cloning.
#include "names.hpp"

#include <quarn_dom/document.hpp>
#include <quarn_dom/node.hpp>

#include <geom/image_id.hpp>

#include <atomic>
#include <charconv>
#include <climits>

namespace quarn_dom {

// Builds the data behind nodes and derives facts from their attributes. A new element takes its
// name and attributes first, and its id, class list and focusability are then worked out from
// them. Cloning copies those derived values along with the attributes instead of working them out
// again, and gives the copy its own text input and layout objects. Image ids are drawn from the
// geometry library's counter.
std::uint64_t next_image_blob_id() { return geom::next_image_id(); }

NodeKind NodeKind::make_text(std::string content) {
    NodeKind k;
    k.type = NodeType::Text;
    k.text = std::make_unique<TextNodeData>(TextNodeData{std::move(content)});
    return k;
}

NodeKind NodeKind::make_element(ElementData data) {
    NodeKind k;
    k.type = NodeType::Element;
    k.element = std::make_unique<ElementData>(std::move(data));
    return k;
}

// Carries element data like a real element, so code that tests the element pointer accepts
// anonymous blocks too; only the type tells them apart.
NodeKind NodeKind::make_anonymous_block(ElementData data) {
    NodeKind k;
    k.type = NodeType::AnonymousBlock;
    k.element = std::make_unique<ElementData>(std::move(data));
    return k;
}

NodeSpecificData::~NodeSpecificData() = default;

// A sub-document isn't carried over, so the copy starts with an empty slot. A text input is held
// by a unique pointer and needs a new object, while the other kinds use their own copy
// constructors.
NodeSpecificData NodeSpecificData::clone() const {
    return std::visit(
        [](const auto& v) -> NodeSpecificData {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, SubDocumentSlot>) {
                return NodeSpecificData{};
            } else if constexpr (std::is_same_v<T, TextInputSlot>) {
                if (!v.input) return NodeSpecificData{TextInputSlot{}};
                return NodeSpecificData{TextInputSlot{std::make_unique<TextInputData>(*v.input)}};
            } else {
                return NodeSpecificData{T(v)};
            }
        },
        value);
}

std::string NodeSpecificData::debug_name() const {
    // Indexed by the variant's alternative, so the order here must follow the order of the types
    // in it. KINDS below depends on the image variant in the same way.
    static const char* const NAMES[] = {"None",  "SubDocument", "Stylesheet", "Image",    "Canvas",
                                        "TableRoot", "TextInput", "CheckboxInput", "RangeInput", "FileInput"};
    std::string out = "NodeSpecificData::";
    if (auto* img = get<ImageSlot>()) {
        static const char* const KINDS[] = {"Image(None)", "Image(Raster)", "Image(Svg)"};
        return out + KINDS[img->image.value.index()];
    }
    return out + NAMES[value.index()];
}

ElementData ElementData::make(QualName name, std::vector<Attribute> attrs) {
    ElementData d;
    d.name = std::move(name);
    d.attrs.inner = std::move(attrs);
    // The attributes must be in place by now: the id, the classes and the focusability are all
    // read from them.
    if (const std::string* id = d.attr(names().id)) d.id = frelm::Atom(*id);
    d.update_classes();
    d.compute_focusability();
    return d;
}

void ElementData::update_classes() {
    const std::string* cls = attr(names().class_);
    classes = cls ? split_class_list(*cls) : std::vector<frelm::Atom>{};
}

ElementData ElementData::clone() const {
    ElementData d;
    d.name = name;
    d.id = id;
    d.classes = classes;
    d.attrs = attrs;
    d.is_focussable = is_focussable;
    d.style_attribute = style_attribute;  // shared; edits copy it first
    d.special_data = special_data.clone();
    d.background_images = background_images;
    if (inline_layout_data) d.inline_layout_data = std::make_unique<TextLayout>(*inline_layout_data);
    if (list_item_data) d.list_item_data = std::make_unique<ListItemLayout>(*list_item_data);
    d.template_contents = template_contents;
    return d;
}

/// A signed 32-bit decimal: optional sign, digits only.
static std::optional<std::int32_t> parse_i32(std::string_view s) {
    // from_chars takes no plus sign, so it is removed first. The minus test then refuses "+-5",
    // which would otherwise be read as -5.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int32_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up, so "12px" is refused, and so is 2147483648, which is out of
    // range.
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    if (s[0] == '-' && s.size() == 1) return std::nullopt;
    return v;
}

// The first rule that applies decides: a sub-document, then disabled, then a valid tabindex, then
// the element's name. A button with tabindex "-1" is therefore not focusable, but with tabindex
// "x" the number is ignored and the name makes it focusable.
void ElementData::compute_focusability() {
    const Names& n = names();
    if (special_data.get<SubDocumentSlot>()) {
        is_focussable = true;
        return;
    }
    if (has_attr(n.disabled)) {
        is_focussable = false;
        return;
    }
    if (const std::string* t = attr(n.tabindex)) {
        if (auto v = parse_i32(*t)) {
            is_focussable = *v >= 0;
            return;
        }
    }
    const frelm::Atom& l = name.local;
    if (l == n.button || l == n.select || l == n.input || l == n.iframe || l == n.textarea || l == n.frame) {
        is_focussable = true;
    } else if (l == n.a || l == n.area) {
        is_focussable = has_attr(n.href);
    } else {
        is_focussable = false;
    }
}

bool ElementData::is_submit_button() const {
    const Names& n = names();
    if (name.local != n.button) return false;
    if (const std::string* t = attr(n.type)) return *t == "submit";
    // Without a type a button submits by default, unless a command attribute gives it another job.
    return !has_attr(n.command) && !has_attr(n.commandfor);
}

}  // namespace quarn_dom
