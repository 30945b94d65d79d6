// Forms: owners, the entry list, text encodings, submission requests and implicit submission.
#include "test_doc.hpp"

#include <quarn_dom/form.hpp>

#include <gtest/gtest.h>

namespace quarn_dom {
namespace {

using testing::add_skeleton;
using testing::attr;
using testing::q;
using testing::TestDoc;

// Drives the form code over small documents and compares entries, encoded text and navigation
// requests with expected ones. FormDoc sets up a page with one form and a navigator that just
// stores what it is asked to load, so a submission can be read back from nav->requests. Tests add
// controls, write special_data where state is not held in attributes, then build the entry list or
// submit. Each tree change goes through a mutation whose scope ends before the result is read.
class RecordingNavigator final : public Navigator {
public:
    std::vector<NavigationRequest> requests;
    void navigate_to(NavigationRequest r) override { requests.push_back(std::move(r)); }
};

struct FormDoc {
    TestDoc t;
    std::shared_ptr<RecordingNavigator> nav = std::make_shared<RecordingNavigator>();
    NodeId body = 0, form = 0;
    FormDoc() {
        t->navigator = nav;
        // The query and fragment are here to be dropped: a GET without an action must give
        // page?k=v+w, with neither x=1 nor #top.
        t->url = "https://example.test/page?x=1#top";
        auto m = t->begin_mutation();
        body = add_skeleton(m).second;
        form = m.create_element(q("form"), {attr("id", "f")});
        m.append_children(body, {form});
    }
    // Appends as the last child, to the form unless another parent is given, so call order is tree
    // order, which the expected entry lists follow.
    NodeId add(std::string_view name, std::vector<Attribute> attrs, std::optional<NodeId> parent = std::nullopt) {
        auto m = t->begin_mutation();
        NodeId id = m.create_element(q(name), std::move(attrs));
        m.append_children(parent.value_or(form), {id});
        return id;
    }
    // Writes the slot directly, so the tests need no checked attribute.
    void set_checked(NodeId id, bool checked) {
        t->node(id).element_data_expect().special_data = NodeSpecificData{CheckboxSlot{checked}};
    }
    FormPairs pairs(NodeId submitter) { return entry_list_to_pairs(construct_entry_list(*t, form, submitter)); }
};

using P = std::pair<std::string, std::string>;

TEST(FormOwner, FollowsAncestorsAndFormAttributeAndIsDroppedWhenLeaving) {
    FormDoc f;
    NodeId inside = f.add("input", {attr("name", "a")});
    NodeId outside = f.add("input", {attr("name", "b"), attr("form", "f")}, f.body);
    // Under body there is no form ancestor, so just the form attribute can give an owner; an id
    // that matches nothing leaves no entry in form_owners.
    NodeId unknown = f.add("input", {attr("form", "nope")}, f.body);
    EXPECT_EQ(f.t->form_owners.at(inside), f.form);
    EXPECT_EQ(f.t->form_owners.at(outside), f.form);
    EXPECT_FALSE(f.t->form_owners.count(unknown));
    {
        // Removal and reinsertion share one mutation, and the owner is looked up after its scope
        // ends.
        auto m = f.t->begin_mutation();
        m.detach_node(inside);
        m.append_children(f.body, {inside});
    }
    EXPECT_FALSE(f.t->form_owners.count(inside)) << "a control that left every form keeps no owner";
}

// A checked checkbox without a value gives "on", and a hidden _charset_, matched without regard to
// case, gives the encoding name instead of its value. Left out are unchecked, disabled and unnamed
// controls, a text input with no value, and inputs inside a datalist.
TEST(EntryList, SkipsAndValues) {
    FormDoc f;
    NodeId on = f.add("input", {attr("type", "checkbox"), attr("name", "cb")});
    NodeId off = f.add("input", {attr("type", "checkbox"), attr("name", "cb2"), attr("value", "x")});
    NodeId radio = f.add("input", {attr("type", "radio"), attr("name", "r"), attr("value", "two")});
    f.set_checked(on, true);
    f.set_checked(off, false);
    f.set_checked(radio, true);
    f.add("input", {attr("type", "hidden"), attr("name", "_CHARSET_"), attr("value", "ignored")});
    f.add("input", {attr("type", "hidden"), attr("name", "_charset_x"), attr("value", "kept")});
    f.add("input", {attr("name", "dis"), attr("value", "1"), attr("disabled", "")});
    f.add("input", {attr("name", ""), attr("value", "noname")});
    f.add("input", {attr("name", "novalue")});
    NodeId list = f.add("datalist", {});
    f.add("input", {attr("name", "listed"), attr("value", "1")}, list);
    NodeId submit = f.add("input", {attr("type", "submit"), attr("name", "go"), attr("value", "Go")});
    NodeId button = f.add("button", {attr("name", "btn"), attr("value", "B")});
    f.add("button", {attr("name", "other"), attr("value", "O")});
    NodeId file = f.add("input", {attr("type", "file"), attr("name", "up")});
    f.add("textarea", {attr("name", "ta\rx")});

    // The textarea was added last, so it is the form's last child; adding a control in between
    // would pick the wrong node.
    auto& ta = f.t->node(f.t->node(f.form).children.back()).element_data_expect();
    auto input = std::make_unique<TextInputData>();
    // LF, CR and CRLF must each come out as one CRLF, in the name as in the value.
    input->editor.set_text("a\nb\rc\r\nd");
    ta.special_data = NodeSpecificData{TextInputSlot{std::move(input)}};

    std::vector<P> expected{{"cb", "on"},       {"r", "two"}, {"_CHARSET_", "UTF-8"}, {"_charset_x", "kept"},
                            {"btn", "B"},       {"up", ""},   {"ta\r\nx", "a\r\nb\r\nc\r\nd"}};
    EXPECT_EQ(f.pairs(button), expected) << "only the submitting button contributes";
    // With the submit input as submitter, btn drops out and go is not added, so 7 entries become
    // 6.
    EXPECT_EQ(f.pairs(submit).size(), expected.size() - 1) << "a submit input never contributes";

    // Until here no files were set and the input gave one empty entry; two files must give two.
    f.t->node(file).element_data_expect().special_data =
        NodeSpecificData{FileInputSlot{{"/tmp/a.txt", std::string("/tmp/\xff.bin")}}};
    // The form as its own submitter means that no button contributes.
    std::vector<FormEntry> entries = construct_entry_list(*f.t, f.form, f.form);
    std::vector<std::string> files;
    for (auto& e : entries)
        if (e.name == "up") files.emplace_back(entry_value_text(e));
    EXPECT_EQ(files, (std::vector<std::string>{"/tmp/a.txt", ""})) << "one entry per file; bad UTF-8 reads empty";
}

TEST(Encodings, NewlinesTextPlainAndUrlencoded) {
    // LF followed by CR is not a pair, so the final \n\r becomes two line breaks.
    EXPECT_EQ(normalize_newlines("a\nb\rc\r\nd\n\r"), "a\r\nb\r\nc\r\nd\r\n\r\n");
    FormPairs pairs{{"a b", "x&y=z"}, {"n", "\xc3\xa9~"}};
    // Plain text leaves = and & as they are and ends each pair with CRLF. The urlencoded form
    // below escapes byte by byte, so c3 a9 becomes %C3%A9.
    EXPECT_EQ(encode_text_plain(pairs), "a b=x&y=z\r\nn=\xc3\xa9~\r\n");
    EXPECT_EQ(encode_urlencoded(pairs), "a+b=x%26y%3Dz&n=%C3%A9%7E");
    EXPECT_EQ(parse_form_method("PoSt"), FormMethod::Post);
    EXPECT_EQ(parse_form_method("put"), FormMethod::Invalid);
}

TEST(Submission, RequestsByMethodAndScheme) {
    struct Case {
        std::vector<Attribute> form_attrs;
        std::optional<std::string> url;  // none: abandoned
        HttpMethod method = HttpMethod::Get;
        std::string content_type = "application/x-www-form-urlencoded";
    };
    // On https a GET replaces the query and drops the fragment: /go?old=1#frag becomes /go?k=v+w.
    // A mailto GET keeps its query and appends with &, and a mailto POST puts the percent-escaped
    // plain text in body=. The dialog method and the ftp scheme start no navigation, while an
    // unknown method acts as GET.
    std::vector<Case> cases{
        {{attr("action", "/go?old=1#frag")}, "https://example.test/go?k=v+w"},
        {{attr("action", "")}, "https://example.test/page?k=v+w"},
        {{}, "https://example.test/page?k=v+w"},
        {{attr("action", "mailto:a@b.test?subject=hi")}, "mailto:a@b.test?subject=hi&k=v+w"},
        {{attr("action", "mailto:a@b.test"), attr("method", "post"), attr("enctype", "text/plain")},
         "mailto:a@b.test?body=k=v%20w%0D%0A", HttpMethod::Post, "text/plain"},
        {{attr("action", "/post"), attr("method", "POST"), attr("enctype", "multipart/form-data")},
         "https://example.test/post", HttpMethod::Post, "multipart/form-data"},
        {{attr("method", "dialog")}, std::nullopt},
        {{attr("action", "ftp://x.test/")}, std::nullopt},
        {{attr("method", "bogus")}, "https://example.test/page?k=v+w"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new document for each case, so the request count starts at zero.
        FormDoc f;
        {
            auto m = f.t->begin_mutation();
            for (auto& a : cases[i].form_attrs) m.set_attribute(f.form, a.name, a.value);
        }
        f.add("input", {attr("name", "k"), attr("value", "v w")});
        submit_form(*f.t, f.form, f.form);
        if (!cases[i].url) {
            EXPECT_TRUE(f.nav->requests.empty()) << i;
            continue;
        }
        ASSERT_EQ(f.nav->requests.size(), 1u) << i;
        const NavigationRequest& r = f.nav->requests[0];
        EXPECT_EQ(r.url, *cases[i].url) << i;
        EXPECT_EQ(r.method, cases[i].method) << i;
        EXPECT_EQ(r.content_type, cases[i].content_type) << i;
        EXPECT_EQ(r.source_document, f.t->doc_id);
        // Entries travel in the body just for a POST to https; a mailto POST already has them in
        // its URL. rfind from position 0 is a prefix test.
        bool posts_entries = r.method == HttpMethod::Post && r.url.rfind("https:", 0) == 0;
        EXPECT_EQ(std::holds_alternative<std::vector<FormEntry>>(r.body.value), posts_entries) << i;
    }
}

// Three submitters carry a formaction, and just the button with type="submit" written out is
// expected to override the form's action. None has a name, so the entry list is empty and the
// query is a bare "?".
TEST(Submission, FormactionOnlyFromSubmitButtons) {
    FormDoc f;
    {
        auto m = f.t->begin_mutation();
        m.set_attribute(f.form, q("action"), "/form");
    }
    NodeId input = f.add("input", {attr("type", "submit"), attr("formaction", "/input")});
    NodeId plain_button = f.add("button", {attr("formaction", "/plain")});
    NodeId submit_button = f.add("button", {attr("type", "submit"), attr("formaction", "/button")});
    for (NodeId s : {input, plain_button, submit_button}) submit_form(*f.t, f.form, s);
    ASSERT_EQ(f.nav->requests.size(), 3u);
    EXPECT_EQ(f.nav->requests[0].url, "https://example.test/form?");
    EXPECT_EQ(f.nav->requests[1].url, "https://example.test/form?");
    EXPECT_EQ(f.nav->requests[2].url, "https://example.test/button?");
}

// No case has a submit button, so the blocking fields decide. Text and email together block;
// checkboxes do not count, and two inputs without a type beside a search field are still expected
// to submit.
TEST(ImplicitSubmission, BlockersDecide) {
    struct Case {
        std::vector<std::vector<Attribute>> controls;
        bool submits;
    };
    std::vector<Case> cases{
        {{{attr("type", "text"), attr("name", "a")}, {attr("type", "email"), attr("name", "b")}}, false},
        {{{attr("type", "text"), attr("name", "a")}, {attr("type", "checkbox")}, {attr("type", "checkbox")}}, true},
        {{{attr("name", "a")}}, true},
        {{{attr("name", "a")}, {attr("name", "b")}, {attr("type", "search")}}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FormDoc f;
        NodeId first = 0;
        for (auto& c : cases[i].controls) {
            NodeId id = f.add("input", c);
            // The first control starts the submission; 0 means that none has been added yet.
            if (!first) first = id;
        }
        VecEventCallback events;
        implicit_submit(*f.t, first, events);
        EXPECT_EQ(f.nav->requests.size(), cases[i].submits ? 1u : 0u) << i;
        ASSERT_EQ(events.events.size(), cases[i].submits ? 1u : 0u) << i;
        if (cases[i].submits) {
            EXPECT_EQ(events.events[0].type(), EventType::Submit);
            // The event is aimed at the form, not at the control that started the submission.
            EXPECT_EQ(events.events[0].target, f.form);
        }
    }
    FormDoc f;
    NodeId loose = f.add("input", {}, f.body);
    VecEventCallback events;
    implicit_submit(*f.t, loose, events);
    EXPECT_TRUE(events.events.empty() && f.nav->requests.empty()) << "a control outside any form submits nothing";
}

}  // namespace
}  // namespace quarn_dom
