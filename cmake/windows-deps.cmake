# The Windows cross build's third-party libraries: the static prefix that
# scripts/windows-deps.sh builds from Debian's sources (TROVANE_WINDOWS_DEPS). The
# packages' own pkg_check_modules() and find_package() calls find them there:
# pkg-config reads only the prefix's .pc files (each Libs line is the whole static
# link line), and the prefix is searched before the mingw-w64 root.
if(NOT TROVANE_WINDOWS)
  return()
endif()

set(TROVANE_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows libraries (scripts/windows-deps.sh prints it)")

# zlib: Debian's mingw-w64 build, linked statically. find_package(ZLIB) would pick
# libz.dll.a, and the programs would import zlib1.dll, which Windows lacks.
set(ZLIB_USE_STATIC_LIBS ON)
if(ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$")
  unset(ZLIB_LIBRARY_RELEASE CACHE)
endif()
if(NOT TROVANE_WINDOWS_DEPS)
  return()
endif()
if(NOT EXISTS "${TROVANE_WINDOWS_DEPS}/complete")
  message(FATAL_ERROR "TROVANE_WINDOWS_DEPS=${TROVANE_WINDOWS_DEPS} is not a finished prefix: "
                      "run scripts/windows-deps.sh and pass the prefix it prints.")
endif()

list(PREPEND CMAKE_FIND_ROOT_PATH "${TROVANE_WINDOWS_DEPS}")
set(ENV{PKG_CONFIG_LIBDIR} "${TROVANE_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The find modules' imported targets name only their own library; these carry the
# static libraries each one needs in turn (made first, so the modules keep them).
set(_deps "${TROVANE_WINDOWS_DEPS}")
function(_trovane_windows_dep target library includes)
  if(NOT TARGET ${target})
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${_deps}/lib/${library}"
                          INTERFACE_INCLUDE_DIRECTORIES "${includes}"
                          INTERFACE_LINK_LIBRARIES "${ARGN}")
  endif()
endfunction()
_trovane_windows_dep(ZLIB::ZLIB libz.a "${_deps}/include")
_trovane_windows_dep(PNG::PNG libpng16.a "${_deps}/include/libpng16" ZLIB::ZLIB)
_trovane_windows_dep(trovane_windows_brotlicommon libbrotlicommon.a "${_deps}/include")
_trovane_windows_dep(trovane_windows_brotlidec libbrotlidec.a "${_deps}/include" trovane_windows_brotlicommon)
_trovane_windows_dep(Freetype::Freetype libfreetype.a "${_deps}/include/freetype2"
                     PNG::PNG trovane_windows_brotlidec ZLIB::ZLIB)

# The find modules' own variables, so they report the prefix's libraries.
set(ZLIB_LIBRARY "${_deps}/lib/libz.a" CACHE FILEPATH "" FORCE)
set(ZLIB_INCLUDE_DIR "${_deps}/include" CACHE PATH "" FORCE)
set(PNG_LIBRARY "${_deps}/lib/libpng16.a" CACHE FILEPATH "" FORCE)
set(PNG_PNG_INCLUDE_DIR "${_deps}/include/libpng16" CACHE PATH "" FORCE)
set(FREETYPE_LIBRARY "${_deps}/lib/libfreetype.a" CACHE FILEPATH "" FORCE)
set(FREETYPE_INCLUDE_DIR_ft2build "${_deps}/include/freetype2" CACHE PATH "" FORCE)
set(FREETYPE_INCLUDE_DIR_freetype2 "${_deps}/include/freetype2" CACHE PATH "" FORCE)
unset(_deps)
