// A whole HPR/IP datagram as the tests see it: the LLC header and, by the frame's kind, its
// XID3, its TEST bytes or its NLP, down to the RU in the terms of the library's decoders.
// encode_frame builds the bytes with the library's encoders only; decode_frame reads bytes
// with its decoders, taking from an expected model which kind of RU to read (an RU does not
// say what it is without its session's state).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sna/bind.h"
#include "sna/cnos.h"
#include "sna/fmh.h"
#include "sna/gds.h"
#include "sna/llc.h"
#include "sna/nlp.h"
#include "sna/piu.h"
#include "sna/ru.h"
#include "sna/xid3.h"

namespace tavrin::sna::testing {

struct RawBytes {
  Bytes bytes;
  bool operator==(const RawBytes&) const = default;
};

// FMD data: an optional FM header, then CNOS, GDS variables or logical records.
struct Conversation {
  std::optional<Fmh5> attach;
  std::optional<Fmh7> error;
  std::optional<Cnos> cnos;
  std::vector<GdsVariable> variables;
  std::vector<Bytes> records;  // basic conversation: read as logical records when not empty
  bool operator==(const Conversation&) const = default;
};

using Ru =
    std::variant<RawBytes, Bind, Unbind, NegativeResponse, Lustat, Signal, Ipm, Conversation>;

struct PiuModel {
  Fid5Th th;
  Rh rh;
  Ru ru;
  bool operator==(const PiuModel&) const = default;
};

struct RouteSetupData {
  GdsVariable variable;
  bool operator==(const RouteSetupData&) const = default;
};

using NlpData = std::variant<std::monostate, PiuModel, RouteSetupData, RawBytes>;

struct NlpModel {
  Nhdr nhdr;
  Thdr thdr;
  std::uint8_t function_header = 0;
  NlpData data;
  bool operator==(const NlpModel&) const = default;
};

using Information = std::variant<std::monostate, Xid3, NlpModel, RawBytes>;

struct FrameModel {
  LlcHeader llc;
  Information information;
  bool operator==(const FrameModel&) const = default;
};

Bytes encode_frame(const FrameModel& frame);
// nullopt, with why, when a decoder refuses the bytes.
std::optional<FrameModel> decode_frame(ByteView bytes, const FrameModel& shape, std::string& why);

Bytes from_hex(std::string_view hex);
std::string to_hex(ByteView bytes);

}  // namespace tavrin::sna::testing
