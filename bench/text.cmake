# Text layout throughput: 1 MB of mixed-script text laid out at a fixed width.
if(TARGET text)
  add_executable(text_bench ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp)
  target_link_libraries(text_bench PRIVATE text benchmark::benchmark_main)
  target_compile_definitions(text_bench PRIVATE TROVANE_FONT_DIR="${TROVANE_FONT_DIR}")
  trovane_warnings(text_bench)
endif()
