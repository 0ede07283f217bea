# Shared build settings and helpers for every folder.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(NSPR REQUIRED IMPORTED_TARGET nspr)
pkg_check_modules(NSS REQUIRED IMPORTED_TARGET nss)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

set(TW_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(TW_FUZZ)
  # Every library gets coverage instrumentation; only fuzz targets link the fuzzer main.
  set(TW_SAN_FLAGS -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${TW_SAN_FLAGS} -O1 -g)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TW_ASSERTIONS=1)
  set(TW_BUILD_TESTS OFF)
  set(TW_BUILD_BENCH OFF)
elseif(TW_SANITIZE)
  set(TW_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${TW_SAN_FLAGS} -O1 -g)
  add_link_options(${TW_SAN_FLAGS})
  add_compile_definitions(TW_ASSERTIONS=1)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's may-be-uninitialised analysis misreads sanitizer-instrumented code
    # (std::regex's automaton, calls through member pointers); the release
    # build, uninstrumented, keeps the warning.
    list(APPEND TW_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()

# Everything logs through NSPR's log modules, enabled at run time by NSPR_LOG_MODULES.
add_compile_definitions(FORCE_PR_LOG=1 __PRUNICHAR__)

if(TW_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# tw_library(NAME <name> [SOURCES ...] [GLOB] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
#   A static library; GLOB takes every .cpp/.c in the folder (not tests/).
#   Only the folder's public/ sub-folder is on the include path of users;
#   the folder itself is the library's own (and its tests').
function(tw_library)
  cmake_parse_arguments(A "GLOB" "NAME" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(APPEND srcs ${globbed})
  endif()
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/public)
    target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/public)
  endif()
  target_compile_options(${A_NAME} PRIVATE ${TW_WARNINGS})
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# tw_gtest(NAME <name> SOURCES ... | GLOB  LIBS ... [FOLDER <dir>])
#   One GoogleTest executable and one CTest entry. The test's working
#   directory is its build folder; TW_SOURCE_DIR, TW_TEST_DATA (tests/data of
#   the folder) and TW_BIN_DIR (where programs land) are defined for it.
#   The folder under test (default: the current one) is on its include path,
#   so a test may include that folder's internal headers.
function(tw_gtest)
  if(NOT TW_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "GLOB;NO_XPCOM_MAIN" "NAME;TIMEOUT;DATA_DIR;FOLDER" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_FOLDER)
    set(A_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT A_DATA_DIR)
    set(A_DATA_DIR ${A_FOLDER}/tests/data)
  endif()
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    list(APPEND srcs ${globbed})
  endif()
  if(NOT srcs)
    return()  # no tests written yet
  endif()
  add_executable(${A_NAME} ${srcs})
  target_compile_options(${A_NAME} PRIVATE ${TW_WARNINGS})
  target_include_directories(${A_NAME} PRIVATE ${A_FOLDER})
  target_compile_definitions(${A_NAME} PRIVATE
    TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TW_TEST_DATA="${A_DATA_DIR}"
    TW_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(A_NO_XPCOM_MAIN)
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  else()
    # tw_testmain starts the platform on a scratch profile around the tests.
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} tw_testmain GTest::gtest GTest::gmock)
  endif()
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${A_NAME} COMMAND ${A_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_TIMEOUT)
    set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_LABELS)
    set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}")
  endif()
  add_dependencies(tw_all_tests ${A_NAME})
endfunction()

if(NOT TARGET tw_all_tests)
  add_custom_target(tw_all_tests)
endif()
if(NOT TARGET benchmarks)
  add_custom_target(benchmarks)
endif()

# tw_benchmark(NAME <name> SOURCES ... LIBS ...): an optimised program in bin/, run by `make bench`.
function(tw_benchmark)
  if(NOT TW_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${TW_WARNINGS})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${A_NAME})
endfunction()

# tw_fuzzer(NAME fuzz_<what> SOURCES ... LIBS ... [FOLDER <dir>]): a libFuzzer
# target, built only with -DTW_FUZZ=ON and clang; lands in fuzz/ of the build
# and is run for a short while by scripts/run-fuzzers. Seed inputs: a corpus/
# folder next to the first source, if present. Like a test, it may include
# the internal headers of the folder it exercises (default: the current one).
function(tw_fuzzer)
  if(NOT TW_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME;FOLDER" "SOURCES;LIBS" ${ARGN})
  if(NOT A_FOLDER)
    set(A_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  # The test support's headers (scratch directories) as tests have them.
  target_include_directories(${A_NAME} PRIVATE ${A_FOLDER} ${CMAKE_SOURCE_DIR}/platform/testing)
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  list(GET A_SOURCES 0 first)
  get_filename_component(first_dir ${first} DIRECTORY)
  if(NOT IS_ABSOLUTE ${first_dir})
    set(first_dir ${CMAKE_CURRENT_SOURCE_DIR}/${first_dir})
  endif()
  if(EXISTS ${first_dir}/corpus)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz-corpora.txt "${A_NAME} ${first_dir}/corpus\n")
  endif()
endfunction()
if(TW_FUZZ)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-corpora.txt "")
endif()
