# frelm: parse the bootstrap stylesheet, then match and cascade it over 5,000 elements.
# Reads <build dir>/frelm-data/bootstrap.css (packages/frelm/tests/data/fetch-bootstrap.sh).
if(TARGET frelm)
  add_executable(frelm_bench ${CMAKE_CURRENT_LIST_DIR}/frelm_bench.cpp)
  target_link_libraries(frelm_bench PRIVATE frelm benchmark::benchmark_main)
  target_include_directories(frelm_bench PRIVATE ${CMAKE_SOURCE_DIR}/packages/frelm/tests ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(frelm_bench PRIVATE FRELM_BUILD_DATA="${CMAKE_BINARY_DIR}/frelm-data")
  trovane_warnings(frelm_bench)
endif()
