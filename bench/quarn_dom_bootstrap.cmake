# The whole pipeline cold over the bootstrap page (bench/pages), process CPU time.
# Reads <build dir>/frelm-data/bootstrap.css (packages/frelm/tests/data/fetch-bootstrap.sh).
if(TARGET quarn_dom)
  add_executable(quarn_dom_bootstrap_bench ${CMAKE_CURRENT_LIST_DIR}/quarn_dom_bootstrap_bench.cpp)
  target_link_libraries(quarn_dom_bootstrap_bench PRIVATE quarn_dom_test_support benchmark::benchmark_main)
  target_include_directories(quarn_dom_bootstrap_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(quarn_dom_bootstrap_bench PRIVATE FRELM_BUILD_DATA="${CMAKE_BINARY_DIR}/frelm-data")
  trovane_warnings(quarn_dom_bootstrap_bench)
endif()
