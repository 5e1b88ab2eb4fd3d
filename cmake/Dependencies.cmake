# TurboJPEG: Debian's package natively, the setup script's static cross builds for MinGW.
if(WIN32)
  set(_tj_root ${LNT_DEPS}/${LNT_TRIPLE})
  if(NOT EXISTS ${_tj_root}/lib/libturbojpeg.a)
    message(FATAL_ERROR "libturbojpeg.a for ${LNT_TRIPLE} not found under ${_tj_root}: run scripts/setup.sh")
  endif()
  add_library(lnt_turbojpeg STATIC IMPORTED GLOBAL)
  set_target_properties(lnt_turbojpeg PROPERTIES
    IMPORTED_LOCATION ${_tj_root}/lib/libturbojpeg.a
    INTERFACE_INCLUDE_DIRECTORIES ${_tj_root}/include)
  if(LNT_TESTS)
    find_package(GTest REQUIRED CONFIG PATHS ${_tj_root}/lib/cmake/GTest NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
else()
  find_path(TURBOJPEG_INCLUDE_DIR turbojpeg.h REQUIRED)
  find_library(TURBOJPEG_LIBRARY NAMES turbojpeg REQUIRED)
  add_library(lnt_turbojpeg UNKNOWN IMPORTED GLOBAL)
  set_target_properties(lnt_turbojpeg PROPERTIES
    IMPORTED_LOCATION ${TURBOJPEG_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TURBOJPEG_INCLUDE_DIR})
  if(LNT_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(LNT_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()
add_library(lnt::turbojpeg ALIAS lnt_turbojpeg)
