# Box layout engine benchmark: a 10,000-node tree of nested flex and grid containers.
if(TARGET plokk)
  add_executable(plokk_bench ${CMAKE_CURRENT_LIST_DIR}/plokk_bench.cpp
                             ${CMAKE_SOURCE_DIR}/packages/plokk/tests/test_tree.cpp)
  target_include_directories(plokk_bench PRIVATE ${CMAKE_SOURCE_DIR}/packages/plokk/tests)
  target_link_libraries(plokk_bench PRIVATE plokk benchmark::benchmark_main)
  trovane_warnings(plokk_bench)
endif()
