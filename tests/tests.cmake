# SPDX-License-Identifier: GPL-3.0-or-later
# One GoogleTest binary with every tests/*.cpp. End-to-end tests start the
# real engine binary (VEK_BINARY), the trainer's tests the trainer's
# (VEK_TRAIN_BINARY). The data the tests read is checked in under
# tests/data (VEK_TEST_DATA_DIR), with the 3-piece Syzygy tables; the tests of
# 4- and 5-piece endings read the tables in VEK_SYZYGY_DIR and skip themselves
# when it lacks them. Tests named *Deep* skip themselves unless VEK_DEEP=1 is
# set in the environment.
#
# Concurrency tests carry the CTest label "concurrency" (scripts/sanitize runs
# them under ThreadSanitizer with `ctest -L concurrency`): every test whose
# name matches VEK_CONCURRENCY_TESTS, i.e. those of the suites Pool and Loop,
# those whose name contains Concurrent, Threads, Ponder, Stop, Quit or During,
# and the replays of the two UCI fuzz corpora. Name a new test that starts
# threads or races a search accordingly.
set(VEK_SYZYGY_DIR "${VEK_ROOT}/../shared/syzygy" CACHE PATH
  "Syzygy tables with the 4- and 5-piece endings the tests probe (tests needing them skip when absent)")
set(VEK_CONCURRENCY_TESTS [[^(Pool|Loop)\.|Concurrent|Threads|Ponder|Stop|Quit|During|^FuzzReplay\.(engine|uci_loop)$]])

find_package(GTest REQUIRED)
include(GoogleTest)

# The engine with its first self-test check failing, for the test of the
# failure path. Its own test.cpp object takes the place of the library's.
add_executable(vek_selftest_break ${VEK_ROOT}/src/main.cpp ${VEK_ROOT}/src/test.cpp)
target_compile_definitions(vek_selftest_break PRIVATE VEK_SELFTEST_BREAK)
target_link_libraries(vek_selftest_break PRIVATE vekcore)

# The thread-creation fault injector, preloaded into the engine by the tests
# that need it; built without sanitizers (it must load before their runtime).
add_library(thread_fault_shim SHARED ${VEK_ROOT}/tests/thread_fault_shim.c)
target_compile_options(thread_fault_shim PRIVATE -fno-sanitize=all)
target_link_options(thread_fault_shim PRIVATE -fno-sanitize=all)
target_link_libraries(thread_fault_shim PRIVATE ${CMAKE_DL_LIBS})

file(GLOB VEK_TEST_SOURCES CONFIGURE_DEPENDS ${VEK_ROOT}/tests/*.cpp)
add_executable(vek_tests ${VEK_TEST_SOURCES})
target_link_libraries(vek_tests PRIVATE vekcore GTest::gtest GTest::gtest_main)
target_compile_definitions(vek_tests PRIVATE
  VEK_BINARY="$<TARGET_FILE:vek>"
  VEK_TRAIN_BINARY="$<TARGET_FILE:train>"
  VEK_SELFTEST_BREAK_BINARY="$<TARGET_FILE:vek_selftest_break>"
  VEK_TEST_DATA_DIR="${VEK_ROOT}/tests/data"
  VEK_SYZYGY_DIR="${VEK_SYZYGY_DIR}"
  VEK_TESTS_DIR="${VEK_ROOT}/tests"
  VEK_SOURCE_DIR="${VEK_ROOT}"
  VEK_NETWORK_FILE="${VEK_NETWORK_FILE}"
  VEK_THREAD_FAULT_SHIM="$<TARGET_FILE:thread_fault_shim>")
add_dependencies(vek_tests vek vek_selftest_break thread_fault_shim train)
gtest_discover_tests(vek_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The discovered tests are known only when CTest reads them: label them then.
set(VEK_TEST_LABELS_FILE ${CMAKE_CURRENT_BINARY_DIR}/vek_tests_labels.cmake)
file(WRITE ${VEK_TEST_LABELS_FILE} "foreach(test IN LISTS vek_tests_TESTS)
  if(test MATCHES [[${VEK_CONCURRENCY_TESTS}]])
    set_tests_properties(\${test} PROPERTIES LABELS concurrency)
  endif()
endforeach()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${VEK_TEST_LABELS_FILE})

include(${VEK_ROOT}/tests/fuzz/fuzz.cmake)

# A short run of the UCI command fuzz (tools/uci-fuzz) against the engine: ponder, Threads and stop races.
add_test(NAME UciFuzz.PonderThreadsStop
  COMMAND uci-fuzz --seed 3 --lines 300 --engine $<TARGET_FILE:vek> --networks ${VEK_ROOT}/networks)
set_tests_properties(UciFuzz.PonderThreadsStop PROPERTIES TIMEOUT 600)
if("UciFuzz.PonderThreadsStop" MATCHES "${VEK_CONCURRENCY_TESTS}")
  set_tests_properties(UciFuzz.PonderThreadsStop PROPERTIES LABELS concurrency)
endif()

# cmake --install into a temporary prefix; the installed engine and manual page.
add_test(NAME Install.TemporaryPrefix
  COMMAND sh ${VEK_ROOT}/tests/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${VEK_INSTALL_BINDIR})
set_tests_properties(Install.TemporaryPrefix PROPERTIES TIMEOUT 600)
