# Fails when a file of jet/ includes a header of a layer it may not use.
#   cmake -DJET_DIR=<the jet/ directory> -P jet_layers.cmake
#
# The layers, bottom to top; a file may include its own layer and any layer
# below it, never one above or beside it:
#   base     jet/base/     Status, Value
#   os       jet/os/       files and locks
#   storage  jet/storage/  pager, page cache, journal
#   format   jet/format/   page and record formats
#   database jet/*         the files at the top of jet/
#   sql      jet/sql/      SQL and the engine's entry point
# jet/testing/ sits above the database and beside sql: its files may use
# the database and what is below it, and only tests (*_test.cpp) may include
# them.  Every header is named from the repository root ("jet/..."), so
# that the layer of an include is the folder it names; a quoted include
# that does not start with "jet/" is refused too, since it would bypass this.
cmake_minimum_required(VERSION 3.25)
if(NOT JET_DIR)
  message(FATAL_ERROR "jet_layers.cmake: pass -DJET_DIR=<the jet/ directory>")
endif()

set(ranks base 0 os 1 storage 2 format 3 database 4 testing 5 sql 5)

# The layer of a path relative to jet/ ("format/cell.h", "database.h").
function(layer_of rel out)
  if(rel MATCHES "^(base|os|storage|format|sql|testing)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(rel MATCHES "/")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} database PARENT_SCOPE)
  endif()
endfunction()

function(rank_of layer out)
  list(FIND ranks ${layer} i)
  math(EXPR i "${i} + 1")
  list(GET ranks ${i} r)
  set(${out} ${r} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${JET_DIR} ${JET_DIR}/*.h ${JET_DIR}/*.cpp ${JET_DIR}/*.inc)
list(SORT files)
set(faults "")
foreach(rel ${files})
  layer_of(${rel} from)
  if(from STREQUAL "")
    string(APPEND faults "jet/${rel} is in no layer\n")
    continue()
  endif()
  rank_of(${from} from_rank)
  set(is_test OFF)
  if(rel MATCHES "_test\\.cpp$")
    set(is_test ON)
  endif()
  file(STRINGS ${JET_DIR}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${line}")
    if(NOT target MATCHES "^jet/(.*)$")
      string(APPEND faults "jet/${rel} includes \"${target}\": name engine headers from the root (\"jet/...\")\n")
      continue()
    endif()
    set(to_rel ${CMAKE_MATCH_1})
    layer_of(${to_rel} to)
    if(to STREQUAL "")
      string(APPEND faults "jet/${rel} includes ${target}, which is in no layer\n")
      continue()
    endif()
    if(to STREQUAL from)
      continue()
    endif()
    if(to STREQUAL "testing")
      if(NOT is_test AND NOT from STREQUAL "testing")
        string(APPEND faults "jet/${rel} includes ${target}: only tests may use jet/testing/\n")
      endif()
      continue()
    endif()
    rank_of(${to} to_rank)
    if(NOT to_rank LESS from_rank)
      string(APPEND faults "jet/${rel} includes ${target}: the ${from} layer may not use the ${to} layer\n")
    endif()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  # NOTICE prints the lines as they are (an error message would be rewrapped).
  message(NOTICE "jet/ includes across its layers:\n${faults}")
  message(FATAL_ERROR "jet/: includes across layers (listed above)")
endif()
