// The one shared read-write lock over style data. Stylesheets and declaration blocks
// remember the lock they belong to; reading them asks for a guard of that lock.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace frelm {

class SharedRwLock {
public:
    static std::shared_ptr<SharedRwLock> create() { return std::make_shared<SharedRwLock>(); }
    std::shared_mutex& mutex() { return mutex_; }
private:
    std::shared_mutex mutex_;
};

class ReadGuard {
public:
    explicit ReadGuard(std::shared_ptr<SharedRwLock> lock) : lock_(std::move(lock)), held_(lock_->mutex()) {}
    const SharedRwLock* lock() const { return lock_.get(); }
private:
    std::shared_ptr<SharedRwLock> lock_;
    std::shared_lock<std::shared_mutex> held_;
};

class WriteGuard {
public:
    explicit WriteGuard(std::shared_ptr<SharedRwLock> lock) : lock_(std::move(lock)), held_(lock_->mutex()) {}
    const SharedRwLock* lock() const { return lock_.get(); }
private:
    std::shared_ptr<SharedRwLock> lock_;
    std::unique_lock<std::shared_mutex> held_;
};

/// Stops the program when `owner` is not the lock of `guard_lock` (a broken invariant).
void check_guard(const SharedRwLock* owner, const SharedRwLock* guard_lock);

}  // namespace frelm
