# Small helpers shared by the folders' CMakeLists.txt files.

# tarnell_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest program per library; ctest runs it as one test per case
# (gtest_discover_tests) so failures name the case.
include(GoogleTest)
find_package(GTest REQUIRED)

# tarnell_unity(<target>): a test or benchmark program, or one of the large
# libraries, as a unity build when TARNELL_UNITY_TESTS is on. A file that
# cannot share a unit sets the source property SKIP_UNITY_BUILD_INCLUSION.
function(tarnell_unity target)
  if(TARNELL_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${TARNELL_UNITY_BATCH})
    # GCC takes every file a unit includes for a header, and warns that a
    # test class derived from a fixture in an anonymous namespace could
    # differ between the files that include it: there is only one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    # A unit includes its files by absolute path, so __FILE__ (in every
    # GoogleTest assertion) would name the clone's folder and a clone in
    # another folder would miss the cache; relative to the source folder
    # it hits.
    target_compile_options(${target} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
    # Files generated at build time (resources, language tables) compile
    # alone: they are large data and exist only once the build made them.
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      get_source_file_property(generated ${source} GENERATED)
      if(generated)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# tarnell_test_paths(<target> <name> <path> [<name> <path>]...)
# The paths a test or benchmark program uses beyond the source tree (the
# programs it starts, as $<TARGET_FILE:...>), as the constants
# test_paths::<name> of tests/support/test_paths.h. They are defined in one
# small source per program that CMake writes, never on the command line: a
# path on the command line is part of every unit's compile, so every unit
# of a clone in another folder would miss the compiler cache; the written
# source misses alone, and it is one line.
function(tarnell_test_paths target)
  # By index: a list expansion would drop an empty path.
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 1 ${last} 2)
    math(EXPR j "${i} + 1")
    set_property(TARGET ${target} APPEND PROPERTY TARNELL_TEST_PATHS "const char ${ARGV${i}}[] = \"${ARGV${j}}\"")
  endforeach()
endfunction()

# tarnell_paths_source(<target>): writes and adds the program's paths source,
# with the source tree's root, which every program has.
function(tarnell_paths_source target)
  tarnell_test_paths(${target} source_dir ${PROJECT_SOURCE_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cc)
  set(paths "$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},TARNELL_TEST_PATHS>>")
  file(GENERATE OUTPUT ${out} CONTENT "// Written by CMake: the paths that ${target} uses.
#include \"support/test_paths.h\"

namespace test_paths {
$<JOIN:${paths},;\n>;
} // namespace test_paths
")
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# tarnell_qt_test(): Qt's test library for the window tests. Qt puts the
# program's source and build folders on every compile that links it, for
# QFINDTESTDATA, which no test here uses: as paths of the clone they would
# make every unit of those programs miss the compiler cache in a clone in
# another folder, so they go.
macro(tarnell_qt_test)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  get_target_property(tarnell_qt_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER tarnell_qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS ${tarnell_qt_test_defs})
endmacro()

function(tarnell_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  tarnell_unity(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  tarnell_paths_source(${T_NAME})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# tarnell_bench(NAME <name> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built with the rest but never run by ctest.
function(tarnell_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  tarnell_unity(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  tarnell_paths_source(${B_NAME})
endfunction()
