# The PAC runner's JavaScript engine: Debian's duktape-dev ships the engine's
# source beside its header, and we compile it with the executor's interrupt
# counter and time-out check switched on (the prebuilt library has them off),
# so a configuration script that loops forever is stopped. The configuration
# header is the installed one with those two options turned on; all three
# files are placed together in the build folder, since duktape.c finds its
# headers beside itself first.
set(duk_src_dir /usr/share/duktape)
set(duk_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/duktape)
if(NOT EXISTS ${duk_src_dir}/duktape.c)
  message(FATAL_ERROR "duktape source not found in ${duk_src_dir}: install duktape-dev (scripts/setup)")
endif()
file(READ ${duk_src_dir}/duk_config.h duk_config)
string(REPLACE "#undef DUK_USE_INTERRUPT_COUNTER\n" "#define DUK_USE_INTERRUPT_COUNTER\n"
  duk_config "${duk_config}")
string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK\n"
  "#if defined(__cplusplus)\nextern \"C\" int pac_exec_timeout_check(void *udata);\n#else\nextern int pac_exec_timeout_check(void *udata);\n#endif\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) (pac_exec_timeout_check((udata)) != 0)\n"
  duk_config "${duk_config}")
if(NOT duk_config MATCHES "define DUK_USE_INTERRUPT_COUNTER" OR NOT duk_config MATCHES "define DUK_USE_EXEC_TIMEOUT_CHECK")
  message(FATAL_ERROR "duktape configuration header has an unexpected form")
endif()
file(CONFIGURE OUTPUT ${duk_gen_dir}/duk_config.h CONTENT "${duk_config}" @ONLY)
configure_file(${duk_src_dir}/duktape.h ${duk_gen_dir}/duktape.h COPYONLY)
configure_file(${duk_src_dir}/duktape.c ${duk_gen_dir}/duktape.c COPYONLY)

add_library(pac_duktape OBJECT ${duk_gen_dir}/duktape.c)
set_target_properties(pac_duktape PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(pac_duktape PUBLIC ${duk_gen_dir})
# Third-party code: its warnings are not ours to fix.
target_compile_options(pac_duktape PRIVATE -w -O2)
