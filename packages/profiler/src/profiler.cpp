/*
 * Hands out scope ids and forwards scope begins and ends to the installed sink. One mutex-guarded
 * registry holds the sink and every registered scope, while each thread gets its own stream
 * number. Opening a scope registers its site if needed, then reports to the current sink; closing
 * it reports to that same sink. RecordingSink turns ids back into names as events arrive.
 */
#include <profiler/profiler.h>

namespace profiler {

namespace detail {
std::atomic<bool> g_enabled{false};
}

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<Sink> sink;
    ScopeId next_id = 1;
    std::vector<ScopeInfo> infos;  // by id - 1, so that a sink installed later learns every name
    std::atomic<std::uint32_t> next_thread{1};
};

Registry& registry() {
    static Registry r;
    return r;
}

// Returns a counted copy, so the caller can use the sink after the lock is released even if
// another thread replaces it.
std::shared_ptr<Sink> current_sink() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.sink;
}

std::uint32_t thread_stream() {
    // Initialised once per thread, on its first reported scope, so a thread keeps its number for
    // life.
    thread_local std::uint32_t id = registry().next_thread.fetch_add(1, std::memory_order_relaxed);
    return id;
}

}  // namespace

void set_enabled(bool on) { detail::g_enabled.store(on, std::memory_order_relaxed); }

// Replays all known scopes under the registry lock, so a sink's scope_registered must not call
// set_sink or register a scope itself: the mutex isn't recursive.
void set_sink(std::shared_ptr<Sink> sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.sink = std::move(sink);
    if (r.sink)
        for (std::size_t i = 0; i < r.infos.size(); ++i) r.sink->scope_registered(ScopeId(i + 1), r.infos[i]);
}

ScopeId ScopeSite::register_once() {
    std::call_once(once_, [this] {
        Registry& r = registry();
        std::shared_ptr<Sink> sink;
        ScopeId id;
        {
            std::lock_guard lock(r.mutex);
            // Taking the id and appending the info under one lock keeps each info at index id - 1.
            id = r.next_id++;
            r.infos.push_back(info_);
            sink = r.sink;
        }
        if (sink) sink->scope_registered(id, info_);
        // Published after the sink has been told, so a thread that reads a nonzero id can skip
        // call_once.
        id_.store(id, std::memory_order_release);
    });
    return id_.load(std::memory_order_acquire);
}

void Scope::begin(ScopeSite& site, std::string_view data) {
    ScopeId id = site.id();
    if (id == 0) id = site.register_once();
    // Kept in the scope so that its end reaches the sink that saw its begin, even if set_sink runs
    // in between.
    sink_ = current_sink();
    id_ = id;
    if (sink_) sink_->scope_begin(thread_stream(), id, data);
}

void Scope::end() {
    if (sink_) sink_->scope_end(thread_stream(), id_);
}

void RecordingSink::scope_registered(ScopeId id, const ScopeInfo& info) {
    std::lock_guard lock(mutex_);
    // Registrations from different threads can arrive out of order: id 3 coming first makes three
    // slots and fills index 2.
    if (names_.size() < id) names_.resize(id);
    names_[id - 1] = std::string(info.shown_as());
    ++registrations_;
}

void RecordingSink::scope_begin(std::uint32_t thread, ScopeId id, std::string_view data) {
    std::lock_guard lock(mutex_);
    std::string name = id <= names_.size() ? names_[id - 1] : "#" + std::to_string(id);
    events_.push_back({Event::Kind::Begin, thread, std::move(name), std::string(data)});
}

void RecordingSink::scope_end(std::uint32_t thread, ScopeId id) {
    std::lock_guard lock(mutex_);
    std::string name = id <= names_.size() ? names_[id - 1] : "#" + std::to_string(id);
    events_.push_back({Event::Kind::End, thread, std::move(name), {}});
}

std::vector<RecordingSink::Event> RecordingSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingSink::begun() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.kind == Event::Kind::Begin) out.push_back(e.name);
    return out;
}

std::size_t RecordingSink::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

void RecordingSink::clear() {
    std::lock_guard lock(mutex_);
    // Names and the registration count stay, since sites don't register again and later events
    // still need their names.
    events_.clear();
}

}  // namespace profiler
