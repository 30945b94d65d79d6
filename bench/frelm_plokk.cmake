# frelm_plokk: to_layout_style per node over the computed styles of a mixed page.
if(TARGET frelm_plokk)
  add_executable(frelm_plokk_bench ${CMAKE_CURRENT_LIST_DIR}/frelm_plokk_bench.cpp)
  target_include_directories(frelm_plokk_bench PRIVATE ${CMAKE_SOURCE_DIR}/packages/frelm_plokk/tests)
  target_link_libraries(frelm_plokk_bench PRIVATE frelm_plokk benchmark::benchmark_main)
  trovane_warnings(frelm_plokk_bench)
endif()
