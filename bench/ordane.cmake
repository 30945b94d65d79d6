# ordane: building a 10,000-node page, re-rendering the launcher's page, an idle poll.
if(TARGET ordane)
  add_executable(ordane_bench ${CMAKE_CURRENT_LIST_DIR}/ordane_bench.cpp
                              ${CMAKE_SOURCE_DIR}/packages/ordane/tests/launcher_page.cpp)
  target_link_libraries(ordane_bench PRIVATE ordane benchmark::benchmark_main)
  target_include_directories(ordane_bench PRIVATE ${CMAKE_SOURCE_DIR}/packages/ordane/tests)
  trovane_warnings(ordane_bench)
endif()

# The component bridge: the launcher's page and a 1,000-row list written into real documents,
# an idle poll, events dispatched to listeners.
if(TARGET ordane_native_dom)
  add_executable(ordane_native_dom_bench ${CMAKE_CURRENT_LIST_DIR}/ordane_native_dom_bench.cpp
                                         ${CMAKE_SOURCE_DIR}/packages/ordane/tests/launcher_page.cpp)
  target_link_libraries(ordane_native_dom_bench PRIVATE ordane_native_dom benchmark::benchmark_main)
  target_include_directories(ordane_native_dom_bench PRIVATE ${CMAKE_SOURCE_DIR}/packages/ordane/tests)
  trovane_warnings(ordane_native_dom_bench)
endif()
