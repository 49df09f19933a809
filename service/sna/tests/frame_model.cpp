/*
 * Turns frame models into bytes and back, one layer at a time: LLC, then an XID3, raw bytes or an
 * NLP, then the NLP's data, then the RU. Encoding works from the inside out, because each outer
 * encoder takes the finished bytes of the layer within. Decoding works from the outside in, and
 * the shape model picks the decoder at each level; its field values are not compared here. Nested
 * decoders see only their own slice, so a base offset travels down with each slice to place errors
 * in the whole frame. Nothing is kept between calls, and a failed decode explains itself through
 * the caller's why.
 */
#include "frame_model.h"

#include <cctype>

namespace tavrin::sna::testing {
namespace {

// Tries the alternatives in turn and returns at the first match. The parts of a Conversation are
// written in the order decode_ru reads them, so the two must change together.
Bytes encode_ru(const Ru& ru) {
  Bytes out;
  auto append = [&out](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
  if (const auto* raw = std::get_if<RawBytes>(&ru)) return raw->bytes;
  if (const auto* bind = std::get_if<Bind>(&ru)) return encode_bind(*bind);
  if (const auto* unbind = std::get_if<Unbind>(&ru)) return encode_unbind(*unbind);
  if (const auto* negative = std::get_if<NegativeResponse>(&ru))
    return encode_negative_response(*negative);
  if (const auto* lustat = std::get_if<Lustat>(&ru)) return encode_lustat(*lustat);
  if (const auto* signal = std::get_if<Signal>(&ru)) return encode_signal(*signal);
  if (const auto* ipm = std::get_if<Ipm>(&ru)) return encode_ipm(*ipm);
  // Conversation is the one alternative left here. A new Ru alternative without its own branch
  // above would make this std::get throw.
  const auto& c = std::get<Conversation>(ru);
  if (c.attach) append(encode_fmh5(*c.attach));
  if (c.error) append(encode_fmh7(*c.error));
  if (c.cnos) append(encode_cnos(*c.cnos));
  // A model that is to be read back should fill variables or records, not both, since decode_ru
  // reads everything after the headers as one kind.
  for (const auto& v : c.variables) append(encode_gds(v.id, v.data));
  for (const auto& r : c.records) append(encode_logical_record(r));
  return out;
}

// Moves one step through a sequence: on success it stores the value and advances rest past it, on
// failure it leaves both untouched and writes why. Callers may pass rest both to the decoder and
// by reference, because it is assigned only after the arguments have been evaluated.
template <class T>
bool take(const Decoded<T>& decoded, std::size_t base, T& value, ByteView& rest, std::string& why,
          const char* what) {
  if (!decoded) {
    why = std::string(what) + ": " + describe(shifted(decoded.error(), base));
    return false;
  }
  value = decoded.value();
  rest = decoded.rest();
  return true;
}

// For RUs that are a single unit. Unlike take it hands back no rest, so what happens to trailing
// bytes is up to the decoder.
template <class T>
bool whole(const Decoded<T>& decoded, std::size_t base, Ru& ru, std::string& why,
           const char* what) {
  if (!decoded) {
    why = std::string(what) + ": " + describe(shifted(decoded.error(), base));
    return false;
  }
  ru = decoded.value();
  return true;
}

bool decode_ru(ByteView bytes, std::size_t base, const Ru& shape, Ru& ru, std::string& why) {
  // The case numbers are positions in the Ru variant, so reordering its alternatives means
  // renumbering them. Conversation, index 7, goes through default to the code below.
  switch (shape.index()) {
    case 0: ru = RawBytes{Bytes(bytes.begin(), bytes.end())}; return true;
    case 1: return whole(decode_bind(bytes), base, ru, why, "BIND");
    case 2: return whole(decode_unbind(bytes), base, ru, why, "UNBIND");
    case 3: return whole(decode_negative_response(bytes), base, ru, why, "negative response");
    case 4: return whole(decode_lustat(bytes), base, ru, why, "LUSTAT");
    case 5: return whole(decode_signal(bytes), base, ru, why, "SIGNAL");
    case 6: return whole(decode_ipm(bytes), base, ru, why, "IPM");
    default: break;
  }
  const auto& expected = std::get<Conversation>(shape);
  Conversation c;
  ByteView rest = bytes;
  // Works because rest stays a view into bytes: with base 20 and 5 bytes consumed, the next part
  // starts at 25.
  auto at = [&] { return base + static_cast<std::size_t>(rest.data() - bytes.data()); };
  if (expected.attach) {
    Fmh5 attach;
    if (!take(decode_fmh5(rest), at(), attach, rest, why, "FMH-5")) return false;
    c.attach = attach;
  }
  if (expected.error) {
    Fmh7 error;
    if (!take(decode_fmh7(rest), at(), error, rest, why, "FMH-7")) return false;
    c.error = error;
  }
  if (expected.cnos) {
    Cnos cnos;
    if (!take(decode_cnos(rest), at(), cnos, rest, why, "CNOS")) return false;
    c.cnos = cnos;
  }
  // The shape decides the kind, not the count: one expected record is enough to read all that
  // remains as records. With none expected, leftover bytes must parse as GDS variables, so an
  // unexpected tail becomes an error or an extra variable that a later comparison can catch.
  while (!rest.empty()) {
    if (!expected.records.empty()) {
      Bytes record;
      if (!take(decode_logical_record(rest), at(), record, rest, why, "record")) return false;
      c.records.push_back(record);
    } else {
      GdsVariable variable;
      if (!take(decode_gds(rest), at(), variable, rest, why, "GDS")) return false;
      c.variables.push_back(variable);
    }
  }
  ru = c;
  return true;
}

}  // namespace

Bytes encode_frame(const FrameModel& frame) {
  Bytes information;
  if (const auto* xid = std::get_if<Xid3>(&frame.information)) information = encode_xid3(*xid);
  if (const auto* raw = std::get_if<RawBytes>(&frame.information)) information = raw->bytes;
  if (const auto* nlp = std::get_if<NlpModel>(&frame.information)) {
    Bytes data;
    if (const auto* piu = std::get_if<PiuModel>(&nlp->data))
      data = encode_piu(piu->th, piu->rh, encode_ru(piu->ru));
    if (const auto* rs = std::get_if<RouteSetupData>(&nlp->data))
      data = encode_gds(rs->variable.id, rs->variable.data);
    if (const auto* raw = std::get_if<RawBytes>(&nlp->data)) data = raw->bytes;
    // Function routing sends function_header and ignores thdr; the other branch does the reverse.
    information = nlp->nhdr.mode == SwitchingMode::kFunctionRouting
                      ? encode_fr_nlp(nlp->nhdr, nlp->function_header, data)
                      : encode_nlp(nlp->nhdr, nlp->thdr, data);
  }
  return encode_llc(frame.llc, information);
}

std::optional<FrameModel> decode_frame(ByteView bytes, const FrameModel& shape, std::string& why) {
  const auto llc = decode_llc(bytes);
  if (!llc) {
    why = "LLC: " + describe(llc.error());
    return std::nullopt;
  }
  FrameModel frame{llc->header, {}};
  const ByteView info = llc->information;
  const std::size_t base = static_cast<std::size_t>(info.data() - bytes.data());
  // These are positions in the Information variant, which is why NlpModel is 2 and RawBytes 3
  // although they stand here in the other order.
  switch (shape.information.index()) {
    case 0:
      if (!info.empty()) {
        why = "unexpected information field";
        return std::nullopt;
      }
      break;
    case 1: {
      const auto xid = decode_xid3(info);
      if (!xid) {
        why = "XID3: " + describe(shifted(xid.error(), base));
        return std::nullopt;
      }
      frame.information = xid.value();
      break;
    }
    case 3: frame.information = RawBytes{Bytes(info.begin(), info.end())}; break;
    case 2: {
      const auto nlp = decode_nlp(info);
      if (!nlp) {
        why = "NLP: " + describe(shifted(nlp.error(), base));
        return std::nullopt;
      }
      NlpModel model{nlp->nhdr, nlp->thdr, nlp->function_header, {}};
      const auto& expected = std::get<NlpModel>(shape.information);
      const ByteView data = nlp->data;
      const std::size_t data_base = base + static_cast<std::size_t>(data.data() - info.data());
      if (std::holds_alternative<PiuModel>(expected.data)) {
        const auto piu = decode_piu(data);
        if (!piu) {
          why = "PIU: " + describe(shifted(piu.error(), data_base));
          return std::nullopt;
        }
        PiuModel p{piu->th, piu->rh, {}};
        // The RU follows the two fixed-size headers, so their sizes are added to keep its error
        // offsets relative to the frame.
        const std::size_t ru_base = data_base + th::kSize + rh::kSize;
        if (!decode_ru(piu->ru, ru_base, std::get<PiuModel>(expected.data).ru, p.ru, why))
          return std::nullopt;
        model.data = p;
      } else if (std::holds_alternative<RouteSetupData>(expected.data)) {
        const auto gds = decode_gds(data);
        // One variable must fill the data exactly. The failure test comes first, so rest is
        // consulted only after a successful decode.
        if (!gds || !gds.rest().empty()) {
          why = "Route Setup: not one GDS variable";
          return std::nullopt;
        }
        model.data = RouteSetupData{gds.value()};
      } else if (std::holds_alternative<RawBytes>(expected.data)) {
        model.data = RawBytes{Bytes(data.begin(), data.end())};
      } else if (!data.empty()) {
        why = "unexpected NLP data";
        return std::nullopt;
      }
      frame.information = model;
      break;
    }
    default: break;
  }
  return frame;
}

// Skips anything that is not a hex digit, so spacing is free, but the 0 of a "0x" prefix would
// count as a digit. A last digit without a partner is dropped.
Bytes from_hex(std::string_view hex) {
  Bytes out;
  // Holds the first digit of a pair, or -1 between pairs. For "2e", 2 waits here, then (2 << 4) |
  // 14 gives 0x2E.
  int high = -1;
  for (const char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) continue;
    const int v =
        std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>((high << 4) | v));
      high = -1;
    }
  }
  return out;
}

// Gives two lower-case digits per byte and no separators; the tests compare this text directly
// with tshark's output.
std::string to_hex(ByteView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

}  // namespace tavrin::sna::testing
