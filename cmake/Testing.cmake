include(CTest)

if(WIN32 AND LNT_TESTS)
  # Every Windows test runs under wine through one wrapper; the session (a private prefix,
  # one Xvfb display, one persistent wineserver) lives for the whole ctest run. The 32-bit tree
  # runs in a 32-bit prefix, under qemu-i386.
  if(LNT_WIN32_BUILD)
    set(LNT_WINE_ARCH win32)
  else()
    set(LNT_WINE_ARCH win64)
  endif()
  set(LNT_WINE_SESSION ${CMAKE_BINARY_DIR}/wine-session)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/tools/wine-run.sh ${LNT_WINE_SESSION})
  add_test(NAME wine_session_start
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/wine-session.sh start ${LNT_WINE_SESSION} ${LNT_WINE_ARCH})
  add_test(NAME wine_session_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/wine-session.sh stop ${LNT_WINE_SESSION})
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine)
endif()

set(LNT_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# lnt_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [NO_SANITIZE])
# A GoogleTest program, run natively (with ASan/UBSan) or under wine for Windows builds.
# Windows tests share one wine prefix, so they hold the "wineprefix" lock: they see the same
# registry, temp directory and window list.
function(lnt_add_test name)
  cmake_parse_arguments(T "NO_SANITIZE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(WIN32)
    target_link_options(${name} PRIVATE -mconsole)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix)
  elseif(NOT T_NO_SANITIZE)
    target_compile_options(${name} PRIVATE ${LNT_SANITIZE_FLAGS})
    target_link_options(${name} PRIVATE ${LNT_SANITIZE_FLAGS})
  endif()
endfunction()

# lnt_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# A libFuzzer target; ctest runs it for a bounded time (LNT_FUZZ_SECONDS) from its seed corpus.
set(LNT_FUZZ_SECONDS 20 CACHE STRING "seconds each fuzz target runs inside the test command")
function(lnt_add_fuzzer name)
  if(NOT LNT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(_corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(_seeds "")
  if(F_CORPUS)
    set(_seeds ${F_CORPUS})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/run-fuzzer.sh $<TARGET_FILE:${name}> ${_corpus} ${LNT_FUZZ_SECONDS} ${_seeds})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()
