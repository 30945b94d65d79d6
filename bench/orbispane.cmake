# Game framework: the quad batcher's per-frame cost and steady-state allocations, and one
# empty frame of the frame stage, on a backend that draws nothing.
if(TARGET orbispane)
  add_executable(orbispane_bench ${CMAKE_CURRENT_LIST_DIR}/orbispane_bench.cpp)
  target_link_libraries(orbispane_bench PRIVATE orbispane tarnwick_testing benchmark::benchmark_main)
  trovane_warnings(orbispane_bench)
endif()
