/*
 * Keeps named preferences in one mutex-guarded map for the whole process, and separately turns a
 * thread preference into a pool size.
 */
#include <frelm/prefs.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace frelm {
namespace {

struct PrefStore {
    std::mutex mutex;
    std::map<std::string, PrefValue, std::less<>> values;
};

PrefStore& store() {
    static auto* s = new PrefStore();  // process-wide, never destroyed
    return *s;
}

}  // namespace

void set_pref(std::string_view name, PrefValue value) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.values.insert_or_assign(std::string(name), value);
}

std::optional<PrefValue> get_pref(std::string_view name) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    auto it = s.values.find(name);
    if (it == s.values.end()) return std::nullopt;
    return it->second;
}

// A negative preference takes three quarters of the processors: 4 gives 3, 16 gives 12 and is
// capped at 6. A result of 1 becomes 0, so the answer is 0 or 2 to 6.
unsigned style_pool_size(std::int32_t threads_pref, unsigned logical_processors) {
    unsigned n;
    if (threads_pref < 0) {
        n = logical_processors * 3 / 4;
        if (n == 0) n = 1;
    } else {
        n = unsigned(threads_pref);
    }
    n = std::min(n, 6u);
    return n < 2 ? 0 : n;
}

}  // namespace frelm
