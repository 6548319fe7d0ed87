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

function(tarnell_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  tarnell_unity(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    TARNELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNELL_BINARY_DIR="${PROJECT_BINARY_DIR}")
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
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
