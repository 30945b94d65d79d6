#pragma once
// A small scene graph run at the end of every frame: nodes are made ready once, updated once
// per frame, given fixed 60 Hz steps and drawn through each of up to four scene cameras.
// Additions and removals requested during the pass take effect at its end.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <orbispane/camera.hpp>

namespace orbispane {

struct NodeHandle {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    friend bool operator==(const NodeHandle&, const NodeHandle&) = default;
};

class Node {
public:
    virtual ~Node() = default;
    virtual void ready(NodeHandle) {}
    virtual void update(NodeHandle) {}
    virtual void fixed_update(NodeHandle) {}
    virtual void draw(NodeHandle) {}
};

struct SceneStore {
    struct Entry {
        std::unique_ptr<Node> node;
        bool ready = false;
        bool in_use = false;
        std::uint64_t generation = 0;
    };
    struct Pending {
        bool add = true;
        NodeHandle handle;
    };
    std::vector<Entry> nodes;
    std::vector<NodeHandle> order;
    std::vector<Pending> pending;
    std::array<std::optional<Camera2D>, 4> cameras;
    double last_time = 0;
    double accumulator = 0;
    bool in_fixed_update = false;
};

// The store (created on first use).
SceneStore& scene();
// Stores a node; it joins the passes when the current (or next) pass ends.
NodeHandle add_node(std::unique_ptr<Node> node);
// Removes a node from the passes when the current (or next) pass ends.
void delete_node(NodeHandle handle);
void update_scene();

}  // namespace orbispane
