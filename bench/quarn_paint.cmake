# Document painting: one frame of a 1,000-element page recorded into a counting sink
# (time, operations, allocations), beside the same boxes, borders, radii and text drawn
# with cairo into an image; and whole frames of the view in a window (needs a display).
if(TARGET quarn_view)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QUARN_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2)
  add_executable(quarn_paint_bench ${CMAKE_CURRENT_LIST_DIR}/quarn_paint_bench.cpp)
  trovane_test_gl_support()
  target_link_libraries(quarn_paint_bench PRIVATE quarn_view trovane_test_gl PkgConfig::QUARN_BENCH_CAIRO benchmark::benchmark_main)
  target_compile_definitions(quarn_paint_bench PRIVATE TROVANE_FONT_DIR="${TROVANE_FONT_DIR}")
  trovane_warnings(quarn_paint_bench)
endif()
