// The CPI-C calls of both forms with no node running: every call answers
// CM_PRODUCT_SPECIFIC_ERROR and leaves its out parameters as they were, the by-reference form in
// big-endian bytes with the 16-bit result 1; the calls' own parameter checks answer
// CM_PROGRAM_PARAMETER_CHECK without a node, and read the by-reference integers most significant
// byte first.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "no_node.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/by_reference.h"
#include "tavrin/cpic/direct.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"
#include "wire/local_protocol.h"

namespace {

namespace d = cpic::direct;
namespace r = cpic::by_reference;
using Bytes = std::vector<std::uint8_t>;
namespace side_info = tavrin::side_info;

// Eight characters, the name padded with a blank; the literal's closing zero byte is a ninth that
// the blank keeps out of the name field.
constexpr unsigned char kSymDest[] = "CPICSVR ";
constexpr unsigned char kKey[] = "KEY12345";

// Everything a call may write besides its return code, filled with a mark that must survive.
struct Outs {
  unsigned char id[8];
  CM_INT32 values[4];
  unsigned char be[4][4];
  unsigned char text[side_info::kSize];

  // Fills the whole object, any padding included, so that untouched can compare two objects byte
  // by byte. This holds only while the members are plain arrays; a member with a constructor or
  // pointer of its own would be overwritten.
  Outs() { std::memset(this, 0x5A, sizeof *this); }
  bool untouched() const {
    const Outs fresh;
    return std::memcmp(this, &fresh, sizeof *this) == 0;
  }
};

// Gives the by-reference form's integers as bytes, for arguments and for expected values alike:
// be(8) is 00 00 00 08 on any host.
std::array<unsigned char, 4> be(CM_INT32 value) {
  std::array<unsigned char, 4> bytes;
  tavrin::put_be32(bytes.data(), static_cast<std::uint32_t>(value));
  return bytes;
}

class Cpic : public NoNode {};

// Runs one table of calls through the same checks. A lambda hands its call the out parameters from
// Outs, or ignores Outs when the call has none besides the return code, so a new call needs only a
// new row.
TEST_F(Cpic, DirectCallsAnswerProductSpecificErrorWithNoNodeAndWriteNothingElse) {
  const unsigned char id[8] = {'C', 'O', 'N', 'V', '0', '0', '0', '1'};
  const CM_INT32 one = 1;
  const CM_INT32 entry_length = static_cast<CM_INT32>(side_info::kSize);
  const unsigned char entry[side_info::kSize] = {};
  const unsigned char data[8] = {'p', 'a', 'y', 'l', 'o', 'a', 'd', 0};
  using Call = std::function<void(Outs&, CM_INT32*)>;
  // std::function gives lambdas with different captures one type to share a table. They capture
  // the locals above by reference, which is sound because the table is used only inside this test.
  const std::pair<const char*, Call> calls[] = {
      {"CMINIT", [&](Outs& o, CM_INT32* rc) { d::CMINIT(o.id, kSymDest, rc); }},
      {"CMACCP", [&](Outs& o, CM_INT32* rc) { d::CMACCP(o.id, rc); }},
      {"CMALLC", [&](Outs&, CM_INT32* rc) { d::CMALLC(id, rc); }},
      {"CMDEAL", [&](Outs&, CM_INT32* rc) { d::CMDEAL(id, rc); }},
      {"CMCFMD", [&](Outs&, CM_INT32* rc) { d::CMCFMD(id, rc); }},
      {"CMSEND", [&](Outs& o, CM_INT32* rc) {
         const CM_INT32 length = 8;
         d::CMSEND(id, data, &length, &o.values[0], rc);
       }},
      {"CMRCV", [&](Outs& o, CM_INT32* rc) {
         const CM_INT32 length = 64;
         d::CMRCV(id, o.text, &length, &o.values[0], &o.values[1], &o.values[2], &o.values[3], rc);
       }},
      {"CMCFM", [&](Outs& o, CM_INT32* rc) { d::CMCFM(id, &o.values[0], rc); }},
      {"CMSERR", [&](Outs& o, CM_INT32* rc) { d::CMSERR(id, &o.values[0], rc); }},
      {"CMSST", [&](Outs&, CM_INT32* rc) { d::CMSST(id, &one, rc); }},
      {"CMSPLN", [&](Outs&, CM_INT32* rc) { d::CMSPLN(id, data, &one, rc); }},
      {"CMECS", [&](Outs& o, CM_INT32* rc) { d::CMECS(id, &o.values[0], rc); }},
      {"CMEMN", [&](Outs& o, CM_INT32* rc) { d::CMEMN(id, o.text, &o.values[0], rc); }},
      {"XCMSSI", [&](Outs&, CM_INT32* rc) { d::XCMSSI(kKey, entry, &entry_length, rc); }},
      {"XCMESI", [&](Outs& o, CM_INT32* rc) {
         // The length is read as well as written: it must hold the room in o.text before the call,
         // or the call's own length check would answer instead of the missing node. That destroys
         // the mark in this field.
         o.values[0] = entry_length;
         d::XCMESI(&one, kSymDest, o.text, &o.values[0], rc);
         // The mark is put back only if the call left the length alone. Had it stored 0, say, the
         // 0 would stay and untouched would fail.
         if (o.values[0] == entry_length) std::memset(&o.values[0], 0x5A, sizeof o.values[0]);
       }},
      {"XCMDSI", [&](Outs&, CM_INT32* rc) { d::XCMDSI(kKey, kSymDest, rc); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // A new Outs for each call, so that a stray write is reported under the call that made it,
    // which the trace names.
    Outs outs;
    // Starts at a value that is not the expected one, so a call that never stores its return code
    // fails.
    CM_INT32 rc = -1;
    call(outs, &rc);
    EXPECT_EQ(rc, CM_PRODUCT_SPECIFIC_ERROR);
    EXPECT_TRUE(outs.untouched());
  }
}

// The same method as for the direct form, with integers passed as four bytes. The 16-bit function
// result and the return code stored through the pointer are separate outputs, and both are
// checked.
TEST_F(Cpic, ByReferenceCallsAnswerProductSpecificErrorInBigEndianAndResultOne) {
  const unsigned char id[8] = {'C', 'O', 'N', 'V', '0', '0', '0', '1'};
  const auto one = be(1);
  const auto entry_length = be(static_cast<CM_INT32>(side_info::kSize));
  const unsigned char entry[side_info::kSize] = {};
  const unsigned char data[8] = {'p', 'a', 'y', 'l', 'o', 'a', 'd', 0};
  using Call = std::function<std::uint16_t(Outs&, unsigned char*)>;
  const std::pair<const char*, Call> calls[] = {
      {"CMINIT", [&](Outs& o, unsigned char* rc) { return r::CMINIT(o.id, kSymDest, rc); }},
      {"CMACCP", [&](Outs& o, unsigned char* rc) { return r::CMACCP(o.id, rc); }},
      {"CMALLC", [&](Outs&, unsigned char* rc) { return r::CMALLC(id, rc); }},
      {"CMDEAL", [&](Outs&, unsigned char* rc) { return r::CMDEAL(id, rc); }},
      {"CMSEND", [&](Outs& o, unsigned char* rc) {
         const auto length = be(8);
         return r::CMSEND(id, data, length.data(), o.be[0], rc);
       }},
      {"CMRCV", [&](Outs& o, unsigned char* rc) {
         const auto length = be(64);
         return r::CMRCV(id, o.text, length.data(), o.be[0], o.be[1], o.be[2], o.be[3], rc);
       }},
      {"CMCFM", [&](Outs& o, unsigned char* rc) { return r::CMCFM(id, o.be[0], rc); }},
      {"CMSERR", [&](Outs& o, unsigned char* rc) { return r::CMSERR(id, o.be[0], rc); }},
      {"CMSST", [&](Outs&, unsigned char* rc) { return r::CMSST(id, one.data(), rc); }},
      {"CMSTPN", [&](Outs&, unsigned char* rc) { return r::CMSTPN(id, data, one.data(), rc); }},
      {"CMESL", [&](Outs& o, unsigned char* rc) { return r::CMESL(id, o.be[0], rc); }},
      {"CMEPLN", [&](Outs& o, unsigned char* rc) { return r::CMEPLN(id, o.text, o.be[0], rc); }},
      {"XCMSSI", [&](Outs&, unsigned char* rc) {
         return r::XCMSSI(kKey, entry, entry_length.data(), rc);
       }},
      {"XCMESI", [&](Outs& o, unsigned char* rc) {
         // As in the direct form, the length goes in through an out field, and its mark is
         // restored below only when the four bytes come back unchanged.
         std::memcpy(o.be[0], entry_length.data(), 4);
         const auto result = r::XCMESI(one.data(), kSymDest, o.text, o.be[0], rc);
         if (std::memcmp(o.be[0], entry_length.data(), 4) == 0) std::memset(o.be[0], 0x5A, 4);
         return result;
       }},
      {"XCMDSI", [&](Outs&, unsigned char* rc) { return r::XCMDSI(kKey, kSymDest, rc); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Outs outs;
    // All four bytes start as EE, so a return code written only in part leaves some of them behind
    // and fails the comparison.
    std::array<unsigned char, 4> rc{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(call(outs, rc.data()), 1);
    // Compares bytes, not a converted integer: a code stored in the order of a little-endian host
    // would show its low byte first and fail here.
    EXPECT_EQ(rc, be(CM_PRODUCT_SPECIFIC_ERROR));
    EXPECT_TRUE(outs.untouched());
  }
}

// Tries lengths on both sides of each limit. CM_PROGRAM_PARAMETER_CHECK shows that the call
// refused the length itself; CM_PRODUCT_SPECIFIC_ERROR shows that the length passed and the call
// got as far as needing a node.
TEST_F(Cpic, DirectFormChecksItsLengthsWithoutANode) {
  const unsigned char id[8] = {};
  // One byte more than the call limit, so even the longest length tried here, max + 1, is backed
  // by real memory.
  std::vector<unsigned char> buffer(tavrin::wire::kMaxCallData + 1, 'b');
  struct Case {
    const char* what;
    std::function<void(CM_INT32*, CM_INT32*)> call;  // (an out parameter, return_code)
    CM_INT32 expected;
  };
  // Builds the call for one length. The inner lambda copies length, because the parameter is gone
  // once the outer lambda returns; id and buffer live for the whole test and are captured by
  // reference.
  const auto send = [&](CM_INT32 length) {
    return [&, length](CM_INT32* rts, CM_INT32* rc) {
      d::CMSEND(id, buffer.data(), &length, rts, rc);
    };
  };
  const auto receive = [&](CM_INT32 length) {
    return [&, length](CM_INT32* out, CM_INT32* rc) {
      // One variable serves as all four out parameters: none may be written, so a write through
      // any of them shows up in the single check of out.
      d::CMRCV(id, buffer.data(), &length, out, out, out, out, rc);
    };
  };
  const auto set_side_info = [&](CM_INT32 length) {
    return [&, length](CM_INT32*, CM_INT32* rc) { d::XCMSSI(kKey, buffer.data(), &length, rc); };
  };
  const auto extract_side_info = [&](CM_INT32 capacity) {
    return [&, capacity](CM_INT32* length, CM_INT32* rc) {
      *length = capacity;
      const CM_INT32 number = 1;
      d::XCMESI(&number, kSymDest, buffer.data(), length, rc);
      // Puts back the mark the loop checks, only when the call left the length as it was; any
      // other value stays and fails that check.
      if (*length == capacity) *length = 0x5A5A5A5A;
    };
  };
  const CM_INT32 max = static_cast<CM_INT32>(tavrin::wire::kMaxCallData);
  const CM_INT32 entry = static_cast<CM_INT32>(side_info::kSize);
  // The two side information calls differ in their rule: XCMSSI takes exactly kSize, so one short
  // and one long both fail, while XCMESI takes a room, so kSize - 1 fails and kSize + 100 passes.
  const Case cases[] = {
      {"CMSEND length -1", send(-1), CM_PROGRAM_PARAMETER_CHECK},
      {"CMSEND length over the call limit", send(max + 1), CM_PROGRAM_PARAMETER_CHECK},
      {"CMSEND length at the call limit", send(max), CM_PRODUCT_SPECIFIC_ERROR},
      {"CMRCV requested length -1", receive(-1), CM_PROGRAM_PARAMETER_CHECK},
      {"CMRCV requested length over the call limit", receive(max + 1), CM_PROGRAM_PARAMETER_CHECK},
      {"CMRCV requested length at the call limit", receive(max), CM_PRODUCT_SPECIFIC_ERROR},
      {"XCMSSI entry length one short", set_side_info(entry - 1), CM_PROGRAM_PARAMETER_CHECK},
      {"XCMSSI entry length one long", set_side_info(entry + 1), CM_PROGRAM_PARAMETER_CHECK},
      {"XCMESI entry room one short", extract_side_info(entry - 1), CM_PROGRAM_PARAMETER_CHECK},
      {"XCMESI entry room larger than an entry", extract_side_info(entry + 100),
       CM_PRODUCT_SPECIFIC_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CM_INT32 out = 0x5A5A5A5A;
    CM_INT32 rc = -1;
    c.call(&out, &rc);
    EXPECT_EQ(rc, c.expected);
    EXPECT_EQ(out, 0x5A5A5A5A);
  }
}

// Here the function result tells the two outcomes apart as well: 0 with a parameter check, 1 when
// the node is missing.
TEST_F(Cpic, ByReferenceFormReadsItsLengthsMostSignificantByteFirst) {
  const unsigned char id[8] = {};
  std::vector<unsigned char> buffer(tavrin::wire::kMaxCallData + 1, 'b');
  struct Case {
    const char* what;
    bool receive;
    std::array<unsigned char, 4> length;
    std::uint16_t result;
    CM_INT32 expected;
  };
  // FF FF FF FF is -1 in either byte order, so that row tests only the refusal of negative
  // lengths; the byte order is shown by the row with 5.
  const Case cases[] = {
      // 00 00 00 05 is 5; taken in host order it would be 0x05000000, over the limit.
      {"CMSEND of 5 bytes", false, {0x00, 0x00, 0x00, 0x05}, 1, CM_PRODUCT_SPECIFIC_ERROR},
      {"CMSEND length -1", false, {0xFF, 0xFF, 0xFF, 0xFF}, 0, CM_PROGRAM_PARAMETER_CHECK},
      {"CMRCV at the call limit", true, be(static_cast<CM_INT32>(tavrin::wire::kMaxCallData)), 1,
       CM_PRODUCT_SPECIFIC_ERROR},
      {"CMRCV one over the call limit", true, be(static_cast<CM_INT32>(tavrin::wire::kMaxCallData + 1)), 0,
       CM_PROGRAM_PARAMETER_CHECK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outs outs;
    std::array<unsigned char, 4> rc{0xEE, 0xEE, 0xEE, 0xEE};
    const std::uint16_t result =
        c.receive ? r::CMRCV(id, buffer.data(), c.length.data(), outs.be[0], outs.be[1],
                             outs.be[2], outs.be[3], rc.data())
                  : r::CMSEND(id, buffer.data(), c.length.data(), outs.be[0], rc.data());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(rc, be(c.expected));
    // Holds for refused lengths as well as accepted ones: a parameter check must not touch the out
    // parameters either.
    EXPECT_TRUE(outs.untouched());
  }
}

}  // namespace
