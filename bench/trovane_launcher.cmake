# The launcher's install path (download, SHA-256, extraction, activation) against
# the same work done by curl, sha256sum and unzip.
if(TARGET trovane_launcher_core)
  find_package(OpenSSL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_LIBZIP REQUIRED IMPORTED_TARGET libzip)  # writes the test package
  set(launcher_dir ${CMAKE_SOURCE_DIR}/trovane_launcher)
  add_executable(trovane_launcher_bench
    ${CMAKE_CURRENT_SOURCE_DIR}/trovane_launcher_bench.cpp
    ${launcher_dir}/tests/release_server.cpp
    ${launcher_dir}/tests/test_support.cpp)
  find_path(TROVANE_BENCH_HTTPLIB_DIR httplib.h REQUIRED)
  target_include_directories(trovane_launcher_bench PRIVATE ${launcher_dir}/tests ${TROVANE_BENCH_HTTPLIB_DIR})
  target_compile_definitions(trovane_launcher_bench PRIVATE CPPHTTPLIB_OPENSSL_SUPPORT)
  target_link_libraries(trovane_launcher_bench PRIVATE
    trovane_launcher_core benchmark::benchmark cpp-httplib OpenSSL::SSL OpenSSL::Crypto PkgConfig::BENCH_LIBZIP)
  trovane_warnings(trovane_launcher_bench)
endif()

# The launcher's page under pointer input (event driver, listener, re-render, resolve).
if(TARGET trovane_launcher_core AND TARGET ordane_native_dom)
  set(launcher_dir ${CMAKE_SOURCE_DIR}/trovane_launcher)
  add_executable(trovane_launcher_page_bench ${CMAKE_CURRENT_SOURCE_DIR}/trovane_launcher_page_bench.cpp
    ${launcher_dir}/tests/launcher_page_document.cpp ${launcher_dir}/tests/test_support.cpp)
  target_include_directories(trovane_launcher_page_bench PRIVATE ${launcher_dir}/tests)
  target_link_libraries(trovane_launcher_page_bench PRIVATE trovane_launcher_core benchmark::benchmark_main)
  trovane_warnings(trovane_launcher_page_bench)
endif()
