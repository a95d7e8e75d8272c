# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz harnesses: tests/fuzz/fuzz_<name>.cpp each define LLVMFuzzerTestOneInput.
#
# Every build makes vek_replay_<name> (the harness with replay.cpp as main) and
# the CTest entry FuzzReplay.<name>, which feeds it every file of
# tests/fuzz/corpus/<name>/. With -DVEK_FUZZ=ON (clang only, together with
# -DVEK_SANITIZE=address) the libFuzzer programs fuzz_<name> are built too, and
# the engine is compiled with coverage instrumentation for them:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVEK_FUZZ=ON -DVEK_SANITIZE=address
#   cmake --build build-fuzz --target fuzzers -j4
#   build-fuzz/fuzz_fen -max_total_time=600 NEW_CORPUS_DIR tests/fuzz/corpus/fen
option(VEK_FUZZ "Build the libFuzzer programs (clang)" OFF)

set(VEK_FUZZ_DIR ${VEK_ROOT}/tests/fuzz)
set(VEK_FUZZ_HARNESSES fen move_text book settings epd uci_loop engine)

if(VEK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT VEK_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "VEK_FUZZ needs clang (CC=clang CXX=clang++) and -DVEK_SANITIZE=address")
  endif()
  target_compile_options(libchess PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(vekcore PRIVATE -fsanitize=fuzzer-no-link)
  add_custom_target(fuzzers)
endif()

foreach(name ${VEK_FUZZ_HARNESSES})
  set(sources ${VEK_FUZZ_DIR}/fuzz_${name}.cpp ${VEK_FUZZ_DIR}/fuzz_files.cpp)
  add_executable(vek_replay_${name} ${VEK_FUZZ_DIR}/replay.cpp ${sources})
  target_link_libraries(vek_replay_${name} PRIVATE vekcore)
  add_test(NAME FuzzReplay.${name} COMMAND vek_replay_${name} ${VEK_FUZZ_DIR}/corpus/${name})
  set_tests_properties(FuzzReplay.${name} PROPERTIES TIMEOUT 600)
  if("FuzzReplay.${name}" MATCHES "${VEK_CONCURRENCY_TESTS}")
    set_tests_properties(FuzzReplay.${name} PROPERTIES LABELS concurrency)
  endif()
  if(VEK_FUZZ)
    add_executable(fuzz_${name} ${sources})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE vekcore -fsanitize=fuzzer)
    add_dependencies(fuzzers fuzz_${name})
  endif()
endforeach()
