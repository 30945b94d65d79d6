/*
 * Opens the window and, from its callback, hands a new rendering backend, the host and the main
 * task to start_routine.
 */
#include <orbispane/orbispane.hpp>

#include <tarnwick/window.hpp>

namespace orbispane {

void start(FrameworkConf conf, Task main_task) {
    // The lambda's captures are const, but a const shared_ptr still yields a mutable Task, so the
    // callback can move it out, once.
    auto task = std::make_shared<Task>(std::move(main_task));
    tarnwick::run_window(conf.window, [conf, task]() {
        return start_routine(tarnwick::new_rendering_backend(), tarnwick_window_host(), conf,
                             std::move(*task));
    });
}

}  // namespace orbispane
