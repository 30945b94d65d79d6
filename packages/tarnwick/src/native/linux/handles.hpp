#pragma once
// Owners of the X11 resources, the GLX context and the wake-up pipe of one window:
// each releases its handle when it goes, on every way out of the window loop.

#include <X11/Xlib.h>
#include <unistd.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "native/linux/glx.hpp"

namespace tarnwick {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
// The connection to the X server.
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// A server-side resource (window, colormap, cursor) of one connection, released with
// `Release(display, id)`.
template <class Id, auto Release>
class XResource {
public:
    XResource() = default;
    XResource(Display* display, Id id) : display_(display), id_(id) {}
    XResource(const XResource&) = delete;
    XResource& operator=(const XResource&) = delete;
    XResource(XResource&& o) noexcept : display_(o.display_), id_(std::exchange(o.id_, Id{})) {}
    XResource& operator=(XResource&& o) noexcept {
        if (this != &o) {
            reset();
            display_ = o.display_;
            id_ = std::exchange(o.id_, Id{});
        }
        return *this;
    }
    ~XResource() { reset(); }

    Id get() const { return id_; }
    explicit operator bool() const { return id_ != Id{}; }
    // Releases the resource held, then holds `id` (none by default).
    void reset(Display* display = nullptr, Id id = Id{}) {
        if (id_ != Id{}) Release(display_, id_);
        display_ = display;
        id_ = id;
    }

private:
    Display* display_ = nullptr;
    Id id_{};
};

using XWindowOwner = XResource<Window, XDestroyWindow>;
using XColormapOwner = XResource<Colormap, XFreeColormap>;
using XCursorOwner = XResource<Cursor, XFreeCursor>;

struct InputMethodCloser {
    void operator()(XIM im) const { XCloseIM(im); }
};
using InputMethod = std::unique_ptr<std::remove_pointer_t<XIM>, InputMethodCloser>;

struct InputContextDestroyer {
    void operator()(XIC ic) const { XDestroyIC(ic); }
};
using InputContext = std::unique_ptr<std::remove_pointer_t<XIC>, InputContextDestroyer>;

// A GLX context: released (first made no longer current) through the Glx that made it,
// which must outlive it.
class GlxContextOwner {
public:
    GlxContextOwner() = default;
    GlxContextOwner(const Glx& glx, Display* display, GLXContext context)
        : glx_(&glx), display_(display), context_(context) {}
    GlxContextOwner(const GlxContextOwner&) = delete;
    GlxContextOwner& operator=(const GlxContextOwner&) = delete;
    ~GlxContextOwner() { release(); }
    GLXContext get() const { return context_; }
    // Releases the context held, then holds `context`.
    void reset(const Glx& glx, Display* display, GLXContext context) {
        release();
        glx_ = &glx;
        display_ = display;
        context_ = context;
    }

private:
    void release() {
        if (context_ == nullptr) return;
        glx_->make_current(display_, None, nullptr);
        glx_->destroy_context(display_, context_);
        context_ = nullptr;
    }

    const Glx* glx_ = nullptr;
    Display* display_ = nullptr;
    GLXContext context_ = nullptr;
};

// The pipe that wakes a blocked event loop: its two ends, closed together.
class WakePipe {
public:
    WakePipe() = default;
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    ~WakePipe() {
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    // Opens both ends; false when the pipe could not be made.
    bool open() { return pipe(fds_) == 0; }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace tarnwick
