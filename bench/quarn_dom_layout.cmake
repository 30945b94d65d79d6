# Style and layout of whole pages (resolve), cold and after one text change, beside the same
# HTML and CSS laid out by litehtml with fixed text metrics.
if(TARGET quarn_dom)
  find_package(litehtml QUIET)
  add_executable(quarn_dom_layout_bench ${CMAKE_CURRENT_LIST_DIR}/quarn_dom_layout_bench.cpp)
  target_link_libraries(quarn_dom_layout_bench PRIVATE quarn_dom_test_support benchmark::benchmark_main)
  find_path(LITEHTML_INCLUDE_DIR litehtml.h PATH_SUFFIXES litehtml)
  if(TARGET litehtml AND LITEHTML_INCLUDE_DIR)
    target_include_directories(quarn_dom_layout_bench SYSTEM PRIVATE ${LITEHTML_INCLUDE_DIR})
    target_link_libraries(quarn_dom_layout_bench PRIVATE litehtml)
    target_compile_definitions(quarn_dom_layout_bench PRIVATE WITH_LITEHTML=1)
  endif()
  trovane_warnings(quarn_dom_layout_bench)
endif()
