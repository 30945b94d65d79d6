# Image and web-font decoding: a 1920x1080 JPEG, PNG and WebP into RGBA, and WOFF2
# decompression of Outfit (compare_decoders.sh times the system tools on the same files).
if(TARGET quarn_dom_decoders)
  add_executable(quarn_dom_decode_bench ${CMAKE_CURRENT_LIST_DIR}/quarn_dom_decode_bench.cpp)
  target_link_libraries(quarn_dom_decode_bench PRIVATE quarn_dom_decoders benchmark::benchmark_main)
  target_compile_definitions(quarn_dom_decode_bench PRIVATE TROVANE_FONT_DIR="${TROVANE_FONT_DIR}"
    BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-data" BENCH_SCRIPT_DIR="${CMAKE_CURRENT_LIST_DIR}")
  trovane_warnings(quarn_dom_decode_bench)
endif()
