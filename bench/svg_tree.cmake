# SVG conversion: a 50-icon sheet through parse_svg_resource (compare_decoders.sh times
# a rasterising command-line converter on the same file as an upper bound).
if(TARGET svg-tree)
  add_executable(svg_tree_bench ${CMAKE_CURRENT_LIST_DIR}/svg_tree_bench.cpp)
  target_link_libraries(svg_tree_bench PRIVATE svg-tree benchmark::benchmark_main)
  target_compile_definitions(svg_tree_bench PRIVATE TROVANE_FONT_DIR="${TROVANE_FONT_DIR}"
    BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-data" BENCH_SCRIPT_DIR="${CMAKE_CURRENT_LIST_DIR}")
  trovane_warnings(svg_tree_bench)
endif()
