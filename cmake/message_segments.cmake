# Message files and bound message segments, built with mkmsgf (tools/mkmsgf) from message sources
# (format: tools/mkmsgf/README.md). Included by the top-level CMakeLists.txt; the mkmsgf target may
# be defined after the callers, since custom commands resolve it at generate time.
#
# tavrin_bind_messages(TARGET <target> FILE <NAME.MSG> SOURCE <message source>)
#   Compiles the source at build time into a C++ file whose static initializer registers the
#   messages as the bound message segment for NAME.MSG, so that DosGetMessage(..., "NAME.MSG", ...)
#   finds them before any message file. The target may be an executable, a shared library or a
#   static library: for a static library the object is linked into every executable that links
#   the library (directly or not), never dropped by the linker.
#
# tavrin_message_file(NAME <NAME.MSG> SOURCE <message source> [DESTINATION <dir>] [TARGET <name>])
#   Compiles the source at build time into the binary message file <dir>/NAME.MSG, by default in
#   TAVRIN_BIN_DIR (build/bin) beside the programs, where DosGetMessage looks first. Built by the
#   default target; the custom target is called <name> (default: message_file_<NAME>).

function(tavrin_bind_messages)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;FILE;SOURCE" "")
  if(NOT ARG_TARGET OR NOT ARG_FILE OR NOT ARG_SOURCE OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavrin_bind_messages(TARGET <target> FILE <NAME.MSG> SOURCE <path>)")
  endif()
  if(NOT TARGET ${ARG_TARGET})
    message(FATAL_ERROR "tavrin_bind_messages: ${ARG_TARGET} is not a target (define it first)")
  endif()
  get_filename_component(source "${ARG_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  string(MAKE_C_IDENTIFIER "${ARG_TARGET}_${ARG_FILE}" id)
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/bound_messages/${id}.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/bound_messages"
    COMMAND mkmsgf --bind "${ARG_FILE}" "${source}" "${generated}"
    DEPENDS mkmsgf "${source}"
    COMMENT "Binding ${ARG_FILE} into ${ARG_TARGET}"
    VERBATIM)

  set(objects "${id}_bound_messages")
  add_library(${objects} OBJECT "${generated}")
  target_link_libraries(${objects} PRIVATE zolvane)

  # The generated object calls into zolvane, so whatever links it links zolvane too.
  get_target_property(type ${ARG_TARGET} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    target_sources(${ARG_TARGET} PRIVATE $<TARGET_OBJECTS:${objects}>)
    set_property(TARGET ${ARG_TARGET} APPEND PROPERTY LINK_LIBRARIES zolvane)
  elseif(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY"
         OR type STREQUAL "INTERFACE_LIBRARY")
    # Not archived into the library, where the linker would drop an object that nothing refers
    # to: the object goes straight onto the link line of everything that links the library.
    set_property(TARGET ${ARG_TARGET} APPEND PROPERTY
      INTERFACE_LINK_LIBRARIES "$<TARGET_OBJECTS:${objects}>" zolvane)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${ARG_TARGET} ${objects})
    endif()
  else()
    message(FATAL_ERROR "tavrin_bind_messages: ${ARG_TARGET} has type ${type}")
  endif()
endfunction()

function(tavrin_message_file)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;SOURCE;DESTINATION;TARGET" "")
  if(NOT ARG_NAME OR NOT ARG_SOURCE OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "tavrin_message_file(NAME <NAME.MSG> SOURCE <path> [DESTINATION <dir>] [TARGET <name>])")
  endif()
  get_filename_component(source "${ARG_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(destination "${ARG_DESTINATION}")
  if(NOT destination)
    if(TAVRIN_BIN_DIR)
      set(destination "${TAVRIN_BIN_DIR}")
    elseif(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
      set(destination "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    else()
      set(destination "${CMAKE_BINARY_DIR}/bin")
    endif()
  endif()
  set(target "${ARG_TARGET}")
  if(NOT target)
    string(MAKE_C_IDENTIFIER "message_file_${ARG_NAME}" target)
  endif()
  set(output "${destination}/${ARG_NAME}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${destination}"
    COMMAND mkmsgf "${source}" "${output}"
    DEPENDS mkmsgf "${source}"
    COMMENT "Compiling message file ${ARG_NAME}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()
