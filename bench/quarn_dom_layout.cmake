# Style and layout of whole pages (resolve), cold and after one text change, beside the same
# HTML and CSS laid out by litehtml with fixed text metrics.
if(TARGET quarn_dom)
  find_package(litehtml QUIET)
  add_executable(quarn_dom_layout_bench ${CMAKE_CURRENT_LIST_DIR}/quarn_dom_layout_bench.cpp)
  target_link_libraries(quarn_dom_layout_bench PRIVATE quarn_dom_test_support benchmark::benchmark)
  find_path(LITEHTML_INCLUDE_DIR litehtml.h PATH_SUFFIXES litehtml)
  if(TARGET litehtml AND LITEHTML_INCLUDE_DIR)
    target_include_directories(quarn_dom_layout_bench SYSTEM PRIVATE ${LITEHTML_INCLUDE_DIR})
    target_link_libraries(quarn_dom_layout_bench PRIVATE litehtml)
    target_compile_definitions(quarn_dom_layout_bench PRIVATE WITH_LITEHTML=1)
  endif()
  # The pages of bench/pages/pages.py, shared with the browser timing (pages/chromium_relayout.js).
  set(bench_pages ${CMAKE_BINARY_DIR}/bench-pages)
  add_custom_command(
    OUTPUT ${bench_pages}/cards.html ${bench_pages}/cards-500.html ${bench_pages}/cards.css ${bench_pages}/bootstrap.html
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bench_pages}
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/pages/pages.py cards > ${bench_pages}/cards.html
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/pages/pages.py cards 500 > ${bench_pages}/cards-500.html
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/pages/pages.py css cards > ${bench_pages}/cards.css
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/pages/pages.py bootstrap > ${bench_pages}/bootstrap.html
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pages/pages.py
    COMMENT "Writing the benchmark pages")
  add_custom_target(bench_pages DEPENDS ${bench_pages}/cards.html ${bench_pages}/cards-500.html ${bench_pages}/cards.css
                                      ${bench_pages}/bootstrap.html)
  add_dependencies(quarn_dom_layout_bench bench_pages)
  target_compile_definitions(quarn_dom_layout_bench PRIVATE BENCH_PAGES="${bench_pages}"
                             FRELM_BUILD_DATA="${CMAKE_BINARY_DIR}/frelm-data")
  trovane_warnings(quarn_dom_layout_bench)
endif()
