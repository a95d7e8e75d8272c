# One GoogleTest binary with every tests/*.cpp. End-to-end tests start the
# real engine binary (VEK_BINARY); data comes from the shared folder beside the
# repository (VEK_SHARED_DIR). Tests named *Deep* skip themselves unless
# VEK_DEEP=1 is set in the environment.
#
# Concurrency tests are those of the suites Pool and Loop, those whose name
# contains Concurrent, Threads, Ponder, Stop, Quit or During, and the replays of
# the two UCI fuzz corpora; scripts/sanitize runs them under ThreadSanitizer
# with the ctest regex
#   ^(Pool|Loop)\.|Concurrent|Threads|Ponder|Stop|Quit|During|^FuzzReplay\.(engine|uci_loop)$
# Name a new test that starts threads or races a search accordingly.
find_package(GTest REQUIRED)
include(GoogleTest)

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
  VEK_SHARED_DIR="${VEK_ROOT}/../shared"
  VEK_TESTS_DIR="${VEK_ROOT}/tests"
  VEK_THREAD_FAULT_SHIM="$<TARGET_FILE:thread_fault_shim>")
add_dependencies(vek_tests vek thread_fault_shim)
gtest_discover_tests(vek_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

include(${VEK_ROOT}/tests/fuzz/fuzz.cmake)
