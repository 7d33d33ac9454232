# The libraries of the Windows build, all static, from the prefix that
# scripts/windows/build-deps builds from Debian's sources. They get the same
# target names as the Linux build's, so modules link them the same way.
# Libraries the Linux build finds here but the portable core does not use on
# Windows (GTK, WebKit, X11, GIO, SQLite, sodium, OpenSSL, mpg123, aubio,
# Google Benchmark) are left out with the folders that need them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# sonavell_static_library(<target> <library>... [DEFINES d...] [SYSTEM lib...]
#                         [INCLUDES subfolder...]): an imported target over
# static archives found in the prefix, plus the Windows system libraries
# they need.
function(sonavell_static_library target)
  cmake_parse_arguments(arg "" "" "DEFINES;SYSTEM;INCLUDES" ${ARGN})
  set(paths)
  foreach(name IN LISTS arg_UNPARSED_ARGUMENTS)
    find_library(SONAVELL_LIB_${name} NAMES lib${name}.a REQUIRED)
    list(APPEND paths ${SONAVELL_LIB_${name}})
  endforeach()
  set(includes ${SONAVELL_WINDOWS_PREFIX}/include)
  foreach(folder IN LISTS arg_INCLUDES)
    list(APPEND includes ${SONAVELL_WINDOWS_PREFIX}/include/${folder})
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_LINK_LIBRARIES "${paths};${arg_SYSTEM}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
endfunction()

# Libraries the package reader needs; sanitizer-only builds stop here.
# libdeflate and ISA-L install no pkg-config file for Windows.
sonavell_static_library(PkgConfig::DEFLATE deflate)
sonavell_static_library(PkgConfig::ISAL isal)
find_package(simdjson REQUIRED)            # simdjson::simdjson
find_package(nlohmann_json 3.11 REQUIRED)  # nlohmann_json::nlohmann_json
find_package(fmt REQUIRED)                 # fmt::fmt
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)                # ZLIB::ZLIB, from the mingw zlib package
find_package(GTest REQUIRED)               # GTest::gtest, GTest::gmock, GTest::gtest_main

if(SONAVELL_ONLY_CORE)
  return()
endif()

sonavell_static_library(PkgConfig::VORBIS vorbisfile vorbisenc vorbis ogg)
# libsoxr installs no pkg-config file for Windows.
sonavell_static_library(PkgConfig::SOXR soxr)
# SDL2's pkg-config file would add SDL2main and -mwindows (a GUI entry point):
# the static library and the system libraries it calls instead, with
# SDL_MAIN_HANDLED so <SDL.h> leaves each program's main alone. Its headers
# are included as <SDL.h>, as on Linux.
sonavell_static_library(PkgConfig::SDL2 SDL2
  INCLUDES SDL2
  DEFINES SDL_MAIN_HANDLED
  SYSTEM setupapi winmm imm32 version oleaut32 ole32 gdi32 user32 advapi32 shell32 uuid)
# cpp-httplib is its single header on Windows.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${SONAVELL_WINDOWS_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32")
# libcurl over Schannel (Windows' own TLS) and the mingw zlib.
sonavell_static_library(PkgConfig::CURL curl
  DEFINES CURL_STATICLIB
  SYSTEM ZLIB::ZLIB ws2_32 crypt32 bcrypt advapi32 secur32 normaliz)
# Static ICU names its libraries libsicu*; its data library, ICU's empty stub
# (case folding's tables are in the common library), comes last.
sonavell_static_library(PkgConfig::ICU sicuuc sicudt
  DEFINES U_STATIC_IMPLEMENTATION
  SYSTEM advapi32)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
find_library(MP3LAME_LIBRARY NAMES libmp3lame.a REQUIRED)
add_library(mp3lame::mp3lame UNKNOWN IMPORTED)
set_target_properties(mp3lame::mp3lame PROPERTIES IMPORTED_LOCATION ${MP3LAME_LIBRARY})
