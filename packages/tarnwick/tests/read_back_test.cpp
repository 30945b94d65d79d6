// The tests' read-back of a real window (GLX under X, WGL under Wine): rows come
// back top row first, to the last column and row, and a smaller read takes the
// top-left corner of the frame.

#include <gtest/gtest.h>

#include <trovane_test/display.hpp>
#include <trovane_test/gl_window.hpp>

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

namespace {

using trovane_test::Capture;
using trovane_test::Px;

constexpr int WIDTH = 96, HEIGHT = 64;
const Px TOP_LEFT{200, 40, 20, 255}, TOP_RIGHT{20, 200, 40, 255}, BOTTOM{20, 40, 200, 255};

// Fills a rectangle given from the frame's top-left corner with one colour.
void fill(int x, int y, int w, int h, const Px& c) {
    glScissor(x, HEIGHT - y - h, w, h);
    glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST(ReadBack, TopRowFirstToTheLastColumnAndRow) {
    TROVANE_REQUIRE_DISPLAY();
    Capture whole, corner;
    int frames = 0;
    trovane_test::run_gl_window({"Read-back", WIDTH, HEIGHT, false}, [&](tarnwick::GpuBackend&) {
        glEnable(GL_SCISSOR_TEST);
        fill(0, 0, WIDTH, HEIGHT, BOTTOM);
        fill(0, 0, WIDTH / 2, HEIGHT / 4, TOP_LEFT);
        fill(WIDTH / 2, 0, WIDTH / 2, HEIGHT / 4, TOP_RIGHT);
        glDisable(GL_SCISSOR_TEST);
        // The first frames may be drawn before the window is shown.
        if (++frames < 3) return true;
        whole = trovane_test::read_back(WIDTH, HEIGHT, HEIGHT);
        corner = trovane_test::read_back(WIDTH / 4, HEIGHT / 8, HEIGHT);
        return false;
    });
    ASSERT_EQ(whole.width, WIDTH);
    ASSERT_EQ(whole.height, HEIGHT);
    ASSERT_EQ(whole.rgba.size(), std::size_t(WIDTH * HEIGHT * 4));
    struct Probe {
        int x, y;
        Px expected;
    };
    const Probe probes[] = {
        {0, 0, TOP_LEFT},          {WIDTH / 2 - 1, HEIGHT / 4 - 1, TOP_LEFT}, {WIDTH / 2, 0, TOP_RIGHT},
        {WIDTH - 1, 0, TOP_RIGHT}, {0, HEIGHT / 4, BOTTOM},                   {WIDTH - 1, HEIGHT - 1, BOTTOM},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(whole.at(p.x, p.y), p.expected) << p.x << "," << p.y;
    }
    ASSERT_EQ(corner.width, WIDTH / 4);
    ASSERT_EQ(corner.height, HEIGHT / 8);
    for (int y = 0; y < corner.height; ++y) {
        for (int x = 0; x < corner.width; ++x) ASSERT_EQ(corner.at(x, y), TOP_LEFT) << x << "," << y;
    }
}

}  // namespace
