// LINKMEND against the scripted fake: the blocks it passes to ACSMGT, the events it waits for,
// its lines, and the 45-second pause between recovery attempts.

#include "linkmend.h"

#include <gtest/gtest.h>

#include "captured_output.h"
#include "linkmend_fixture.h"
#include "remote_fake.h"
#include "tavrin/blocks/physical_link.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "zolvane/far_ptr.h"

namespace linkmend {
namespace {

namespace display = tavrin::display;
namespace op = tavrin::op;
namespace rc = tavrin::rc;
namespace x25 = tavrin::x25;
using tavrin::test::capture_stdout;
using test::sleeps;
using test::X25Link;

constexpr std::size_t kSectionAt = 100;  // where the scripted section 8 starts in the buffer
// Offset in the DISPLAY verb block at which the answer stores the far pointer to the section. The
// scripts below fill it with an address kSectionAt bytes into the link data buffer.
constexpr std::size_t kSectionPointer = 84;

// The 0xEE filler puts the section away from the start of the buffer, so code that reads from
// offset 0 instead of following the returned pointer meets filler and not a valid header.
fake::Bytes display_data(const std::vector<X25Link>& links) {
  fake::Bytes data(kSectionAt, 0xEE);
  const fake::Bytes section = test::x25_section(links);
  data.insert(data.end(), section.begin(), section.end());
  return data;
}

// Queues a successful DISPLAY: no codes are set, which the tests see as primary_rc 0000. The data
// and the pointer to it must be scripted together, since without the pointer the section is not
// found.
void script_display(const std::vector<X25Link>& links) {
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer()
                        .data(display_data(links))
                        .pointer_into_data(kSectionPointer, kSectionAt));
}

// Queues one answer for the event wait. Queued answers are used in the order scripted, so a test
// lists the events to be passed over first and ends with 23/2, which lets the wait return.
void script_event(std::uint32_t code, std::uint32_t qualifier) {
  fake::script_call("X25WaitEvent",
                    fake::CallAnswer().out("event_area", fake::x25_event(code, qualifier)));
}

// Tests script the connect by itself because a disconnect without a script answers 0000, and
// recover_link goes on to the connect whatever the disconnect returned.
void script_connect(std::uint16_t primary_rc) {
  fake::script_verb(fake::Entry::kAcsmgt, op::kConnectPhysicalLink,
                    fake::VerbAnswer().codes(primary_rc));
}

class Linkmend : public test::LinkmendTest {
 protected:
  // The base SetUp comes first because it resets the fake and installs the sleep observer. A
  // failed ASSERT here keeps the test body from running with selector 0.
  void SetUp() override {
    test::LinkmendTest::SetUp();
    ASSERT_TRUE(obtain_link_data_buffer(program_));
  }
  Program program_;
};

TEST_F(Linkmend, FindFailedLinkAsksForSectionEightThroughAcsmgt) {
  // States 2 and 3 both count as failed, and state 1 does not. X25B (state 3) is therefore a
  // candidate first and is then replaced by X25C (state 2), the last failed link, whose kind 2
  // must be taken along with its name.
  script_display({{"X25A", 0, 1}, {"X25B", 1, 3}, {"X25C", 2, 2}});
  FoundLink found;
  EXPECT_EQ(capture_stdout([&] { found = find_failed_link(program_); }),
            "\nDisplay primary rc:  0000");
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.primary_rc, rc::kOk);
  EXPECT_EQ(fake::Bytes(program_.link.name.begin(), program_.link.name.end()),
            fake::ebcdic("X25C", 8));
  EXPECT_EQ(program_.link.kind, 2);

  ASSERT_EQ(fake::calls().size(), 1u);
  const fake::Call& call = fake::calls()[0];
  EXPECT_EQ(call.name, "DISPLAY");
  EXPECT_EQ(call.entry, fake::Entry::kAcsmgt);
  ASSERT_EQ(call.block.size(), kVerbBlockSize);
  // The whole 124-byte block is compared, so a stray nonzero byte anywhere fails the test. The
  // fake records the block as it was passed in: the answer's pointer at offset 84 is absent here.
  // The opcode is big-endian, while the lengths are in host order.
  fake::Bytes expected(kVerbBlockSize, 0);
  tavrin::put_be16(expected.data(), op::kDisplay);
  tavrin::put_host32(expected.data() + 10, 52);
  tavrin::put_host32(expected.data() + 14, 1024);
  zolvane::put_far_ptr(expected.data() + 18, zolvane::make_far_ptr(program_.link_data_selector));
  tavrin::put_host32(expected.data() + 22, 18);
  expected[42] = 1;
  EXPECT_EQ(call.block, expected);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Linkmend, FindFailedLinkFindsNothingWithoutAUsableSection) {
  struct Case {
    const char* what;
    fake::VerbAnswer answer;
    std::string out;
    std::uint16_t primary_rc;
  };
  // Lists a link in state 2, so a case that wrongly walks this data finds a link and fails. It
  // proves that the return codes, the pointer and the bounds are what stop the walk.
  const fake::Bytes one_failed = display_data({{"X25B", 0, 2}});
  // A state check alone does not permit the walk: with kBadState even a well-placed section is
  // ignored, and with kDisplayBufferFull a section pointer is still needed. In the last case the
  // pointer is at 1020 of 1024, leaving 4 bytes, too few for a header that holds a 32-bit offset
  // and a 16-bit count.
  const std::vector<Case> cases = {
      {"DISPLAY fails", fake::VerbAnswer().codes(rc::kNotStarted),
       "\nDisplay primary rc:  F012", rc::kNotStarted},
      {"DISPLAY fails with the section in place",
       fake::VerbAnswer().codes(rc::kStateCheck, rc::kBadState).data(one_failed)
           .pointer_into_data(kSectionPointer, kSectionAt),
       "\nDisplay primary rc:  0002", rc::kStateCheck},
      {"results cut short without a section",
       fake::VerbAnswer().codes(rc::kStateCheck, rc::kDisplayBufferFull).data(one_failed),
       std::string("\nDisplay primary rc:  0002\n") + kDisplayCutShort, rc::kStateCheck},
      {"an entry count of 0", fake::VerbAnswer().data(display_data({}))
           .pointer_into_data(kSectionPointer, kSectionAt),
       "\nDisplay primary rc:  0000", rc::kOk},
      {"no section pointer", fake::VerbAnswer().data(one_failed),
       "\nDisplay primary rc:  0000", rc::kOk},
      {"a section pointer outside the buffer",
       fake::VerbAnswer().data(one_failed).field(
           kSectionPointer, fake::Bytes{0x00, 0x10, 0x01, 0x00}),  // another selector
       "\nDisplay primary rc:  0000", rc::kOk},
      {"a section at the buffer's last bytes",
       fake::VerbAnswer().data(one_failed).pointer_into_data(kSectionPointer, kLinkDataSize - 4),
       "\nDisplay primary rc:  0000", rc::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's script and recorded calls. The link data buffer obtained in SetUp
    // stays usable across the reset, so it is not obtained again.
    fake::reset();
    program_.link = LinkToRecover{};
    // A marker that no scripted name produces, so that a change to the remembered link shows up
    // below.
    program_.link.name.fill('K');
    fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay, c.answer);
    FoundLink found;
    EXPECT_EQ(capture_stdout([&] { found = find_failed_link(program_); }), c.out);
    EXPECT_FALSE(found.found);
    EXPECT_EQ(found.primary_rc, c.primary_rc);
    EXPECT_EQ(program_.link.name[0], 'K');  // the remembered link stays as it was
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST_F(Linkmend, ResultsThatExceedTheBufferGiveTheLinksReturned) {
  // The links that fill the buffer, counted by the node as those it placed; the last one failed.
  std::vector<X25Link> links;
  // Eleven entries of 80 bytes take 880, and with the 100 bytes of filler 980 of the 1024 are used
  // before the header is counted; a twelfth entry would need 1060. Only the last entry is failed,
  // so finding X25L10 shows that the walk reached the end.
  for (int i = 0; i < 11; ++i) {
    links.push_back({"X25L" + std::to_string(i), 2, static_cast<std::uint8_t>(i == 10 ? 2 : 1)});
  }
  script_event(23, 2);
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().codes(rc::kStateCheck, rc::kDisplayBufferFull)
                        .data(display_data(links)).pointer_into_data(kSectionPointer, kSectionAt));
  script_connect(rc::kOk);
  // Run through the whole round to show that this nonzero primary_rc still leads to a recovery,
  // unlike the failed DISPLAY in AFailedDisplayReturnsToWaiting.
  EXPECT_EQ(capture_stdout([&] { wait_and_recover(program_); }),
            std::string("\nWaiting for Adapter Failure\nDisplay primary rc:  0002\n") +
                kDisplayCutShort +
                "\nDisconnect Physical Link primary rc:  0000"
                "\nConnect Physical Link primary rc:  0000");
  const fake::Call* connect = fake::find_call("CONNECT_PHYSICAL_LINK");
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->field(26, 8), fake::ebcdic("X25L10", 8));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Linkmend, RecoverLinkDisconnectsThenConnectsWithTheDialFlagOfItsKind) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t dial;
  };
  // Kind 2 alone sets the dial flag. The other values, including 255, must give 0, so the flag is
  // not simply the kind copied or tested for nonzero.
  for (const Case& c : std::vector<Case>{{2, 1}, {0, 0}, {1, 0}, {3, 0}, {255, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    fake::reset();
    const fake::Bytes name = fake::ebcdic("X25LINK", 8);
    std::copy(name.begin(), name.end(), program_.link.name.begin());
    program_.link.kind = c.kind;
    // The disconnect fails on purpose: the connect must follow all the same, and the value
    // returned must be the connect's and not this 0001.
    fake::script_verb(fake::Entry::kAcsmgt, op::kDisconnectPhysicalLink,
                      fake::VerbAnswer().codes(rc::kParameterCheck, 1));
    // The two bytes differ, so a byte-order mistake would show as 120F in the output and in the
    // returned value.
    script_connect(0x0F12);
    std::uint16_t connect_rc = 0;
    EXPECT_EQ(capture_stdout([&] { connect_rc = recover_link(program_); }),
              "\nDisconnect Physical Link primary rc:  0001"
              "\nConnect Physical Link primary rc:  0F12");
    EXPECT_EQ(connect_rc, 0x0F12);
    EXPECT_EQ(fake::call_names(),
              (std::vector<std::string>{"DISCONNECT_PHYSICAL_LINK", "CONNECT_PHYSICAL_LINK"}));
    const fake::Call& disconnect = fake::calls()[0];
    const fake::Call& connect = fake::calls()[1];
    EXPECT_EQ(disconnect.entry, fake::Entry::kAcsmgt);
    EXPECT_EQ(connect.entry, fake::Entry::kAcsmgt);
    // Each block is zeroed but for the opcode, the name and (connect) the dial flag.
    fake::Bytes expected(kVerbBlockSize, 0);
    tavrin::put_be16(expected.data(), op::kDisconnectPhysicalLink);
    std::copy(name.begin(), name.end(), expected.begin() + 26);
    EXPECT_EQ(disconnect.block, expected);
    // The expected disconnect block is reused, with its name still at offset 26; the opcode and
    // the dial flag at offset 34 are the only differences between the two requests.
    tavrin::put_be16(expected.data(), op::kConnectPhysicalLink);
    expected[34] = c.dial;
    EXPECT_EQ(connect.block, expected);
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST_F(Linkmend, WaitsOnlyForAnAdapterFailure) {
  namespace record = x25::event_record;
  // The record itself is a valid 23/2; what makes it unacceptable is the result of 100 scripted
  // with it below, which says that fewer bytes were stored than the record needs.
  fake::Bytes beyond_stored = fake::x25_event(23, 2);
  fake::Bytes offset_outside = fake::x25_event(23, 2);
  // 0xFFFF points far past the 4096-byte event area, so the offset has to be checked before the
  // information block is read.
  tavrin::put_host16(offset_outside.data() + record::kInfoBlockOffset, 0xFFFF);
  script_event(23, 1);                                  // adapter active
  fake::script_call("X25WaitEvent", fake::CallAnswer());  // nothing stored
  // The right qualifier with the wrong code, then the two numbers swapped: both values must match,
  // each in its own place.
  script_event(24, 2);
  script_event(2, 23);
  // An adapter failure whose information block lies past what the entry says it stored.
  fake::script_call("X25WaitEvent",
                    fake::CallAnswer().out("event_area", beyond_stored).out("result", 100));
  fake::script_call("X25WaitEvent", fake::CallAnswer().out("event_area", offset_outside));
  script_event(23, 2);
  EXPECT_EQ(capture_stdout([&] { wait_for_adapter_failure(program_); }), "");
  // Six answers are passed over and the seventh ends the wait. A smaller count would mean that one
  // of the six was taken for an adapter failure.
  EXPECT_EQ(fake::calls().size(), 7u);
  for (const fake::Call& call : fake::calls()) {
    EXPECT_EQ(call.name, "X25WaitEvent");
    EXPECT_EQ(call.ints.at("wait_type"), 1);
  }
  EXPECT_TRUE(sleeps().empty());  // the entry itself waits when it stores nothing
  EXPECT_EQ(fake::problems(), "");
}

// A nonzero return code with no event stored brings a pause of 1000 ms before the next call, here
// twice. This differs from a successful call that stores nothing, after which the program calls
// again without sleeping.
TEST_F(Linkmend, PausesAfterAnEventWaitThatFailsWithoutAnEvent) {
  fake::script_call("X25WaitEvent", fake::CallAnswer().rc(x25::kBadParameter));
  fake::script_call("X25WaitEvent", fake::CallAnswer().rc(x25::kNotStarted));
  script_event(23, 2);
  wait_for_adapter_failure(program_);
  EXPECT_EQ(fake::calls().size(), 3u);
  EXPECT_EQ(sleeps(), (std::vector<std::uint32_t>{1000, 1000}));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Linkmend, RetriesEveryFortyFiveSecondsUntilTheConnectSucceeds) {
  script_event(23, 1);  // starts no recovery
  script_event(23, 2);
  // Scripted once for three attempts: the retries reuse the remembered link and do not issue
  // DISPLAY again. X25B is in state 3, which counts as failed, and its kind 2 makes the dial flag
  // 1 in each connect.
  script_display({{"X25A", 0, 1}, {"X25B", 2, 3}});
  // Any nonzero primary_rc is retried, whichever code it is. Each retry starts again with the
  // disconnect.
  script_connect(0x0003);
  script_connect(0xF012);
  script_connect(rc::kOk);
  EXPECT_EQ(capture_stdout([&] { wait_and_recover(program_); }),
            "\nWaiting for Adapter Failure"
            "\nDisplay primary rc:  0000"
            "\nDisconnect Physical Link primary rc:  0000"
            "\nConnect Physical Link primary rc:  0003"
            "\nSleeping 45 seconds"
            "\nDisconnect Physical Link primary rc:  0000"
            "\nConnect Physical Link primary rc:  F012"
            "\nSleeping 45 seconds"
            "\nDisconnect Physical Link primary rc:  0000"
            "\nConnect Physical Link primary rc:  0000");
  // Three attempts give two pauses: the sleep follows a failed connect, and the successful one
  // returns without it.
  EXPECT_EQ(sleeps(), (std::vector<std::uint32_t>{45000, 45000}));
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"X25WaitEvent", "X25WaitEvent", "DISPLAY",
                                      "DISCONNECT_PHYSICAL_LINK", "CONNECT_PHYSICAL_LINK",
                                      "DISCONNECT_PHYSICAL_LINK", "CONNECT_PHYSICAL_LINK",
                                      "DISCONNECT_PHYSICAL_LINK", "CONNECT_PHYSICAL_LINK"}));
  // Checks each attempt's own block, since a retry that lost the name or the dial flag would still
  // print the same lines.
  for (std::size_t i = 0; i < 3; ++i) {
    const fake::Call* connect = fake::find_call("CONNECT_PHYSICAL_LINK", i);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->field(26, 8), fake::ebcdic("X25B", 8));
    EXPECT_EQ(connect->field(34, 1), fake::Bytes{1});
  }
  EXPECT_EQ(fake::problems(), "");

  // The next round waits again; a DISPLAY that lists no failed link ends it without a recovery,
  // and the link found before stays remembered.
  fake::reset();
  script_event(23, 2);
  script_display({{"X25A", 0, 1}});
  EXPECT_EQ(capture_stdout([&] { wait_and_recover(program_); }),
            "\nWaiting for Adapter Failure\nDisplay primary rc:  0000");
  EXPECT_EQ(fake::call_names(), (std::vector<std::string>{"X25WaitEvent", "DISPLAY"}));
  EXPECT_EQ(fake::Bytes(program_.link.name.begin(), program_.link.name.end()),
            fake::ebcdic("X25B", 8));
  EXPECT_EQ(fake::problems(), "");
}

// A failed DISPLAY ends the round with no recovery and no 45-second pause, which belongs to failed
// connects. The next wait is left to the caller's loop.
TEST_F(Linkmend, AFailedDisplayReturnsToWaiting) {
  script_event(23, 2);
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay, fake::VerbAnswer().codes(rc::kBadKey));
  EXPECT_EQ(capture_stdout([&] { wait_and_recover(program_); }),
            "\nWaiting for Adapter Failure\nDisplay primary rc:  F020");
  EXPECT_EQ(fake::call_names(), (std::vector<std::string>{"X25WaitEvent", "DISPLAY"}));
  EXPECT_TRUE(sleeps().empty());
  EXPECT_EQ(fake::problems(), "");
}

// Uses no fixture, because the Linkmend fixture obtains its buffer in SetUp and this test needs
// that very step to fail.
TEST(LinkmendStart, NoLinkDataBufferEndsTheProgram) {
  // Every selector in use: DosAllocSeg answers 8.
  std::vector<std::uint16_t> taken;
  // One-byte segments are allocated until DosAllocSeg refuses, and their selectors are kept so
  // that they can be freed afterwards.
  std::uint16_t selector = 0;
  while (DosAllocSeg(1, &selector, 0) == 0) taken.push_back(selector);
  {
    // The inner scope destroys this Program, which never obtained a buffer, while the selectors
    // are still exhausted.
    Program program;
    // Starts as true, so the false expected below has to come from the call.
    bool obtained = true;
    EXPECT_EQ(capture_stdout([&] { obtained = obtain_link_data_buffer(program); }),
              "\nAlloc Mem error code:  8\nProgram cannot continue");
    EXPECT_FALSE(obtained);
    EXPECT_EQ(program.link_data_selector, 0);
  }
  // The selectors must go back before the second Program asks for its buffer, and later tests in
  // the same process need them too.
  for (const std::uint16_t s : taken) DosFreeSeg(s);

  Program program;
  ASSERT_TRUE(obtain_link_data_buffer(program));
  EXPECT_EQ(zolvane::segment_size(program.link_data_selector), 1024u);
}

}  // namespace
}  // namespace linkmend
