#pragma once
// A virtual DOM whose root component renders whatever the test sets as its view.

#include <functional>
#include <memory>

#include "ordane/virtual_dom.hpp"
#include "recording_writer.hpp"

namespace ordane_test {

struct Harness {
    std::shared_ptr<std::function<ordane::VNode()>> view = std::make_shared<std::function<ordane::VNode()>>();
    ordane::VirtualDom vdom{[v = view](ordane::Scope&) { return (*v)(); }};
    RecordingWriter writer;

    explicit Harness(std::function<ordane::VNode()> first) {
        *view = std::move(first);
        vdom.rebuild(writer);
    }
    // Renders the new view and returns the operations it caused.
    std::vector<std::string> update(std::function<ordane::VNode()> next) {
        writer.take_ops();
        *view = std::move(next);
        vdom.render_request(0)();
        if (vdom.poll_work()) vdom.render_immediate(writer);
        return writer.take_ops();
    }
};

}  // namespace ordane_test
