# Document model benchmark: building, changing and cloning documents, beside libxml2's tree.
if(TARGET quarn_dom)
  find_package(LibXml2 REQUIRED)
  add_executable(quarn_dom_bench ${CMAKE_CURRENT_LIST_DIR}/quarn_dom_bench.cpp)
  target_link_libraries(quarn_dom_bench PRIVATE quarn_dom LibXml2::LibXml2 benchmark::benchmark_main)
  trovane_warnings(quarn_dom_bench)
endif()

# Event driver: pointer moves, clicks and keys on a large document; keystrokes in large textareas.
if(TARGET quarn_dom)
  add_executable(quarn_dom_events_bench ${CMAKE_CURRENT_LIST_DIR}/quarn_dom_events_bench.cpp)
  target_link_libraries(quarn_dom_events_bench PRIVATE quarn_dom_test_support benchmark::benchmark_main)
  trovane_warnings(quarn_dom_events_bench)
endif()

# The frame pipeline on a launcher-sized page: an idle frame and a frame after a hover change.
if(TARGET quarn_dom)
  add_executable(quarn_dom_resolve_bench ${CMAKE_CURRENT_LIST_DIR}/quarn_dom_resolve_bench.cpp)
  target_link_libraries(quarn_dom_resolve_bench PRIVATE quarn_dom_test_support benchmark::benchmark_main)
  trovane_warnings(quarn_dom_resolve_bench)
endif()
