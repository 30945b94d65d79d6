// The style traversal: restyles the elements that hints and dirty flags point at,
// parents before children, on the UI thread or on the style thread pool.
#pragma once

#include <frelm/element.h>
#include <frelm/lock.h>
#include <frelm/snapshot.h>

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <span>

namespace frelm {

class Stylist;
class AnimationSet;
struct RestyleContext;
struct TraversalStats;

/// The style thread pool: a fixed number of threads with 512 KiB stacks. Without
/// oneTBB (the Windows build) its size is 0 and every traversal runs on the caller.
class StylePool {
public:
    explicit StylePool(unsigned threads);
    ~StylePool();
    StylePool(const StylePool&) = delete;
    StylePool& operator=(const StylePool&) = delete;
    unsigned size() const;

    /// The process-wide pool, created on first use from the "layout.threads" preference
    /// and the processor count (null when that gives no pool). Callers hold the returned
    /// read guard for as long as they use the pool.
    struct Shared {
        std::shared_lock<std::shared_mutex> guard;
        StylePool* pool;
    };
    static Shared shared();

    struct Impl;
private:
    friend TraversalStats restyle_subtree(const Element& root, const RestyleContext& context);
    std::unique_ptr<Impl> impl_;
};

struct SnapshotEntry {
    const Element* element;
    const ElementSnapshot* snapshot;
};

/// Inputs of one style pass. The caller holds `guard` for the whole pass: pool threads
/// use it and take no lock of their own. The caller must not hold the font-metrics
/// provider's lock during the pass (pool threads may ask it for metrics).
struct RestyleContext {
    const Stylist* stylist = nullptr;
    const ReadGuard* guard = nullptr;
    AnimationSet* animations = nullptr;  // optional; read during the traversal
    double now = 0;                      // seconds, for animations and transitions
    StylePool* pool = nullptr;           // null or size 0: sequential
};

struct TraversalStats {
    std::size_t visited = 0;   // elements the traversal stepped on
    std::size_t restyled = 0;  // elements matched and cascaded
    std::size_t pooled = 0;    // of the visited, those stepped after the pass went to the pool
                               // (0: it stayed on the calling thread)
};

/// Sets restyle hints from the snapshots (Stylist::invalidate_for_snapshot for each).
void invalidate_snapshots(const Stylist& stylist, std::span<const SnapshotEntry> snapshots);
/// Marks the whole tree for restyling (after the cascade data changed).
void invalidate_all(const Element& root);
/// Whether `root` or anything below it needs styling (the pre-traversal).
bool needs_traversal(const Element& root);
/// Restyles from `root` down: elements without style data get it (with all damage),
/// hinted ones are matched and cascaded again, children of a changed style cascade
/// again, and elements under display:none lose their data. Damage is added to each
/// element's data. With a pool the pass still starts on the calling thread, and goes to the
/// pool only once it has found enough work to share: a small restyle never wakes the pool's
/// threads. Results do not depend on the pool size.
TraversalStats restyle_subtree(const Element& root, const RestyleContext& context);
/// The document-level restyle request: RESTYLE_SELF on an element that has style data,
/// and the dirty path from its parent up.
void note_restyle_needed(const Element& element);

}  // namespace frelm
