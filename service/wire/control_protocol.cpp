/*
 * Maps a command number to its catalogue name through a switch generated from the catalogue, so
 * duplicate numbers fail to compile.
 */
#include "control_protocol.h"

namespace tavrin::wire {

std::string_view control_command_name(std::uint16_t command) {
  switch (command) {
#define TAVRIN_CONTROL_NAME(Name, handler, number, text, Request, Reply) \
  case number:                                                  \
    return text;
    TAVRIN_CONTROL_COMMANDS(TAVRIN_CONTROL_NAME)
#undef TAVRIN_CONTROL_NAME
  }
  return {};
}

}  // namespace tavrin::wire
