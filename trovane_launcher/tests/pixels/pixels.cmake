# The launcher's page against the browser's rendering of it (tests/pixels): Linux, with
# the document view.
if(TARGET ordane_native_dom AND TARGET quarn_view)
  trovane_test_gl_support()
  find_package(nlohmann_json REQUIRED)
  trovane_test(launcher_pixels_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/launcher_pixels.cpp ${CMAKE_CURRENT_LIST_DIR}/../test_support.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../launcher_page_document.cpp
    LIBS trovane_launcher_core trovane_test_gl trovane_test_pixels nlohmann_json::nlohmann_json
    LABELS x11 TIMEOUT 180)
  target_include_directories(launcher_pixels_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_compile_definitions(launcher_pixels_test PRIVATE LAUNCHER_PIXELS_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
