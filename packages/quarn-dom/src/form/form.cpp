// Form owners, entry lists and submission.
#include <quarn_dom/form.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/url.hpp>

#include "names.hpp"

#include <algorithm>
#include <cctype>

namespace quarn_dom {

namespace {

// The atoms are built once, on the first call of form_names, and shared from then on.
struct FormNames {
    frelm::Atom datalist{"datalist"}, method{"method"}, formmethod{"formmethod"}, action{"action"},
        formaction{"formaction"}, enctype{"enctype"}, formenctype{"formenctype"};
};
const FormNames& form_names() {
    static const FormNames n;
    return n;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// Decodes each sequence to check it. C3 A9 gives (3 << 6) | 0x29 = 0xE9 and passes. An empty
// buffer is valid.
bool valid_utf8(const std::vector<std::uint8_t>& b) {
    std::size_t i = 0, n = b.size();
    while (i < n) {
        std::uint8_t c = b[i];
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        // A sequence cut off by the end of the buffer fails before its missing bytes are read.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Refuses values written with more bytes than needed, surrogates and anything past 10FFFF.
        // C0 80, for example, decodes to 0, which belongs in one byte.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool has_datalist_ancestor(const BaseDocument& doc, const Node& n) {
    for (std::optional<NodeId> p = n.parent; p; p = doc.node(*p).parent)
        if (doc.node(*p).is_named(form_names().datalist)) return true;
    return false;
}

// Adds the control's entries to out, which may be none, one or, for files, several with the same
// name. The node must be an element, and the caller has already checked that it belongs to the
// form.
void add_control_entries(const BaseDocument& doc, const Node& n, NodeId submitter, std::vector<FormEntry>& out) {
    const Names& nm = names();
    const ElementData& e = *n.node.element;
    if (has_datalist_ancestor(doc, n)) return;
    if (e.has_attr(nm.disabled)) return;
    const std::string* type = e.attr(nm.type);
    bool is_input = e.is(nm.input);
    if (!is_input) {
        // Of all the buttons, only the one that submitted the form contributes its name and value.
        if (e.is(nm.button) && n.id != submitter) return;
        if (type && *type == "image") return;
    }
    bool checkable = false;
    if (is_input && type) {
        if (*type == "radio" || *type == "checkbox") {
            const CheckboxSlot* cb = e.special_data.get<CheckboxSlot>();
            // An unchecked box or radio is left out altogether rather than sent as empty.
            if (!cb || !cb->checked) return;
            checkable = true;
        } else if (*type == "image" || *type == "submit" || *type == "button") {
            return;
        }
    }
    const std::string* name = e.attr(nm.name);
    if (!name || name->empty()) return;
    if (checkable) {
        const std::string* v = e.attr(nm.value);
        // A checked control without a value attribute is sent as "on".
        out.push_back({*name, v ? *v : std::string("on")});
        return;
    }
    if (is_input && type && *type == "file") {
        const FileInputSlot* f = e.special_data.get<FileInputSlot>();
        if (!f || f->paths.empty()) {
            // A file input without a choice still sends its name, with an entry that holds no
            // value.
            out.push_back({*name, std::monostate{}});
            return;
        }
        for (const std::string& p : f->paths) out.push_back({*name, std::vector<std::uint8_t>(p.begin(), p.end())});
        return;
    }
    if (is_input && type && *type == "hidden" && ascii_iequals(*name, "_charset_")) {
        // The name "_charset_" on a hidden input asks for the encoding, so the input's own value
        // is ignored.
        out.push_back({*name, std::string("UTF-8")});
        return;
    }
    if (const TextInputData* t = e.special_data.text_input()) {
        std::string text = t->editor.text();
        // Text still being composed through an input method is not submitted: "abXY" with a range
        // of 2 to 4 is sent as "ab". The range is checked first, since erase throws on a start
        // beyond the end.
        if (auto r = t->editor.compose_range(); r && r->start <= r->end && r->end <= text.size())
            text.erase(r->start, r->end - r->start);
        out.push_back({*name, std::move(text)});
        return;
    }
    if (const std::string* v = e.attr(nm.value)) out.push_back({*name, *v});
}

// Percent-encodes every byte outside the URL path's safe set.
std::string percent_encode_path(std::string_view text) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool escape = c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                      c == '`' || c == '{' || c == '}';
        if (escape) {
            out += '%';
            // The high half of the byte comes first, so a line feed (0x0A) becomes "%0A".
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

struct UrlParts {
    std::string head;  // scheme and path, without query and fragment
    // nullopt means there was no question mark; "p?" gives an empty query instead.
    std::optional<std::string> query;
};

UrlParts split_url(std::string_view url) {
    // The fragment goes first, so that a question mark inside it is not taken for a query.
    // "p?x=1#f" gives the head "p" and the query "x=1".
    std::size_t hash = url.find('#');
    if (hash != std::string_view::npos) url = url.substr(0, hash);
    std::size_t q = url.find('?');
    if (q == std::string_view::npos) return {std::string(url), std::nullopt};
    return {std::string(url.substr(0, q)), std::string(url.substr(q + 1))};
}

std::string url_scheme(std::string_view url) {
    std::size_t c = url.find(':');
    // Without a colon the result is empty, which matches none of the schemes that can be
    // submitted. Lower case lets callers compare directly.
    std::string s(url.substr(0, c == std::string_view::npos ? 0 : c));
    for (char& ch : s) ch = char(std::tolower((unsigned char)ch));
    return s;
}

}  // namespace

// Works out which form a control belongs to and records it in form_owners, the map that entry
// lists and submission rely on. It has to run again when the control's form attribute or its place
// in the tree changes, or the map goes stale.
void reset_form_owner(BaseDocument& doc, NodeId control) {
    const Names& nm = names();
    Node* n = doc.get(control);
    if (!n || !n->is_element_like()) return;
    std::optional<NodeId> owner;
    if (const std::string* form_id = n->attribute_value(nm.form)) {
        if (auto it = doc.nodes_to_id.find(*form_id); it != doc.nodes_to_id.end()) {
            const Node* f = doc.get(it->second);
            // The id map alone is not trusted: the node must still exist, be a form and carry that
            // very id.
            if (f && f->is_named(nm.form) && f->node.element->id && f->node.element->id->view() == *form_id)
                owner = it->second;
        }
    }
    // Without a usable form attribute, the nearest enclosing form becomes the owner.
    if (!owner) {
        for (std::optional<NodeId> p = n->parent; p; p = doc.node(*p).parent)
            if (doc.node(*p).is_named(nm.form)) {
                owner = *p;
                break;
            }
    }
    // A control that has left every form keeps no stale owner.
    if (owner) doc.form_owners[control] = *owner;
    else doc.form_owners.erase(control);
}

std::vector<FormEntry> construct_entry_list(const BaseDocument& doc, NodeId form, NodeId submitter) {
    std::vector<FormEntry> out;
    // Starts at node 0 rather than at the form, because the form attribute lets a control outside
    // the form belong to it.
    std::vector<NodeId> stack{0};
    while (!stack.empty()) {
        NodeId id = stack.back();
        stack.pop_back();
        const Node& n = doc.node(id);
        // The children are pushed last to first, so the first one is popped first and the entries
        // come out in document order.
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
        if (!n.is_element()) continue;
        auto owner = doc.form_owners.find(id);
        if (owner == doc.form_owners.end() || owner->second != form) continue;
        add_control_entries(doc, n, submitter, out);
    }
    return out;
}

// Turns a lone CR, a lone LF and a CRLF pair each into one CRLF: "a\rb\nc" becomes "a\r\nb\r\nc".
std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a pair, which would otherwise produce a second line break.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The result points into the entry, which must outlive it. Bytes that are not valid UTF-8, and
// entries without a value, read as empty text.
std::string_view entry_value_text(const FormEntry& entry) {
    if (auto* s = std::get_if<std::string>(&entry.value)) return *s;
    if (auto* b = std::get_if<std::vector<std::uint8_t>>(&entry.value))
        if (valid_utf8(*b)) return {reinterpret_cast<const char*>(b->data()), b->size()};
    return {};
}

FormPairs entry_list_to_pairs(std::vector<FormEntry> entries) {
    FormPairs out;
    out.reserve(entries.size());
    for (const FormEntry& e : entries) out.emplace_back(normalize_newlines(e.name), normalize_newlines(entry_value_text(e)));
    return out;
}

std::string encode_text_plain(const FormPairs& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) out += k + "=" + v + "\r\n";
    return out;
}

// Spaces become "+", and bytes other than letters, digits and the four marks listed are
// percent-encoded, so the separators stay unambiguous: "a b&c" becomes "a+b%26c".
std::string encode_urlencoded(const FormPairs& pairs) {
    static const char* HEX = "0123456789ABCDEF";
    auto enc = [](std::string& out, std::string_view s) {
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += char(c);
            else if (c == ' ') out += '+';
            else {
                out += '%';
                out += HEX[c >> 4];
                out += HEX[c & 15];
            }
        }
    };
    std::string out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += '&';
        enc(out, pairs[i].first);
        out += '=';
        enc(out, pairs[i].second);
    }
    return out;
}

std::optional<std::string> submission_attribute(const BaseDocument& doc, const ElementData& form,
                                                std::string_view attribute, NodeId submitter,
                                                std::string_view override_attribute) {
    const Names& nm = names();
    // A button with type "submit" can override the form's own attribute. Any other submitter,
    // including the form itself as passed by implicit_submit, leaves the form's value in force.
    if (const Node* s = doc.get(submitter); s && s->is_element() && s->is_named(nm.button)) {
        const std::string* type = s->node.element->attr(nm.type);
        if (type && *type == "submit")
            if (const std::string* v = s->node.element->attr(frelm::Atom(override_attribute))) return *v;
    }
    if (const std::string* v = form.attr(frelm::Atom(attribute))) return *v;
    return std::nullopt;
}

FormMethod parse_form_method(std::string_view text) {
    if (ascii_iequals(text, "get")) return FormMethod::Get;
    if (ascii_iequals(text, "post")) return FormMethod::Post;
    if (ascii_iequals(text, "dialog")) return FormMethod::Dialog;
    return FormMethod::Invalid;
}

// Builds the navigation for a submission without starting it. nullopt means there is nothing to
// send: the form is gone, the action cannot be resolved, or the method and scheme do not go
// together.
std::optional<NavigationRequest> form_submission_request(const BaseDocument& doc, NodeId form, NodeId submitter) {
    const Node* f = doc.get(form);
    if (!f || !f->is_element()) return std::nullopt;
    const ElementData& fe = *f->node.element;
    std::vector<FormEntry> entries = construct_entry_list(doc, form, submitter);
    FormMethod method = FormMethod::Get;
    if (auto m = submission_attribute(doc, fe, "method", submitter, "formmethod")) {
        method = parse_form_method(*m);
        // An unknown method falls back to GET. "dialog" is known, but it matches no branch below
        // and so gives no request.
        if (method == FormMethod::Invalid) method = FormMethod::Get;
    }
    std::string action_text = submission_attribute(doc, fe, "action", submitter, "formaction").value_or("");
    std::optional<std::string> action = join_document_url(doc.url, action_text);
    if (!action) return std::nullopt;
    std::string enctype = submission_attribute(doc, fe, "enctype", submitter, "formenctype").value_or("");
    // An enctype that is not one of the two exact spellings falls back to the URL-encoded form.
    std::string content_type = enctype == "multipart/form-data" ? "multipart/form-data"
                               : enctype == "text/plain"        ? "text/plain"
                                                                : "application/x-www-form-urlencoded";
    std::string scheme = url_scheme(*action);
    UrlParts parts = split_url(*action);
    NavigationRequest req;
    req.content_type = content_type;
    req.source_document = doc.doc_id;
    if (method == FormMethod::Get && (scheme == "http" || scheme == "https" || scheme == "data")) {
        // The entries replace the query that the action already had: "list?x=1" with a=2 becomes
        // "list?a=2".
        req.url = parts.head + "?" + encode_urlencoded(entry_list_to_pairs(std::move(entries)));
        req.method = HttpMethod::Get;
    } else if (method == FormMethod::Get && scheme == "mailto") {
        // Here the action's own query is kept and the entries follow it: "x=1" becomes "x=1&a=2".
        std::string q = parts.query ? *parts.query : std::string();
        if (parts.query && !parts.query->empty()) q += "&";
        q += encode_urlencoded(entry_list_to_pairs(std::move(entries)));
        req.url = parts.head + "?" + q;
        req.method = HttpMethod::Get;
    } else if (method == FormMethod::Post && (scheme == "http" || scheme == "https")) {
        req.url = *action;
        req.method = HttpMethod::Post;
        // The entries travel unflattened, so byte values and entries without a value stay distinct
        // from text.
        req.body.value = std::move(entries);
    } else if (method == FormMethod::Post && scheme == "mailto") {
        FormPairs pairs = entry_list_to_pairs(std::move(entries));
        // The plain-text body contains line breaks and spaces, so it is escaped before it goes
        // into the URL. The other form is already encoded.
        std::string body = content_type == "text/plain" ? percent_encode_path(encode_text_plain(pairs))
                                                        : encode_urlencoded(pairs);
        std::string q = parts.query && !parts.query->empty() ? *parts.query + "&" : std::string();
        req.url = parts.head + "?" + q + "body=" + body;
        req.method = HttpMethod::Post;
    } else {
        return std::nullopt;
    }
    return req;
}

void submit_form(BaseDocument& doc, NodeId form, NodeId submitter) {
    if (auto req = form_submission_request(doc, form, submitter)) doc.navigator->navigate_to(std::move(*req));
}

// Counts the form's controls whose type attribute is in this list; implicit_submit uses the result
// to decide whether it may submit.
std::size_t count_submission_blockers(const BaseDocument& doc, NodeId form) {
    static constexpr std::string_view BLOCKING[] = {"text", "search", "url",  "tel",  "email",          "password",
                                                    "date", "month",  "week", "time", "datetime-local", "number"};
    std::size_t count = 0;
    for (const auto& [control, owner] : doc.form_owners) {
        if (owner != form) continue;
        const Node* n = doc.get(control);
        if (!n || !n->is_element()) continue;
        const std::string* type = n->node.element->attr(names().type);
        if (type && std::find(std::begin(BLOCKING), std::end(BLOCKING), *type) != std::end(BLOCKING)) ++count;
    }
    return count;
}

namespace {
// The Submit event is emitted before the navigation starts. Its pairs are a separate snapshot:
// submit_form collects the entries again from the document as it is by then.
void queue_submit_and_submit(BaseDocument& doc, NodeId form, NodeId submitter, EventCallback& events) {
    if (!doc.get(form)) return;
    FormPairs pairs = entry_list_to_pairs(construct_entry_list(doc, form, submitter));
    events.emit(make_event(form, DomEventData{EventType::Submit, std::move(pairs)}));
    submit_form(doc, form, submitter);
}
}  // namespace

void implicit_submit(BaseDocument& doc, NodeId control, EventCallback& events) {
    auto it = doc.form_owners.find(control);
    if (it == doc.form_owners.end()) return;
    NodeId form = it->second;
    // A form with a single text-like field can be submitted from it, while two or more block this.
    if (count_submission_blockers(doc, form) > 1) return;
    // The form stands in as its own submitter, so no button adds an entry or overrides an
    // attribute.
    queue_submit_and_submit(doc, form, form, events);
}

void submit_from_control(BaseDocument& doc, NodeId control, EventCallback& events) {
    auto it = doc.form_owners.find(control);
    if (it == doc.form_owners.end()) return;
    // The control is passed as the submitter, so a submit button can add its own name and override
    // the form's attributes. A control without an owner does nothing.
    queue_submit_and_submit(doc, it->second, control, events);
}

}  // namespace quarn_dom
