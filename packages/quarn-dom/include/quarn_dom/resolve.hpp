// The per-frame pipeline that brings a changed document up to date: messages, the kinetic
// scroll, style recalculation, damage, box construction and layout.
#pragma once

#include <quarn_dom/document.hpp>
#include <quarn_dom/net.hpp>

#include <cstdint>
#include <functional>

namespace quarn_dom {

/// Applies one finished resource load to the document.
using MessageHandler = std::function<void(BaseDocument&, DocumentMessage)>;

struct ResolveOptions {
    /// Where drained messages go: the document's own message handling unless replaced. With
    /// an empty handler the messages stay queued.
    MessageHandler handle_message = [](BaseDocument& doc, DocumentMessage message) {
        quarn_dom::handle_message(doc, std::move(message));
    };
};

/// Runs the whole pipeline once; `now` (seconds) is the clock of animations and transitions.
/// A document without a root element is left untouched, its messages still queued.
void resolve(BaseDocument& doc, double now, const ResolveOptions& options = {});

/// Resolves every nested document at its host's laid-out size; sets `subdocument_animating`.
void resolve_sub_documents(BaseDocument& doc, double now, const ResolveOptions& options = {});

/// One step of the running fling, on the document's wall clock. The decay factor never goes
/// below 0: a long frame ends the fling instead of reversing it; a clock that went back
/// counts as no time.
void step_scroll_animation(BaseDocument& doc);

/// The style stage: sheet changes, snapshot invalidation, the animation tick, the traversal
/// (on the style pool when there is one), snapshot and animation clean-up.
void restyle_document(BaseDocument& doc, double now);

/// Carries damage from each subtree to its ancestors (emptying the layout caches on the way)
/// and answers the subtree's damage: the second of the phases of damage written in node.hpp.
std::uint16_t propagate_damage_flags(BaseDocument& doc, NodeId node);

}  // namespace quarn_dom
