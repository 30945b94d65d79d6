# Image and web-font decoders: one small function per format over the system
# libraries. Also included by packages that draw decoded images, so it defines its
# targets once.
include_guard(GLOBAL)

set(QUARN_DOM_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUARN_DOM_DECODE_DEPS REQUIRED IMPORTED_TARGET
  libpng libjpeg libwebp libwebpdemux libgif libwoff2dec zlib)

add_library(quarn_dom_decoders STATIC
  ${QUARN_DOM_DIR}/src/net/decode/image_decode.cpp
  ${QUARN_DOM_DIR}/src/net/decode/png_decode.cpp
  ${QUARN_DOM_DIR}/src/net/decode/jpeg_decode.cpp
  ${QUARN_DOM_DIR}/src/net/decode/webp_decode.cpp
  ${QUARN_DOM_DIR}/src/net/decode/gif_decode.cpp
  ${QUARN_DOM_DIR}/src/net/decode/woff_decode.cpp
  ${QUARN_DOM_DIR}/src/net/decode/woff2_decode.cpp
  ${QUARN_DOM_DIR}/src/net/decode/font_format.cpp)
target_include_directories(quarn_dom_decoders PUBLIC ${QUARN_DOM_DIR}/src)
target_link_libraries(quarn_dom_decoders PUBLIC PkgConfig::QUARN_DOM_DECODE_DEPS)
trovane_warnings(quarn_dom_decoders)

# Sample images and fonts are made at test time with the formats' own encoders.
set(QUARN_DOM_SAMPLES ${CMAKE_BINARY_DIR}/quarn-dom-samples)
add_test(NAME quarn_dom_decode_samples
         COMMAND bash ${QUARN_DOM_DIR}/tests/decode_make_samples.sh ${QUARN_DOM_SAMPLES} ${TROVANE_FONT_DIR})
set_tests_properties(quarn_dom_decode_samples PROPERTIES FIXTURES_SETUP quarn_dom_samples)

foreach(t image font)
  trovane_test(quarn_dom_decode_${t}_test SOURCES ${QUARN_DOM_DIR}/tests/decode_${t}_test.cpp
               LIBS quarn_dom_decoders)
  target_compile_definitions(quarn_dom_decode_${t}_test PRIVATE QUARN_DOM_SAMPLES="${QUARN_DOM_SAMPLES}"
                             TROVANE_FONT_DIR="${TROVANE_FONT_DIR}")
  set_tests_properties(quarn_dom_decode_${t}_test PROPERTIES FIXTURES_REQUIRED quarn_dom_samples)
endforeach()
# A program of its own: it counts every allocation it makes.
trovane_test(quarn_dom_decode_woff2_claims_test SOURCES ${QUARN_DOM_DIR}/tests/decode_woff2_claims_test.cpp
             LIBS quarn_dom_decoders)
if(TARGET text)
  target_link_libraries(quarn_dom_decode_font_test PRIVATE text)
  target_compile_definitions(quarn_dom_decode_font_test PRIVATE QUARN_DOM_HAVE_TEXT=1)
endif()

# Decoder robustness: a fixed-seed mutation run always, a libFuzzer target on request.
trovane_test(quarn_dom_decode_fuzz_stress_test
             SOURCES ${QUARN_DOM_DIR}/tests/decode_fuzz_stress_test.cpp ${QUARN_DOM_DIR}/tests/decode_fuzz_entry.cpp
             LIBS quarn_dom_decoders)
target_compile_definitions(quarn_dom_decode_fuzz_stress_test PRIVATE QUARN_DOM_SAMPLES="${QUARN_DOM_SAMPLES}")
set_tests_properties(quarn_dom_decode_fuzz_stress_test PROPERTIES FIXTURES_REQUIRED quarn_dom_samples)
if(TROVANE_SANITIZE)
  target_compile_definitions(quarn_dom_decode_fuzz_stress_test PRIVATE QUARN_DOM_STRESS_ITERATIONS=500)
endif()
option(QUARN_DOM_LIBFUZZER "Build the decoders' libFuzzer target (clang only)" OFF)
if(QUARN_DOM_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(quarn_dom_decoders PRIVATE -fsanitize=fuzzer-no-link)
  add_executable(quarn_dom_decode_fuzzer ${QUARN_DOM_DIR}/tests/decode_fuzz_main.cpp
                 ${QUARN_DOM_DIR}/tests/decode_fuzz_entry.cpp)
  target_compile_options(quarn_dom_decode_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(quarn_dom_decode_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(quarn_dom_decode_fuzzer PRIVATE quarn_dom_decoders)
endif()
