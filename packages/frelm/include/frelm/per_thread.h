// One object per thread, made on the thread's first use and destroyed when the thread
// ends, for state that would otherwise be a `thread_local` object with a destructor.
//
// Where thread-local storage is emulated (the Windows build), a thread's storage is
// freed before the destructors of its thread_local objects run, so those destructors
// read freed memory. Here the object lives on the heap, the thread's storage keeps only
// a plain pointer, and a thread-specific key's destructor, which is handed the object
// itself, destroys it. A thread that never ends (the main thread at exit) keeps it.
#pragma once

#include <pthread.h>

#include <exception>

namespace frelm {

/// The calling thread's T, made with `new T()` on first use.
template <class T>
T& per_thread() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        if (pthread_key_create(&k, [](void* object) { delete static_cast<T*>(object); }) != 0) std::terminate();
        return k;
    }();
    thread_local T* object = nullptr;
    if (object == nullptr) {
        object = new T();
        pthread_setspecific(key, object);
    }
    return *object;
}

}  // namespace frelm
