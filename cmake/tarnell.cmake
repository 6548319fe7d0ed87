# Small helpers shared by the folders' CMakeLists.txt files.

# tarnell_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest program per library; ctest runs it as one test per case
# (gtest_discover_tests) so failures name the case.
include(GoogleTest)
find_package(GTest REQUIRED)

# tarnell_unity(<target>): a test or benchmark program, or one of the large
# libraries, as a unity build when TARNELL_UNITY_TESTS is on: its C++ files,
# TARNELL_UNITY_BATCH to a unit, in the order the target lists them. A file
# that cannot share a unit sets the source property
# SKIP_UNITY_BUILD_INCLUSION; files generated at build time (resources,
# language tables, the programs' paths) and files with compile settings of
# their own compile alone.
#
# The units are written here rather than by CMake's UNITY_BUILD, which
# includes each file by its absolute path: a unit would then differ from one
# clone to the next, and a clone in another folder would find none of them
# in the compiler cache without preprocessing it first. These include each
# file by its path in the source tree, found through the source tree's
# root on the include path, which every target has.
function(tarnell_unity target)
  if(TARNELL_UNITY_TESTS)
    # GCC takes every file a unit includes for a header, and warns that a
    # test class derived from a fixture in an anonymous namespace could
    # differ between the files that include it: there is only one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    # __FILE__ (in every GoogleTest assertion) then names the file by its
    # path in the source tree, the same in every clone.
    target_compile_options(${target} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
    set_property(GLOBAL APPEND PROPERTY TARNELL_UNITY_TARGETS ${target})
    # Once the whole tree is configured, when the target has all its sources
    # (EVAL: a deferred call reads its arguments only when it runs).
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL tarnell_unity_units [[${target}]])")
  endif()
endfunction()

function(tarnell_unity_units target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(bin ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  get_property(taken GLOBAL PROPERTY TARNELL_UNITY_MEMBERS)
  get_property(unity_targets GLOBAL PROPERTY TARNELL_UNITY_TARGETS)
  get_property(folder_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(elsewhere)
  foreach(other IN LISTS folder_targets)
    if(NOT other IN_LIST unity_targets)
      get_target_property(other_sources ${other} SOURCES)
      foreach(source IN LISTS other_sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
        list(APPEND elsewhere ${path})
      endforeach()
    endif()
  endforeach()
  set(members)
  set(includes)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cc|cpp|cxx)$" OR source MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE in_build)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_source)
    if(in_build OR NOT in_source)
      continue()
    endif()
    set(alone OFF)
    foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED
                     COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    # Source file properties belong to the folder, not the target: a file
    # that two unity targets of one folder share (a fixture) is a header
    # once the first one's units took it, and the second takes it too; one
    # that a target of the folder without units compiles stays alone.
    if(path IN_LIST taken)
      set(alone OFF)
    endif()
    if(path IN_LIST elsewhere)
      set(alone ON)
    endif()
    if(NOT alone)
      list(APPEND members ${path})
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
      list(APPEND includes ${relative})
    endif()
  endforeach()
  list(LENGTH includes count)
  if(count LESS 2)
    return()
  endif()
  set(units)
  math(EXPR last "${count} - 1")
  foreach(first RANGE 0 ${last} ${TARNELL_UNITY_BATCH})
    math(EXPR index "${first} / ${TARNELL_UNITY_BATCH}")
    list(SUBLIST includes ${first} ${TARNELL_UNITY_BATCH} batch)
    set(text "// Unity unit ${index} of ${target}, written by CMake (cmake/tarnell.cmake).\n")
    foreach(file IN LISTS batch)
      string(APPEND text "#include \"${file}\"\n")
    endforeach()
    set(unit ${bin}/${target}_unity/unity_${index}.cc)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
    list(APPEND units ${unit})
  endforeach()
  set_source_files_properties(${members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  set_property(GLOBAL APPEND PROPERTY TARNELL_UNITY_MEMBERS ${members})
  target_sources(${target} PRIVATE ${units})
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
  # The test program's own code (its cases, fixtures and GoogleTest's
  # expansions) is optimized only as far as a debugger still follows it
  # (-Og): at -O2 a unit of test cases takes two to three times the CPU
  # time to compile, the larger part of CI's build, for code that only
  # drives the libraries and programs under test, which keep their -O2
  # (docs/building.md, CI and its time). A Debug build keeps its -O0.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  tarnell_paths_source(${T_NAME})
  set(T_PROPS TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND T_PROPS LABELS "${T_LABELS}")
  endif()
  if(TARNELL_SANITIZE)
    # What the libraries leak is theirs (see the file); the programs that
    # a test starts inherit it.
    list(APPEND T_PROPS ENVIRONMENT
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${T_PROPS})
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
