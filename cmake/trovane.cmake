# Shared build settings and helpers for every package.

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(TROVANE_WINDOWS ON)
  set(TROVANE_TARGET_TRIPLE "x86_64-pc-windows-msvc")
else()
  set(TROVANE_WINDOWS OFF)
  set(TROVANE_TARGET_TRIPLE "x86_64-unknown-linux-gnu")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/windows-deps.cmake)

find_program(CCACHE_PROGRAM ccache)
find_program(ENV_PROGRAM env)
if(CCACHE_PROGRAM AND ENV_PROGRAM)
  # The test programs reuse precompiled headers (trovane_test_pch); ccache caches units
  # that use one only when told not to look at its macros and time stamps.
  set(launcher ${ENV_PROGRAM} CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
               ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# trovane_want_<pkg>: whether a package is part of this build.
foreach(pkg IN ITEMS profiler url geom text frelm plokk frelm_plokk svg-tree ordane
                     tarnwick orbispane sivo sivotarn skelform_sivotarn skelform_svg
                     quarn-dom quarn-paint ordane-native-dom quarn-shell-tarnwick trovane_launcher)
  if(TROVANE_PACKAGES STREQUAL "" OR pkg IN_LIST TROVANE_PACKAGES)
    set(trovane_want_${pkg} ON)
  else()
    set(trovane_want_${pkg} OFF)
  endif()
endforeach()

if(TROVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # GCC names an AddressSanitizer build by __SANITIZE_ADDRESS__, clang by a feature
  # test; the sources ask for either.
  add_compile_definitions(TROVANE_ASAN=1)
  add_link_options(-fsanitize=address,undefined)
endif()

# trovane_find_host_file(VAR FILE name PATHS dir... PACKAGE debian-package) : finds a
# file that a Debian package installs on the build machine (also in cross builds, where
# the target's root is searched otherwise) and stops with the package to install.
function(trovane_find_host_file var)
  cmake_parse_arguments(ARG "DIRECTORY" "FILE;PACKAGE" "PATHS" ${ARGN})
  if(ARG_DIRECTORY)
    find_path(${var} ${ARG_FILE} PATHS ${ARG_PATHS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_file(${var} ${ARG_FILE} PATHS ${ARG_PATHS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(NOT ${var})
    message(FATAL_ERROR "${ARG_FILE} not found (in ${ARG_PATHS}): install the Debian package "
                        "${ARG_PACKAGE} (apt-get install ${ARG_PACKAGE}), or set ${var}.")
  endif()
endfunction()

# GoogleTest: the system package on Linux, built from Debian's sources for the cross build.
if(TROVANE_WINDOWS)
  if(NOT TARGET gtest)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    trovane_find_host_file(TROVANE_GOOGLETEST_SOURCE_DIR DIRECTORY FILE CMakeLists.txt
                           PATHS /usr/src/googletest PACKAGE googletest)
    add_subdirectory(${TROVANE_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # googletest's own build defines the GTest:: aliases.
  endif()
else()
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
endif()

# Warnings as errors on our own code only.
function(trovane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 reports impossible overlaps inside std::string's own copies, and
  # uninitialised reads inside moved std::optional values, when optimising (known
  # false positives of that release).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
  endif()
  # A unity build puts several sources in one unit; GCC then takes the anonymous
  # namespaces of all but the first for a header's and warns about each use.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# trovane_library(name [STATIC|INTERFACE] SOURCES ... ) : one library per package,
# public headers in include/, implementation in src/.
function(trovane_library name)
  cmake_parse_arguments(ARG "INTERFACE" "" "SOURCES" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    trovane_warnings(${name})
  endif()
endfunction()

# trovane_test_pch(VAR SOURCES...) : the precompiled header a test program reuses, in VAR,
# made on first use. Every test unit parsed GoogleTest and the standard headers (a fifth
# of its compile), and half of them the document's headers too (as long again): tests
# whose sources include the document's headers reuse one with those, the others one
# without.
function(trovane_test_pch var)
  # With the standard headers precompiled, GCC 12 no longer keeps its flow warnings
  # (-Warray-bounds, -Wstringop-overflow, -Wstringop-overread) quiet inside them, and
  # reports false overflows there from some test units; the test programs go without
  # those three (the libraries keep them, and the sanitizer build checks the tests'
  # memory accesses as they run).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(gcc_quiet -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  set(kind base)
  if(TARGET quarn_dom)
    foreach(source IN LISTS ARGN)
      get_filename_component(path "${source}" ABSOLUTE)
      if(EXISTS "${path}")
        file(STRINGS "${path}" hits REGEX "^#include [<\"]quarn_dom/" LIMIT_COUNT 1)
        if(hits)
          set(kind dom)
          break()
        endif()
      endif()
    endforeach()
  endif()
  set(target trovane_test_pch_${kind})
  set(${var} ${target} PARENT_SCOPE)
  set(${var}_options ${gcc_quiet} PARENT_SCOPE)
  if(TARGET ${target})
    return()
  endif()
  # A program like the tests (position-independent executable code), never run.
  add_executable(${target} ${CMAKE_SOURCE_DIR}/cmake/test_support/test_pch.cpp)
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gtest)
  trovane_warnings(${target})
  target_compile_options(${target} PRIVATE ${TROVANE_TEST_COMPILE_OPTIONS})
  set(headers
    <gtest/gtest.h> <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <optional> <set> <sstream> <string> <string_view> <thread>
    <unordered_map> <utility> <variant> <vector>)
  if(kind STREQUAL "dom")
    target_link_libraries(${target} PRIVATE quarn_dom)
    list(APPEND headers <quarn_dom/document.hpp> <quarn_dom/mutator.hpp> <quarn_dom/resolve.hpp>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# trovane_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]) : a GoogleTest binary,
# registered with CTest as one test. Cross builds build every test too and run it under
# the emulator (Wine), except those labelled "x11" alone: they open X windows through
# Xlib and GLX and read them back, which only the Linux builds have (a test that draws
# through the window layer on both systems carries "x11" and "wine"). Those stay defined,
# so package files can still set their target properties, but are not built.
# Tests include <trovane_test/display.hpp> for the display guard.
function(trovane_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(TROVANE_WINDOWS AND "x11" IN_LIST ARG_LABELS AND NOT "wine" IN_LIST ARG_LABELS)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gtest)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/test_support)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/test_support)
  trovane_warnings(${name})
  target_compile_options(${name} PRIVATE ${TROVANE_TEST_COMPILE_OPTIONS})
  trovane_test_pch(pch ${ARG_SOURCES})
  if(pch)
    target_precompile_headers(${name} REUSE_FROM ${pch})
    target_compile_options(${name} PRIVATE ${pch_options})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # Tests that drive the one X display (input, focus, read-back) run one at a time.
  if("x11" IN_LIST ARG_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x11_display)
    # Mesa keeps a few blocks in driver libraries it unloads; the leak checker
    # can neither name nor suppress them, so GL window tests run without it.
    if(TROVANE_SANITIZE)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
    endif()
  endif()
endfunction()

# trovane_test_gl_support() : the window read-back helpers of cmake/test_support for
#   tests and benchmarks that draw into a real GL window (GLX on Linux, WGL under
#   Wine), made on first use: trovane_test_gl (<trovane_test/gl_window.hpp>, over
#   tarnwick) and, where skelform_sivotarn is built, trovane_test_scene
#   (<trovane_test/scene_capture.hpp>, scenes through skelform_sivotarn's painter) with
#   trovane_test_pixels (<trovane_test/browser_pixels.hpp>, comparison with a browser).
function(trovane_test_gl_support)
  set(dir ${CMAKE_SOURCE_DIR}/cmake/test_support)
  if(NOT TARGET trovane_test_gl)
    add_library(trovane_test_gl STATIC ${dir}/trovane_test/gl_window.cpp)
    target_include_directories(trovane_test_gl PUBLIC ${dir})
    if(TROVANE_WINDOWS)
      target_link_libraries(trovane_test_gl PUBLIC tarnwick opengl32)
    else()
      find_package(OpenGL REQUIRED)
      target_link_libraries(trovane_test_gl PUBLIC tarnwick OpenGL::GL)
    endif()
    trovane_warnings(trovane_test_gl)
  endif()
  if(TARGET trovane_test_scene OR NOT TARGET skelform_sivotarn)
    return()
  endif()
  add_library(trovane_test_scene STATIC ${dir}/trovane_test/scene_capture.cpp)
  target_link_libraries(trovane_test_scene PUBLIC trovane_test_gl skelform_sivotarn)
  trovane_warnings(trovane_test_scene)
  # Comparison with a browser's rendering (<trovane_test/browser_pixels.hpp>) and PNG files.
  find_package(PNG REQUIRED)
  add_library(trovane_test_pixels STATIC ${dir}/trovane_test/browser_pixels.cpp)
  target_include_directories(trovane_test_pixels PUBLIC ${dir})
  target_link_libraries(trovane_test_pixels PUBLIC PNG::PNG)
  trovane_warnings(trovane_test_pixels)
endfunction()

# trovane_embed(target FILE path SYMBOL name) : compiles a file's bytes into the target as
#   extern const unsigned char name[]; extern const std::size_t name_size;
function(trovane_embed target)
  cmake_parse_arguments(ARG "" "FILE;SYMBOL" "" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${ARG_SYMBOL}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${ARG_FILE} -DOUT=${out} -DSYMBOL=${ARG_SYMBOL}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS "${ARG_FILE}" ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${ARG_FILE}")
  target_sources(${target} PRIVATE "${out}")
endfunction()

# trovane_compile_win32_sources_alone(dir) : marks every C++ source of the targets below
# dir that includes a Win32 header (directly or through one of our Win32 wrappers) as
# compiled outside the unity units.
function(trovane_compile_win32_sources_alone dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
      if(NOT EXISTS ${path})
        continue()
      endif()
      file(STRINGS ${path} win32 REGEX
        "#include [<\"]([Ww]indows|dwrite[_0-9]*|winhttp|bcrypt|wincrypt|commdlg|shobjidl|shlobj|shellscalingapi|ShellScalingApi)\\.h[>\"]|test_fonts\\.h|wgl\\.hpp|libopengl32\\.hpp")
      if(win32)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    trovane_compile_win32_sources_alone(${sub})
  endforeach()
endfunction()
