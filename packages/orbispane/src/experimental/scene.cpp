/*
 * Keeps the scene's nodes and advances them once per update_scene call: ready, update, fixed
 * steps, then a draw pass for each camera. Nodes live in a slot list and are addressed by index
 * and generation, while a separate order list decides who is visited. Additions and deletions are
 * queued and take effect at the end of the call, so the order list stays unchanged during the
 * passes.
 */
#include <orbispane/scene.hpp>

#include <algorithm>
#include <cmath>

#include <orbispane/orbispane.hpp>

#include "../context.hpp"
#include "../fatal.hpp"

namespace orbispane {

namespace {

SceneStore* SCENE = nullptr;  // never destroyed, like the context

// Skips entries that are empty, stale or already being visited; the in_use mark keeps a nested
// pass from entering a node that is still running.
template <class F>
void for_each_node(SceneStore& store, F&& call) {
    for (std::size_t i = 0; i < store.order.size(); ++i) {
        const NodeHandle handle = store.order[i];
        if (handle.id >= store.nodes.size()) detail::fatal("scene: dangling node handle");
        SceneStore::Entry& entry = store.nodes[handle.id];
        if (!entry.node || entry.generation != handle.generation || entry.in_use) continue;
        entry.in_use = true;
        call(entry, handle);
        // Looked up again because the callback may have added nodes and reallocated the list,
        // leaving entry dangling.
        store.nodes[handle.id].in_use = false;
    }
}

}  // namespace

SceneStore& scene() {
    if (SCENE == nullptr) {
        SCENE = new SceneStore();
        SCENE->last_time = get_time();
    }
    return *SCENE;
}

NodeHandle add_node(std::unique_ptr<Node> node) {
    SceneStore& store = scene();
    NodeHandle handle{store.nodes.size(), 0};
    // The slot is filled at once so the handle can be returned, but the node gets no calls until
    // its pending entry has been applied.
    store.nodes.push_back(SceneStore::Entry{std::move(node), false, false, 0});
    store.pending.push_back(SceneStore::Pending{true, handle});
    return handle;
}

void delete_node(NodeHandle handle) {
    scene().pending.push_back(SceneStore::Pending{false, handle});
}

void update_scene() {
    SceneStore& store = scene();
    // 1. Ready pass.
    for_each_node(store, [](SceneStore::Entry& entry, NodeHandle handle) {
        if (!entry.ready) {
            entry.ready = true;
            entry.node->ready(handle);
        }
    });
    // 2. Clock, with frame times close to common refresh rates snapped to them.
    const double now = get_time();
    // Snapping absorbs timer jitter: 0.0168 s is within 0.0002 of 1/60 and becomes 1/60, while
    // 0.0170 s stays as measured.
    double dt = now - store.last_time;
    if (std::abs(dt - 1.0 / 120.0) < 0.0002) {
        dt = 1.0 / 120.0;
    } else if (std::abs(dt - 1.0 / 60.0) < 0.0002) {
        dt = 1.0 / 60.0;
    } else if (std::abs(dt - 1.0 / 30.0) < 0.0002) {
        dt = 1.0 / 30.0;
    }
    store.last_time = now;
    store.accumulator += dt;
    // 3. Update pass.
    for_each_node(store, [](SceneStore::Entry& entry, NodeHandle handle) { entry.node->update(handle); });
    // 4. Fixed steps.
    while (store.accumulator > 1.0 / 60.0) {
        // An accumulator of 0.04 s runs two steps and carries about 0.0067 s over to the next
        // call. Exactly 1/60 runs none, as the comparison is strict.
        store.accumulator -= 1.0 / 60.0;
        for_each_node(store, [&store](SceneStore::Entry& entry, NodeHandle handle) {
            store.in_fixed_update = true;
            entry.node->fixed_update(handle);
            store.in_fixed_update = false;
        });
    }
    // 5. Draw passes, one per scene camera.
    for (const auto& camera : store.cameras) {
        if (!camera) continue;
        // Each camera's state is undone after its pass, so the caller's camera is back in force
        // afterwards.
        push_camera_state();
        set_camera(*camera);
        for_each_node(store, [](SceneStore::Entry& entry, NodeHandle handle) { entry.node->draw(handle); });
        pop_camera_state();
    }
    // 6. Pending additions and removals.
    std::vector<SceneStore::Pending> pending;
    // Swapped out first, so that a node destructor which queues more work appends to a fresh list
    // and not the one being walked.
    pending.swap(store.pending);
    for (const auto& op : pending) {
        if (op.add) {
            store.order.push_back(op.handle);
            continue;
        }
        auto it = std::find(store.order.begin(), store.order.end(), op.handle);
        // Operations run in queue order, so adding and then deleting within one frame works, but
        // deleting the same node twice ends the program.
        if (it == store.order.end()) detail::fatal("scene: deleted a node that is not in the scene");
        store.order.erase(it);
        if (op.handle.id < store.nodes.size()) {
            auto& entry = store.nodes[op.handle.id];
            entry.node.reset();
            // Makes the remaining handles to this slot stale, so for_each_node would skip them.
            ++entry.generation;
        }
    }
}

}  // namespace orbispane
