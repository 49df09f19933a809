# Checks who includes the node's files, over every source file of the tree (cmake -P, with
# -DTOP=<source folder>). It fails, naming each file and include line, when
#   - a file outside service/node includes a file of service/node (through the node's folder,
#     "links/...", or the service folder, "node/links/...");
#   - a part of the node includes a part that comes after it in kNodeOrder (its tests may), or a
#     folder of the node is in no place of that order;
#   - display/ includes anything of links/ but the session snapshot the links part exports.
# It reads the include lines written with quotes; it builds and runs nothing.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED TOP)
  message(FATAL_ERROR "usage: cmake -DTOP=<source folder> -P check_layering.cmake")
endif()
set(node_dir "${TOP}/service/node")

# The node's parts, each including only those before it.
set(kNodeOrder fields store log engine attach links display x25 server daemon)
# What display/ may include of links/.
set(kDisplayReadsOfLinks links/session_snapshot.h)

# Every source file, leaving out build folders and the repository's own.
set(sources)
file(GLOB tops LIST_DIRECTORIES true RELATIVE "${TOP}" "${TOP}/*")
foreach(top IN LISTS tops)
  if(top MATCHES "^(build|\\.)" OR NOT IS_DIRECTORY "${TOP}/${top}")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE "${TOP}" "${TOP}/${top}/*.h" "${TOP}/${top}/*.hpp"
       "${TOP}/${top}/*.c" "${TOP}/${top}/*.cc" "${TOP}/${top}/*.cpp")
  list(APPEND sources ${found})
endforeach()

# The file of service/node that `include` from `file` names, or "" when it names none: the
# including file's own folder first, as the compiler looks, then the node's and service's folders.
function(node_file_of file include out)
  get_filename_component(dir "${TOP}/${file}" DIRECTORY)
  set(${out} "" PARENT_SCOPE)
  foreach(root "${dir}" "${node_dir}" "${TOP}/service")
    if(EXISTS "${root}/${include}" AND NOT IS_DIRECTORY "${root}/${include}")
      file(REAL_PATH "${root}/${include}" target)
      file(REAL_PATH "${node_dir}" node_real)
      string(FIND "${target}" "${node_real}/" at)
      if(at EQUAL 0)
        file(RELATIVE_PATH rel "${node_real}" "${target}")
        set(${out} "${rel}" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
endfunction()

set(faults)
foreach(file IN LISTS sources)
  file(STRINGS "${TOP}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  string(FIND "${file}" "service/node/" in_node)
  set(part "")
  set(is_test FALSE)
  if(in_node EQUAL 0)
    string(REGEX REPLACE "^service/node/" "" inner "${file}")
    if(inner MATCHES "^([^/]+)/")
      set(part "${CMAKE_MATCH_1}")
    endif()
    if(inner MATCHES "(^|/)tests/")
      set(is_test TRUE)
    endif()
    if(NOT part STREQUAL "" AND NOT part STREQUAL "tests" AND NOT part IN_LIST kNodeOrder)
      list(APPEND faults "${file}: the node folder ${part}/ has no place in the layering order")
    endif()
  endif()
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(include "${CMAKE_MATCH_1}")
    node_file_of("${file}" "${include}" target)
    if(target STREQUAL "")
      continue()
    endif()
    if(NOT in_node EQUAL 0)
      list(APPEND faults "${file}: includes \"${include}\", a file of the node (service/node)")
      continue()
    endif()
    if(NOT target MATCHES "^([^/]+)/")
      continue()
    endif()
    set(used "${CMAKE_MATCH_1}")
    if(part STREQUAL "display" AND used STREQUAL "links"
       AND NOT target IN_LIST kDisplayReadsOfLinks)
      set(only "display reads only ${kDisplayReadsOfLinks} of links/")
      list(APPEND faults "${file}: includes \"${include}\", but ${only}")
    endif()
    list(FIND kNodeOrder "${part}" part_at)
    list(FIND kNodeOrder "${used}" used_at)
    if(NOT is_test AND part_at GREATER_EQUAL 0 AND used_at GREATER part_at)
      set(order "${part}/ comes before ${used}/ in the node's order")
      list(APPEND faults "${file}: includes \"${include}\", but ${order}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "layering faults:\n${text}")
endif()
list(LENGTH sources count)
message(STATUS "layering: ${count} files checked")
