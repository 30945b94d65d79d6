// Helpers for document tests: documents built through the mutator, a recording shell.
#pragma once

#include <quarn_dom/document.hpp>
#include <quarn_dom/mutator.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quarn_dom::testing {

/// Records every shell call as one line.
class RecordingShell final : public ShellHooks {
public:
    std::vector<std::string> calls;
    std::optional<std::string> clipboard;
    void request_redraw() override { calls.push_back("redraw"); }
    void set_cursor(DocumentCursor c) override { calls.push_back("cursor " + std::to_string(int(c))); }
    void set_window_title(std::string t) override { calls.push_back("title " + t); }
    void set_ime_enabled(bool e) override { calls.push_back(e ? "ime on" : "ime off"); }
    void set_ime_cursor_area(float x, float y, float w, float h) override;
    std::optional<std::string> get_clipboard_text() override { return clipboard; }
    bool set_clipboard_text(std::string t) override {
        clipboard = std::move(t);
        return true;
    }
    std::vector<std::string> open_file_dialog(bool, std::optional<FileDialogFilter>) override { return {}; }
    std::optional<FileDialogResult> take_file_dialog_result() override { return std::nullopt; }
    std::size_t count(const std::string& prefix) const;
};

/// A document without user-agent rules unless asked, with a recording shell.
struct TestDoc {
    std::unique_ptr<BaseDocument> doc;
    std::shared_ptr<RecordingShell> shell;
    explicit TestDoc(bool ua_sheet = false);
    BaseDocument* operator->() { return doc.get(); }
    BaseDocument& operator*() { return *doc; }
};

/// A QualName in the HTML namespace.
inline QualName q(std::string_view local) { return QualName::html(local); }
inline Attribute attr(std::string_view name, std::string value) { return Attribute{q(name), std::move(value)}; }

/// html > body, returning (html, body), both in the document.
std::pair<NodeId, NodeId> add_skeleton(DocumentMutator& m);

/// Gives every element in the document its computed style through the style engine.
void style_all(BaseDocument& doc);

/// Sets a node's final layout box by hand (location and size), and its layout parent.
void set_box(BaseDocument& doc, NodeId node, float x, float y, float w, float h);
/// Copies DOM children into layout and paint children throughout the document.
void mirror_layout_tree(BaseDocument& doc);

}  // namespace quarn_dom::testing
