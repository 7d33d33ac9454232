# The one place where the project finds its libraries. Every Debian package
# behind them is listed in scripts/debian-packages.txt. The Windows build's
# libraries, built from those packages' sources, are found in
# WindowsDependencies.cmake.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Libraries the package reader needs; sanitizer-only builds stop here.
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
find_package(simdjson REQUIRED)            # simdjson::simdjson
find_package(nlohmann_json 3.11 REQUIRED)  # nlohmann_json::nlohmann_json
find_package(fmt REQUIRED)                 # fmt::fmt
find_package(ZLIB REQUIRED)                # ZLIB::ZLIB
find_package(GTest REQUIRED)               # GTest::gtest, GTest::gmock, GTest::gtest_main

if(SONAVELL_ONLY_CORE)
  return()
endif()

pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbisenc vorbis ogg)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# cpp-httplib is a compiled library on Debian: its pkg-config flags carry its
# SSL/zlib/brotli defines, which every user must share.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(AUBIO REQUIRED IMPORTED_TARGET aubio)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
add_library(mp3lame::mp3lame UNKNOWN IMPORTED)
set_target_properties(mp3lame::mp3lame PROPERTIES IMPORTED_LOCATION ${MP3LAME_LIBRARY})
find_package(benchmark REQUIRED)           # benchmark::benchmark
