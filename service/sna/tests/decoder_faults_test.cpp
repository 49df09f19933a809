// The decoders refuse what is short, long or malformed with the kind of fault and the offset of
// the byte in error, and never read past their input: every truncation of a reference frame
// whose layout is self-delimiting is refused, and every byte flip of every reference frame is
// read or refused (under the sanitizers, without a read out of bounds).
#include <gtest/gtest.h>

#include <functional>

#include "reference_frames.h"
#include "sna/bind.h"
#include "sna/cnos.h"
#include "sna/fmh.h"
#include "sna/gds.h"
#include "sna/llc.h"
#include "sna/nlp.h"
#include "sna/piu.h"
#include "sna/route_setup.h"
#include "sna/rtp_segments.h"
#include "sna/ru.h"
#include "sna/xid3.h"

namespace tavrin::sna::testing {
namespace {

using Check = std::function<std::optional<DecodeError>(ByteView)>;

// Wraps a decoder so that decoders with different result types fit one table: the decoded value is
// dropped, and an empty optional means that the input was accepted.
template <class Decoder>
Check refusal(Decoder decoder) {
  return [decoder](ByteView bytes) -> std::optional<DecodeError> {
    const auto decoded = decoder(bytes);
    if (decoded.ok()) return std::nullopt;
    return decoded.error();
  };
}

// A segment given as its bytes from the length byte, for the segment parsers.
template <class Parser>
Check segment_refusal(Parser parser) {
  // Splits the bytes as the THDR parser would hand them over: byte 1 becomes the type and the rest
  // the body. The length byte at 0 is dropped without being compared with the real size, so a row
  // with a wrong length byte would not fail for that reason.
  return [parser](ByteView bytes) -> std::optional<DecodeError> {
    if (bytes.size() < 2) return DecodeError{Fault::kTruncated, bytes.size()};
    const Segment segment{bytes[1], Bytes(bytes.begin() + 2, bytes.end())};
    const auto decoded = parser(segment);
    if (decoded.ok()) return std::nullopt;
    return decoded.error();
  };
}

// One malformed input with the refusal it must get. The offset counts from the first byte given to
// the decoder: the length byte for a segment, but the start of the whole packet for a THDR, since
// those rows go through decode_nlp. Spaces in the hex only group fields.
struct Case {
  const char* name;
  Check decoder;
  std::string hex;
  Fault fault;
  std::size_t offset;
};

// Eight bytes. Behind the five-byte route header c60081ff00 they fill 5 to 12, which puts the
// flags at 13, the data offset at 15, the DLF at 17 and the first byte after the fixed part at 25.
// The data offset counts four-byte words, so 0005 is the 20 bytes of the fixed part, 0004 is too
// small and 0006 leaves four bytes for segments.
const char* const kThdr = "0000000200000b01";  // a TCID, before the THDR flags

// Runs a table of inputs, each broken in one place, and requires both the kind of fault and its
// offset. A new row needs its offset worked out from the layout, because the decoders differ in
// where they report a truncation: a short SIGNAL value is reported where the value starts, at 1,
// while an FMH-5 cut short is reported at the end of the input, at 18.
TEST(DecoderFaults, RefuseWithTheFaultAndItsOffset) {
  const Check llc = refusal(decode_llc);
  const Check xid = refusal(decode_xid3);
  const Check nlp = refusal(decode_nlp);
  const Check th = refusal(decode_th);
  const Check rh = refusal(decode_rh);
  const Check bind = refusal(decode_bind);
  const Check fmh5 = refusal(decode_fmh5);
  const Check fmh7 = refusal(decode_fmh7);
  const Check gds = refusal(decode_gds);
  const Check record = refusal(decode_logical_record);
  const Check cnos = refusal(decode_cnos);
  const std::string t = kThdr;
  const std::string thdr_ok = t + "3000000500000000 00000000";  // SOMI EOMI, 20 bytes, no data
  // Offsets name the field or byte that breaks the rule. In the setup row with bad padding, the
  // vector at 8 is three bytes long, so its padding byte is at 11. In the switching row with bad
  // padding, the X'12' bytes of the information CV start at 4 and end at 22, where the padding
  // should be zero. The wrong return route count is the fourth byte of a CV that starts at 20,
  // hence 23. An ARB request has two four-byte fields after offset 4, so the excess starts at 12.
  const std::vector<Case> cases = {
      {"LLC: empty", llc, "", Fault::kTruncated, 0},
      {"LLC: no control byte", llc, "0404", Fault::kTruncated, 2},
      {"LLC: SABME is not an LDLC frame", llc, "04046f", Fault::kUnknownFormat, 2},
      {"LLC: DISC with information", llc, "04045300", Fault::kTrailingBytes, 3},
      {"LLC: I frame without its second control byte", llc, "040400", Fault::kTruncated, 3},
      {"LLC: supervisory with reserved bits", llc, "0404f101", Fault::kBadValue, 2},
      {"LLC: unknown supervisory function", llc, "04040d01", Fault::kUnknownFormat, 2},

      {"XID3: another format", xid, "1213", Fault::kUnknownFormat, 0},
      {"XID3: length beyond the input", xid, "32140000000000000000000000000000000001",
       Fault::kTruncated, 19},
      {"XID3: bytes beyond its length", xid, "321300000000000000000000000000000000010000",
       Fault::kTrailingBytes, 19},
      {"XID3: length below the fixed part", xid, "3212000000000000000000000000000000000001",
       Fault::kBadLength, 1},
      {"XID3: DLC section length zero", xid, "32130000000000000000000000000000000000",
       Fault::kBadLength, 18},
      {"XID3: DLC section past the end", xid, "32130000000000000000000000000000000005",
       Fault::kTruncated, 19},
      {"XID3: control vector past the end", xid, "32160000000000000000000000000000000001 0e0500",
       Fault::kTruncated, 19},
      {"XID3: control vector without its length", xid, "32140000000000000000000000000000000001 0e",
       Fault::kTruncated, 19},

      {"NLP: empty", nlp, "", Fault::kTruncated, 0},
      {"NLP: unknown switching mode", nlp, "e600ff00", Fault::kUnknownFormat, 0},
      {"NLP: route without X'FF'", nlp, "c6008182", Fault::kTruncated, 4},
      {"NLP: no byte after the route", nlp, "c60081ff", Fault::kTruncated, 4},
      {"NLP: FR without its header byte", nlp, "a610ff00", Fault::kTruncated, 4},
      {"THDR: shorter than its fixed part", nlp, ("c60081ff00" + t + "300000050000"),
       Fault::kTruncated, 17},
      {"THDR: offset below 20 bytes", nlp, ("c60081ff00" + t + "3000000400000000 00000000"),
       Fault::kBadLength, 15},
      {"THDR: offset beyond the input", nlp, ("c60081ff00" + t + "3000000600000000 00000000"),
       Fault::kTruncated, 15},
      {"THDR: OSI without segments", nlp, ("c60081ff00" + t + "3004000500000000 00000000"),
       Fault::kBadLength, 15},
      {"THDR: segments without OSI", nlp, ("c60081ff00" + t + "3000000600000000 00000000 01220000"),
       Fault::kBadLength, 15},
      {"THDR: segment of length zero", nlp,
       ("c60081ff00" + t + "3004000600000000 00000000 00220000"), Fault::kBadLength, 25},
      {"THDR: segment past the header", nlp,
       ("c60081ff00" + t + "3004000600000000 00000000 02220000"), Fault::kTruncated, 25},
      {"THDR: CQF of length one", nlp, ("c60081ff00" + t + "3008000600000000 00000000 01000000"),
       Fault::kBadLength, 25},
      {"THDR: CQF padding not zero", nlp, ("c60081ff00" + t + "3008000600000000 00000000 02050001"),
       Fault::kBadValue, 28},
      {"THDR: data shorter than the DLF", nlp, ("c60081ff00" + t + "3000000500000002 00000000 00"),
       Fault::kTruncated, 17},
      {"THDR: data longer than the DLF", nlp, ("c60081ff00" + t + "3000000500000001 00000000 0000"),
       Fault::kTrailingBytes, 26},

      {"status: block count beyond the segment", segment_refusal(parse_status),
       "050e0001000000000000000000000000 00000000", Fault::kTruncated, 20},
      {"status: bytes beyond the blocks", segment_refusal(parse_status),
       "070e0000000000000000000000000000 00000000 0000000000000000", Fault::kTrailingBytes, 20},
      {"switching: another CV first", segment_refusal(parse_switching),
       "05140000 10840000 0000000000000000 00000000", Fault::kUnknownFormat, 5},
      {"switching: return route count wrong", segment_refusal(parse_switching),
       "06140000 10830000 000005b5000000b4000000b4 04850001", Fault::kBadValue, 23},
      {"switching: padding not zero", segment_refusal(parse_switching),
       "07140000 12830000 000005b5000000b4000000b4 020e 0100 04850000", Fault::kBadValue, 22},
      {"ARB: setup without its four fields", segment_refusal(parse_arb),
       "0322010000000000 00000000", Fault::kTruncated, 4},
      {"ARB: request with setup's fields", segment_refusal(parse_arb),
       "0522810000000000000000000000000000000000", Fault::kTrailingBytes, 12},
      {"connection id: short", segment_refusal(parse_connection_id), "02100000 00000001",
       Fault::kTruncated, 8},
      {"setup: vector padding not zero", segment_refusal(parse_setup), "030d0101 18000000 030e0001",
       Fault::kBadValue, 11},
      {"setup: a word of padding for no vector", segment_refusal(parse_setup),
       "030d0101 18000000 00000000", Fault::kBadLength, 8},
      {"switching: padding past the return route", segment_refusal(parse_switching),
       "07140000 10830000 000005b5000000b4000000b4 04850000 00000000", Fault::kTrailingBytes, 24},
      {"setup: vector past the segment", segment_refusal(parse_setup), "030d0101 18000000 080e0000",
       Fault::kTruncated, 8},

      {"TH: FID2", th, "2c0001020000", Fault::kUnknownFormat, 0},
      {"TH: short", th, "5c00000100000000000000", Fault::kTruncated, 4},
      {"RH: short", rh, "0b91", Fault::kTruncated, 2},

      {"BIND: another request code", bind, "32", Fault::kUnknownFormat, 0},
      {"BIND: fixed part cut", bind, "31001307b0b050b1870787870707", Fault::kTruncated, 14},
      {"BIND: session cryptography", bind,
       "31001307b0b050b18707878707070602000000000000 0040c00080 03d3e4c1", Fault::kUnsupported, 26},
      {"BIND: PLU name past the end", bind,
       "31001307b0b050b18707878707070602000000000000 0040c00000 05d3e4c1", Fault::kTruncated, 27},
      {"BIND: user data past the end", bind,
       "31001307b0b050b18707878707070602000000000000 0040c00000 03d3e4c1 0900", Fault::kTruncated,
       31},
      {"BIND: subfield of length zero", bind,
       "31001307b0b050b18707878707070602000000000000 0040c00000 03d3e4c1 020000", Fault::kBadLength,
       33},
      {"BIND: subfield past the user data", bind,
       "31001307b0b050b18707878707070602000000000000 0040c00000 03d3e4c1 03000402 00",
       Fault::kTruncated, 33},

      {"UNBIND: no type", refusal(decode_unbind), "32", Fault::kTruncated, 1},
      {"UNBIND: another request code", refusal(decode_unbind), "3101", Fault::kUnknownFormat, 0},
      {"negative response: short sense", refusal(decode_negative_response), "083500",
       Fault::kTruncated, 0},
      {"negative response: more than three request bytes", refusal(decode_negative_response),
       "08350012 31001307", Fault::kTrailingBytes, 7},
      {"LUSTAT: too long", refusal(decode_lustat), "040006000000", Fault::kTrailingBytes, 5},
      {"SIGNAL: short", refusal(decode_signal), "c9000100", Fault::kTruncated, 1},
      {"IPM: type 3", refusal(decode_ipm), "c00007", Fault::kBadValue, 0},
      {"IPM: too long", refusal(decode_ipm), "00000700", Fault::kTrailingBytes, 3},

      {"FMH-5: length beyond the RU", fmh5, "200502ff0003d1004007d7c1e8d9d6d3d300",
       Fault::kTruncated, 18},
      {"FMH-5: length below the TP name", fmh5, "090502ff0003d10040", Fault::kBadLength, 0},
      {"FMH-5: another FM header", fmh5, "07070889000000", Fault::kUnknownFormat, 1},
      {"FMH-5: fixed part of two bytes", fmh5, "0b0502ff0002d10001c100", Fault::kBadLength, 5},
      {"FMH-5: TP name of length zero", fmh5, "0a0502ff0003d1004000", Fault::kBadValue, 9},
      {"FMH-5: TP name past the header", fmh5, "0b0502ff0003d1004007d7d7", Fault::kTruncated, 9},
      {"FMH-5: security past the header", fmh5, "0d0502ff0003d1004001d705 00", Fault::kTruncated,
       11},
      {"FMH-5: security subfield of length zero", fmh5, "0d0502ff0003d1004001d70100",
       Fault::kBadLength, 12},
      {"FMH-7: shorter than seven bytes", fmh7, "06070889000000", Fault::kBadLength, 0},

      {"GDS: LL zero", gds, "000012ff", Fault::kBadLength, 0},
      {"GDS: LL below its header", gds, "000312ff", Fault::kBadLength, 0},
      {"GDS: LL beyond the input", gds, "000912ffc8", Fault::kTruncated, 0},
      {"GDS: continued without a next segment", gds, "800512ffc8", Fault::kTruncated, 5},
      {"GDS: no ID", gds, "0004", Fault::kTruncated, 0},
      {"record: LL X'8001'", record, "8001", Fault::kBadLength, 0},
      {"record: LL X'0001'", record, "0001", Fault::kBadLength, 0},
      {"record: continuation of LL X'0000'", record, "80030a0000", Fault::kBadLength, 3},
      {"Route Setup: another variable", refusal(decode_route_setup), "000412ff",
       Fault::kUnknownFormat, 2},

      {"CNOS: another variable", cnos, "001612ff", Fault::kUnknownFormat, 2},
      {"CNOS: continued", cnos, "80161210", Fault::kUnsupported, 0},
      {"CNOS: LL below the fixed part", cnos, "000f1210020000000000080004000400", Fault::kBadLength,
       0},
      {"CNOS: mode name of nine bytes", cnos, "00191210020000000000080004000409 c1c1c1c1c1c1c1c1c1",
       Fault::kBadValue, 15},
      {"CNOS: mode name past the variable", cnos, "00111210020000000000080004000402 c1c1",
       Fault::kTruncated, 15},
      {"CNOS: bytes after the mode name", cnos, "00131210020000000000080004000401 c1c1c1",
       Fault::kTrailingBytes, 17},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as the assertions below are shared by the whole table.
    SCOPED_TRACE(c.name);
    const Bytes bytes = from_hex(c.hex);
    const auto error = c.decoder(bytes);
    // Stops the test at the first input that is accepted, because the next line dereferences the
    // optional. A wrong fault or offset is only recorded, and the later rows still run.
    ASSERT_TRUE(error.has_value()) << "accepted";
    // Both errors pass through describe, so a difference counts only as far as its result shows
    // it.
    EXPECT_EQ(describe(*error), describe(DecodeError{c.fault, c.offset}));
  }
}

// Frames whose every layer states its own length: XID3 and ANR NLPs (the THDR's DLF), FR NLPs
// (which end with their header byte) and the frames without information.
bool self_delimiting(const FrameModel& model) {
  // Tests for the one excluded alternative, so an alternative added to the variant counts as
  // self-delimiting. It must then state its own length, or the truncation test will fail on it.
  return !std::holds_alternative<RawBytes>(model.information);
}

// Decodes each proper prefix, from no bytes up to one less than the frame, against the model of
// the full frame. Frames with RawBytes are left out because a shorter run of raw bytes can still
// be a well-formed frame.
TEST(DecoderFaults, EveryTruncationOfASelfDelimitingFrameIsRefused) {
  for (const auto& frame : reference_frames()) {
    if (!self_delimiting(frame.model)) continue;
    SCOPED_TRACE(std::to_string(frame.number) + " " + frame.name);
    const Bytes bytes = from_hex(frame.hex);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      std::string why;
      // A copy, not a view into the full frame, where a read past the cut would land on the
      // frame's own remaining bytes and go unnoticed.
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_FALSE(decode_frame(cut, frame.model, why).has_value())
          << "accepted " << size << " bytes";
    }
  }
}

// Changes one byte at a time and lets the decoder accept or refuse the result. What is tested is
// that decoding comes back without a crash or a sanitizer finding, so a frame of n bytes is
// decoded 6n times.
TEST(DecoderFaults, EveryByteOfEveryFrameMayBeAnything) {
  int accepted = 0;
  int refused = 0;
  for (const auto& frame : reference_frames()) {
    const Bytes bytes = from_hex(frame.hex);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Five edge values and one derived from the byte itself. The XOR flips four bits, so it
      // differs from the original whatever that was: X'32' becomes X'67'. A fixed value may equal
      // the original, and that round decodes the frame unchanged. The cast gives the list a single
      // element type, int, which the loop needs to deduce it.
      for (const std::uint8_t value :
           {0x00, 0x01, 0x7F, 0x80, 0xFF, static_cast<int>(bytes[i] ^ 0x55)}) {
        // A fresh copy for each value, so that changes do not pile up and a failure comes from a
        // single byte.
        Bytes changed = bytes;
        changed[i] = value;
        std::string why;
        // exact-size copies, so that a read past the end is a sanitizer finding
        const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[changed.size()]);
        std::copy(changed.begin(), changed.end(), copy.get());
        const auto decoded = decode_frame(ByteView(copy.get(), changed.size()), frame.model, why);
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // lands on it.
        ++(decoded ? accepted : refused);
      }
    }
  }
  // Guards against an empty run: without these, a missing set of frames or a decoder that refuses
  // everything would pass.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// An encoder reports a value it cannot express by returning no bytes, so callers must check for an
// empty result before sending. The limits are not only those of a length byte: 65 characters and
// nine characters would fit in one, yet are refused as a TP name and a mode name.
TEST(DecoderFaults, EncodersRefuseWhatTheirLengthBytesCannotHold) {
  Fmh5 attach;
  attach.tp_name = std::string(65, 'A');
  EXPECT_TRUE(encode_fmh5(attach).empty());
  attach.tp_name.clear();
  EXPECT_TRUE(encode_fmh5(attach).empty());
  Xid3 xid;
  // The value alone fits a length byte, but the XID3 has one for its total: 19 bytes of fixed
  // part, 2 for the vector's key and length and 240 of value make 261, above 255.
  xid.control_vectors.push_back({0x10, Bytes(240, 0)});
  EXPECT_TRUE(encode_xid3(xid).empty());
  Cnos c;
  c.mode_name = "NINECHARS";
  EXPECT_TRUE(encode_cnos(c).empty());
  Bind b;
  // One more than the 255 that the name's one-byte length can state.
  b.plu_name = std::string(256, 'A');
  EXPECT_TRUE(encode_bind(b).empty());
}

// A record longer than one GDS segment goes in several and reads back whole.
TEST(DecoderFaults, LongRecordsSpanSegments) {
  // An LL has 15 bits for the length, since the high bit marks a continued segment, and it counts
  // itself. With the ID in the first segment, two segments hold at most 32763 + 32765 = 65528
  // bytes, so 70000 needs a third.
  const Bytes data(70000, 0xC1);
  const Bytes variable = encode_gds(gds::kApplicationData, data);
  // The first segment spends four bytes on LL and ID, each later one two bytes on its LL: 70000 +
  // 4 + 4 = 70008.
  EXPECT_EQ(variable.size(), data.size() + 4 + 2 * 2);  // two continuation LLs
  const auto decoded = decode_gds(variable);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->data, data);
  // Nothing may be left over, which shows that the decoder followed the continuation to the last
  // segment.
  EXPECT_TRUE(decoded.rest().empty());
  // The encoded bytes are a temporary that is gone after this statement, so the comparison below
  // relies on the decoded record owning its data.
  const auto record = decode_logical_record(encode_logical_record(data));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record.value(), data);
  // The smallest variable, just LL X'0004' and an ID. An empty body must still give a header
  // rather than the empty result that means refusal; only the ID is compared.
  const auto empty = decode_gds(encode_gds(gds::kNullData, {}));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->id, gds::kNullData);
}

}  // namespace
}  // namespace tavrin::sna::testing
