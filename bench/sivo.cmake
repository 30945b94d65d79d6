# Vector graphics: one frame of 10,000 rounded rectangles and 2,000 glyph runs painted
# through the scene painter, recorded and flushed by the GL backend on a GPU backend
# that draws nothing (CPU cost of tessellation, recording and flushing).
if(TARGET skelform_sivotarn)
  add_executable(sivo_bench ${CMAKE_CURRENT_LIST_DIR}/sivo_bench.cpp)
  target_link_libraries(sivo_bench PRIVATE skelform_sivotarn tarnwick_testing benchmark::benchmark_main)
  target_compile_definitions(sivo_bench PRIVATE TROVANE_FONT_DIR="${TROVANE_FONT_DIR}")
  trovane_warnings(sivo_bench)
endif()
