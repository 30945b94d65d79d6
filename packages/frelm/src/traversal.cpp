// The style traversal, its per-element step and the style thread pool.
#include <frelm/animation.h>
#include <frelm/prefs.h>
#include <frelm/style_data.h>
#include <frelm/stylist.h>
#include <frelm/traversal.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#if FRELM_HAVE_TBB
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#endif

namespace frelm {

// ---- the pool --------------------------------------------------------------------------------

struct StylePool::Impl {
    unsigned threads = 0;
#if FRELM_HAVE_TBB
    std::unique_ptr<tbb::global_control> stack;
    std::unique_ptr<tbb::task_arena> arena;
#endif
};

StylePool::StylePool(unsigned threads) : impl_(std::make_unique<Impl>()) {
#if FRELM_HAVE_TBB
    if (threads >= 2) {
        impl_->threads = threads;
        impl_->stack = std::make_unique<tbb::global_control>(tbb::global_control::thread_stack_size, 512 * 1024);
        impl_->arena = std::make_unique<tbb::task_arena>(int(threads));
        impl_->arena->initialize();
    }
#else
    (void)threads;
#endif
}

StylePool::~StylePool() = default;
unsigned StylePool::size() const { return impl_->threads; }

namespace {
std::shared_mutex g_pool_lock;
std::unique_ptr<StylePool> g_pool;
bool g_pool_made = false;
}  // namespace

StylePool::Shared StylePool::shared() {
    {
        std::shared_lock lock(g_pool_lock);
        if (g_pool_made) return {std::move(lock), g_pool.get()};
    }
    {
        std::unique_lock lock(g_pool_lock);
        if (!g_pool_made) {
            std::int32_t pref = -1;
            if (auto v = get_pref("layout.threads"))
                if (auto* i = std::get_if<std::int32_t>(&*v)) pref = *i;
            unsigned n = style_pool_size(pref, std::thread::hardware_concurrency());
#if !FRELM_HAVE_TBB
            n = 0;
#endif
            if (n >= 2) g_pool = std::make_unique<StylePool>(n);
            g_pool_made = true;
        }
    }
    std::shared_lock lock(g_pool_lock);
    return {std::move(lock), g_pool.get()};
}

// ---- invalidation ----------------------------------------------------------------------------

void invalidate_snapshots(const Stylist& stylist, std::span<const SnapshotEntry> snapshots) {
    for (const auto& s : snapshots)
        if (s.element && s.snapshot) stylist.invalidate_for_snapshot(*s.element, *s.snapshot);
}

void invalidate_all(const Element& root) {
    if (ElementData* d = root.style_data()) d->hint |= RestyleHint::RESTYLE_SELF | RestyleHint::RESTYLE_DESCENDANTS;
    root.set_dirty_descendants();
}

void note_restyle_needed(const Element& element) {
    ElementData* d = element.style_data();
    if (!d) return;
    d->hint |= RestyleHint::RESTYLE_SELF;
    if (const Element* p = element.parent_element()) p->set_dirty_descendants();
}

bool needs_traversal(const Element& root) {
    const ElementData* d = root.style_data();
    return !d || !d->styles.primary || d->hint != 0 || root.has_dirty_descendants();
}

// ---- the step --------------------------------------------------------------------------------

namespace {

constexpr std::uint16_t RESTYLE_MASK = RestyleHint::RESTYLE_SELF | RestyleHint::RESTYLE_PSEUDOS |
                                       RestyleHint::RESTYLE_SELF_IF_PSEUDO | RestyleHint::RECASCADE_SELF |
                                       RestyleHint::RECASCADE_SELF_IF_INHERIT_RESET_STYLE |
                                       RestyleHint::RESTYLE_CSS_TRANSITIONS | RestyleHint::RESTYLE_CSS_ANIMATIONS |
                                       RestyleHint::RESTYLE_STYLE_ATTRIBUTE | RestyleHint::RESTYLE_SMIL |
                                       RestyleHint::RESTYLE_IF_AFFECTED_BY_STYLE_QUERIES;

// Drops the style data of every element below `e` (no recursion: an explicit stack).
void drop_descendant_data(const Element& e) {
    std::vector<const Element*> stack;
    for (const Element* c = e.first_element_child(); c; c = c->next_sibling_element()) stack.push_back(c);
    while (!stack.empty()) {
        const Element* n = stack.back();
        stack.pop_back();
        n->clear_style_data();
        n->clear_dirty_descendants();
        for (const Element* c = n->first_element_child(); c; c = c->next_sibling_element()) stack.push_back(c);
    }
}

constexpr std::size_t NOT_SHARED = std::size_t(-1);

// What a walk (the calling thread's, or one pool task's) has done.
struct Counts {
    std::size_t visited = 0, restyled = 0;
};

struct Stepper {
    const RestyleContext& ctx;
    // the counts of every walk (the calling thread's, the pool tasks'), added as each ends
    std::atomic<std::size_t> visited{0}, restyled{0};
    std::size_t shared_at = NOT_SHARED;  // elements stepped before the pass went to the pool

    // Styles one element and appends the children that need a step to `out`.
    void step(const Element& e, std::vector<const Element*>& out, StyleCache& cache, Counts& counts) {
        ++counts.visited;
        const Element* parent = e.parent_element();
        const ElementData* parent_data = parent ? parent->style_data() : nullptr;
        ComputedStyle parent_style = parent_data ? parent_data->styles.primary : nullptr;

        ElementData* data = e.style_data();
        bool is_new = !data;
        if (is_new) data = &e.ensure_style_data();  // all damage
        std::uint16_t hint = data->hint;
        bool animated = ctx.animations && ctx.animations->has_entry(e.identity());
        bool children_recascade = false;
        if (is_new || !data->styles.primary || (hint & RESTYLE_MASK) || animated) {
            ++counts.restyled;
            ElementStyles styles = ctx.stylist->resolve_style(e, parent_style, *ctx.guard, cache);
            if (ctx.animations) ctx.animations->apply(e.identity(), data->styles.primary.get(), styles.primary, ctx.now);
            if (!is_new && data->styles.primary) {
                std::uint16_t damage = compute_damage(data->styles, styles);
                data->damage |= damage;
                if ((damage & RestyleDamage::REBUILD) && parent && parent_data) {
                    // the box tree around the element changes too: its layout parent rebuilds
                    // (siblings may write at once)
                    std::atomic_ref<std::uint16_t>(const_cast<ElementData*>(parent_data)->damage)
                        .fetch_or(RestyleDamage::REBUILD, std::memory_order_relaxed);
                }
                // no damage: the styles are equal (compute_damage compares them first), and the
                // element keeps the objects it has, so the new ones are freed while still warm
                children_recascade = damage != 0 && !(*data->styles.primary == *styles.primary);
                if (damage != 0) data->styles = std::move(styles);
            } else {
                children_recascade = true;
                data->styles = std::move(styles);
            }
        }
        std::uint16_t child_hint = 0;
        if (hint & RestyleHint::RESTYLE_DESCENDANTS)
            child_hint |= RestyleHint::RESTYLE_SELF | RestyleHint::RESTYLE_DESCENDANTS;
        if (hint & RestyleHint::RECASCADE_DESCENDANTS)
            child_hint |= RestyleHint::RECASCADE_SELF | RestyleHint::RECASCADE_DESCENDANTS;
        if (children_recascade) child_hint |= RestyleHint::RECASCADE_SELF;
        data->hint = 0;

        if (data->styles.primary->display.is_none()) {
            drop_descendant_data(e);
            e.clear_dirty_descendants();
            return;
        }
        for (const Element* c = e.first_element_child(); c; c = c->next_sibling_element()) {
            ElementData* cd = c->style_data();
            if (cd) cd->hint |= child_hint;
            if (!cd || cd->hint || c->has_dirty_descendants()) out.push_back(c);
        }
        e.clear_dirty_descendants();
    }
};

// Steps the element on top of a walk's stack and pushes the children it goes on to, in
// pre-order: the first child is stepped next.
void step_top(Stepper& s, std::vector<const Element*>& stack, std::vector<const Element*>& children,
              StyleCache& cache, Counts& counts) {
    const Element* e = stack.back();
    stack.pop_back();
    children.clear();
    s.step(*e, children, cache, counts);
    stack.insert(stack.end(), children.rbegin(), children.rend());
}

#if FRELM_HAVE_TBB
// Elements per work unit: a pool task styles this many from its own stack before it hands half
// of what is left to a new task.
constexpr std::size_t WORK_UNIT = 32;
// Work found at which a pass is shared with the pool: the elements the calling thread has
// matched and cascaded so far and those waiting on its stack (each needs a step). A pass starts
// on the calling thread; a small one (a change along a path, a few elements and their
// children) ends there without waking the pool's threads, whose wake-up and search for more
// work would cost more than the pass itself. A pass over a whole page gets there within a few
// dozen elements.
constexpr std::size_t SHARE_AT = 2 * WORK_UNIT;

// Styles what is left on `stack` on the pool; the calling thread works in the arena too, with
// the cache it used so far.
void run_parallel(Stepper& s, std::vector<const Element*>& stack, StyleCache& caller_cache, StylePool::Impl& pool) {
    pool.arena->execute([&] {
        tbb::task_group group;
        tbb::enumerable_thread_specific<StyleCache> caches;
        std::swap(caches.local().impl, caller_cache.impl);
        // A task styles depth-first from a stack of its own, as the sequential walk does, and
        // after every work unit gives the bottom half of that stack (the shallowest pending
        // elements, with the most below them) to a new task, which an idle thread may take:
        // one thread's cache stays on neighbouring elements, and a task is made per unit, not
        // per element. No stack grows with the depth of the tree beyond the walk's own.
        struct Unit {
            Stepper& s;
            tbb::task_group& group;
            tbb::enumerable_thread_specific<StyleCache>& caches;
            void spawn(std::vector<const Element*> stack) const {
                // the task's functor must be const: it works on a copy (a few pointers)
                group.run([this, stack = std::move(stack)] {
                    std::vector<const Element*> own = stack;
                    run(own);
                });
            }
            void run(std::vector<const Element*>& stack) const {
                StyleCache& cache = caches.local();
                std::vector<const Element*> children;
                Counts counts;
                while (!stack.empty()) {
                    step_top(s, stack, children, cache, counts);
                    if (counts.visited % WORK_UNIT == 0 && stack.size() >= 2) split(stack);
                }
                // one addition per task: the threads do not share a counter per element
                s.visited.fetch_add(counts.visited, std::memory_order_relaxed);
                s.restyled.fetch_add(counts.restyled, std::memory_order_relaxed);
            }
            // Gives the bottom half of `stack` to a new task.
            void split(std::vector<const Element*>& stack) const {
                const auto half = stack.begin() + std::ptrdiff_t(stack.size() / 2);
                spawn(std::vector<const Element*>(stack.begin(), half));
                stack.erase(stack.begin(), half);
            }
        };
        Unit unit{s, group, caches};
        // the caller hands on at once a task for every other thread (the bottom half of its
        // stack, then half of the rest, ...) and goes on with what is left
        for (unsigned i = 1; i < pool.threads && stack.size() >= 2; ++i) unit.split(stack);
        group.run_and_wait([&] { unit.run(stack); });
    });
}
#endif

// Walks depth-first on the calling thread; with a pool, hands the walk to it once SHARE_AT
// elements of work are found and at least two wait.
void run(Stepper& s, const Element& root, [[maybe_unused]] StylePool::Impl* pool) {
    std::vector<const Element*> stack{&root}, children;
    StyleCache cache;
    Counts counts;
    while (!stack.empty()) {
#if FRELM_HAVE_TBB
        if (pool && stack.size() >= 2 && counts.restyled + stack.size() >= SHARE_AT) {
            s.shared_at = counts.visited;
            run_parallel(s, stack, cache, *pool);
            break;
        }
#endif
        step_top(s, stack, children, cache, counts);
    }
    s.visited.fetch_add(counts.visited, std::memory_order_relaxed);
    s.restyled.fetch_add(counts.restyled, std::memory_order_relaxed);
}

}  // namespace

TraversalStats restyle_subtree(const Element& root, const RestyleContext& context) {
    Stepper s{context};
    run(s, root, context.pool && context.pool->size() >= 2 ? context.pool->impl_.get() : nullptr);
    const std::size_t visited = s.visited.load();
    return {visited, s.restyled.load(), s.shared_at == NOT_SHARED ? 0 : visited - s.shared_at};
}

}  // namespace frelm
