// What the client must know of each verb before passing it to the node: which entry takes it, the
// smallest block that holds its fields, and which far pointer in the block names data the node
// reads (in) or fills (out), with the field that gives the length. Everything else in a block is
// the node's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "local_protocol.h"

namespace tavrin::wire {

enum class LengthField : std::uint8_t { kNone, kHost16, kLe16, kHost32 };

struct DataField {
  std::size_t pointer = 0;  // offset of the far pointer
  std::size_t length = 0;   // offset of its length
  LengthField kind = LengthField::kNone;
};

struct VerbShape {
  std::uint16_t opcode = 0;
  std::size_t min_size = 0;
  bool on_appc = false;
  bool on_acssvc = false;
  bool on_acsmgt = false;
  DataField in;
  DataField out;
};

// The shape of an opcode, or nothing for an opcode the service does not know.
std::optional<VerbShape> find_verb_shape(std::uint16_t opcode);

bool shape_allows_entry(const VerbShape& shape, Entry entry);

}  // namespace tavrin::wire
