# ordane: building a 10,000-node page, re-rendering the launcher's own page, an idle poll.
if(TARGET ordane AND TARGET trovane_launcher_core AND TARGET ordane_native_dom)
  add_executable(ordane_bench ${CMAKE_CURRENT_LIST_DIR}/ordane_bench.cpp)
  target_link_libraries(ordane_bench PRIVATE trovane_launcher_core benchmark::benchmark_main)
  trovane_warnings(ordane_bench)
endif()

# The component bridge: the launcher's own page and a 1,000-row list written into real
# documents, an idle poll, events dispatched to listeners.
if(TARGET ordane_native_dom AND TARGET trovane_launcher_core)
  add_executable(ordane_native_dom_bench ${CMAKE_CURRENT_LIST_DIR}/ordane_native_dom_bench.cpp)
  target_link_libraries(ordane_native_dom_bench PRIVATE trovane_launcher_core ordane_native_dom
                        benchmark::benchmark_main)
  trovane_warnings(ordane_native_dom_bench)
endif()
