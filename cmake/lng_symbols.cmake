# cmake -DIN=<lng_symbols.txt> -DOUT=<file.cc> -DIDS=<file.h> -P lng_symbols.cmake
# Expands the runs of the symbol list into the language symbol table:
# each run is a prefix, a first id and names that take consecutive ids.
# The string ids (IDS_) also become constants in the header IDS, so that
# the code names each text by the one list that language files use.
file(STRINGS ${IN} lines)
set(body "")
set(ids "")
set(count 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE " " ";" fields "${line}")
  list(POP_FRONT fields prefix id)
  if(NOT id MATCHES "^[0-9]+$" OR fields STREQUAL "")
    message(FATAL_ERROR "lng_symbols: bad run: ${line}")
  endif()
  foreach(names IN LISTS fields)
    string(REPLACE "/" ";" shared "${names}")
    foreach(name IN LISTS shared)
      if(NOT name MATCHES "^[A-Z0-9_]+$")
        message(FATAL_ERROR "lng_symbols: bad name ${name} in: ${line}")
      endif()
      string(APPEND body "    {${id}, \"${prefix}${name}\"},\n")
      if(prefix STREQUAL "IDS_")
        string(APPEND ids "constexpr uint32_t ${prefix}${name} = ${id};\n")
      endif()
      math(EXPR count "${count} + 1")
    endforeach()
    math(EXPR id "${id} + 1")
  endforeach()
endforeach()
file(WRITE ${OUT}.tmp
"// Generated from lng_symbols.txt by cmake/lng_symbols.cmake; do not edit.\n"
"#include \"client2/ui/text/lng_symbols.h\"\n\n"
"const lng_symbol lng_symbols[] = {\n${body}    {0, nullptr},\n};\n\n"
"const size_t lng_symbol_count = ${count};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)

file(WRITE ${IDS}.tmp
"// Generated from lng_symbols.txt by cmake/lng_symbols.cmake; do not edit.\n"
"#pragma once\n\n#include <cstdint>\n\n"
"// The string ids of the user interface's texts.\n"
"${ids}")
file(COPY_FILE ${IDS}.tmp ${IDS} ONLY_IF_DIFFERENT)
file(REMOVE ${IDS}.tmp)
