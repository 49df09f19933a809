// The fake's remote query entries and X.25 event wait: what they record, how the script answers,
// and the problems they find.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "remote_fake.h"
#include "tavrin/byte_order.h"
#include "tavrin/remote_query.h"
#include "tavrin/x25.h"
#include "tavrin_fake.h"
#include "zolvane/far_ptr.h"

namespace {

namespace rq = tavrin::remote_query;
namespace x25 = tavrin::x25;
using fake::Bytes;

// The script, the recorded calls and the problems belong to the fake and not to the fixture, so
// SetUp clears them; without the reset, answers left by one test would be taken by the next.
class FakeRemote : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

// A program that asks for the list with room for 7 entries and asks again, with room for as many
// as the entry said, when it answers kMoreData.
std::vector<std::uint8_t> fetch_service_list(std::uint32_t& count, std::uint32_t& code) {
  std::vector<std::uint8_t> area(7 * rq::service_entry::kSize);
  // The count goes both ways: it enters as the room in entries and comes back as the entry's
  // answer, so it has to be set before the call and agree with the area's size.
  count = 7;
  code = TvkQueryServices(rq::kQueryServiceList, rq::kSelectAllServices, area.data(), &count);
  // The count now holds what the first answer gave, so the area must grow before the same count is
  // offered as its room. With 9 returned, the area goes from 7 to 9 entries. There is one retry; a
  // second kMoreData would go back to the caller in code.
  if (code == rq::kMoreData) {
    area.assign(count * rq::service_entry::kSize, 0);
    code = TvkQueryServices(rq::kQueryServiceList, rq::kSelectAllServices, area.data(), &count);
  }
  // The area can be longer than the records placed in it, so callers go by count and not by the
  // vector's size.
  return area;
}

TEST_F(FakeRemote, ServiceListIsAskedAgainWithTheCountTheFirstAnswerGave) {
  std::vector<std::pair<std::string, std::uint32_t>> services;
  // Service n gets number n + 10, so the last of the nine, at index 8, has number 18, the value
  // looked for below.
  for (std::uint32_t n = 0; n < 9; ++n) services.emplace_back("SVC" + std::to_string(n), n + 10);
  // The first answer carries a code and a count but no records; the second carries records but no
  // count. The two calls take them in that order.
  fake::script_call("TvkQueryServices", fake::CallAnswer().rc(rq::kMoreData).out("entry_count", 9));
  fake::script_call("TvkQueryServices",
                    fake::CallAnswer().out("answer", fake::service_list(services)));

  std::uint32_t count = 0;
  std::uint32_t code = 0;
  const std::vector<std::uint8_t> area = fetch_service_list(count, code);

  EXPECT_EQ(code, rq::kOk);
  EXPECT_EQ(count, 9u);  // the records placed, as no count was scripted
  // Index 8 lies beyond the seven entries of the first area, so finding 18 there shows that the
  // second call filled the enlarged one.
  EXPECT_EQ(tavrin::get_host32(area.data() + 8 * rq::service_entry::kSize +
                               rq::service_entry::kNumber),
            18u);
  ASSERT_EQ(fake::call_names(),
            (std::vector<std::string>{"TvkQueryServices", "TvkQueryServices"}));
  // A recorded call keeps the count as the program passed it under entry_count, and the count
  // handed back under entry_count_returned.
  EXPECT_EQ(fake::calls()[0].ints.at("entry_count"), 7);
  EXPECT_EQ(fake::calls()[0].ints.at("entry_count_returned"), 9);
  EXPECT_EQ(fake::calls()[1].ints.at("entry_count"), 9);
  // These are compared with plain numbers instead of the rq constants, so a change to a constant's
  // value fails here.
  EXPECT_EQ(fake::calls()[1].ints.at("query_kind"), 1);
  EXPECT_EQ(fake::calls()[1].ints.at("selector"), 99);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeRemote, UnscriptedQueriesAnswerNothing) {
  std::uint32_t count = 0;
  // The start values differ from the expected answers: 1 for the code, 7 for the state, 0xAA for
  // the detail, and a count that the helper sets to 7. The zeros checked below must therefore have
  // been written by the fake.
  std::uint32_t code = 1;
  fetch_service_list(count, code);
  std::uint32_t state = 7;
  std::array<std::uint8_t, rq::kStateDetailSize> detail;
  detail.fill(0xAA);

  EXPECT_EQ(TvkQueryServiceState(rq::kServiceKernel, &state, detail.data()), rq::kOk);
  EXPECT_EQ(code, rq::kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(detail, (std::array<std::uint8_t, rq::kStateDetailSize>{}));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeRemote, ProductRecordAnswersAreBoundedByTheRoomOfOneRecord) {
  fake::script_call("TvkQueryServices",
                    fake::CallAnswer().out("answer", fake::product_record("TAVRIN", "1.0",
                                                                          rq::kProductEndNode)));
  // Two records' worth, 2 * 20 = 40 bytes, is offered to a program with room for one. The bytes
  // are all 1, so a write past the room would show against the zeros there.
  fake::script_call("TvkQueryServices",
                    fake::CallAnswer().out("answer", Bytes(2 * rq::product_record::kSize, 1)));
  // The four bytes after the record stay zero and serve as a guard for the overlong answer.
  std::array<std::uint8_t, rq::product_record::kSize + 4> record{};
  std::uint32_t count = 1;

  EXPECT_EQ(TvkQueryServices(rq::kQueryProduct, rq::kSelectProduct, record.data(), &count), 0u);
  EXPECT_EQ(count, 1u);
  // Building the string from a bare pointer relies on a zero byte after the name in the record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data())), "TAVRIN");
  EXPECT_EQ(tavrin::get_host32(record.data() + rq::product_record::kKind), rq::kProductEndNode);

  // The entry may change the count, so the room of one record is stated again before the second
  // call.
  count = 1;
  TvkQueryServices(rq::kQueryProduct, rq::kSelectProduct, record.data(), &count);
  EXPECT_EQ(record[rq::product_record::kSize], 0);  // nothing past the one record's room
  EXPECT_NE(fake::problems().find("40 bytes scripted for answer but the program offers 20"),
            std::string::npos)
      << fake::problems();
}

TEST_F(FakeRemote, StateIsWrittenOnlyWithTheCodesThatGiveOne) {
  // writes_state tells whether the entry stores a state when it returns this code; the detail is
  // expected with each of the four codes.
  struct Case {
    std::uint32_t code;
    bool writes_state;
  };
  for (const Case& c : {Case{rq::kOk, true}, Case{rq::kInTransition, true},
                        Case{rq::kNotStarted, false}, Case{rq::kUnknownService, false}}) {
    // SetUp runs once for the whole test, so each case clears the fake itself. Otherwise the
    // problem raised for kNotStarted would still be there for kUnknownService and satisfy its
    // check.
    fake::reset();
    // A state is scripted in each case, 0 for the codes that give none, because the act of
    // scripting it there is what should raise the problem.
    fake::script_call("TvkQueryServiceState", fake::CallAnswer().rc(static_cast<CM_INT32>(c.code))
                                                  .out("state", c.writes_state ? 11 : 0)
                                                  .out("detail", Bytes{1, 2, 3}));
    // 5 is neither of the scripted values 11 and 0, so an untouched state can be told from a
    // written one.
    std::uint32_t state = 5;
    std::array<std::uint8_t, rq::kStateDetailSize> detail;
    detail.fill(0xAA);

    EXPECT_EQ(TvkQueryServiceState(4, &state, detail.data()), c.code);
    EXPECT_EQ(state, c.writes_state ? 11u : 5u) << "code " << c.code;
    // Three bytes are scripted, yet the rest of the 0xAA filling must be gone: a short detail is
    // padded with zeros to its full size.
    EXPECT_EQ(detail, (std::array<std::uint8_t, rq::kStateDetailSize>{1, 2, 3}));
    EXPECT_EQ(fake::find_call("TvkQueryServiceState")->ints.at("service_number"), 4);
    // Scripting a state the entry would not write is a mistake in the test.
    EXPECT_EQ(fake::problems().empty(), c.writes_state) << fake::problems();
  }
}

TEST_F(FakeRemote, StartAndStopRecordTheirArgumentsInOrder) {
  fake::script_call("TvkStartKernel", fake::CallAnswer().rc(1));
  fake::script_call("TvkStartService", fake::CallAnswer().rc(2));

  const std::uint32_t result = TvkStartKernel(0, 0) | TvkStartService(rq::kServiceAll) |
                               TvkStopService(rq::kStopImmediate, rq::kServiceKernel);

  // The scripted codes 1 and 2 are separate bits and the unscripted stop adds 0, so 3 shows that
  // each entry returned its own code.
  EXPECT_EQ(result, 3u);
  ASSERT_EQ(fake::call_names(),
            (std::vector<std::string>{"TvkStartKernel", "TvkStartService", "TvkStopService"}));
  EXPECT_EQ(fake::calls()[0].ints.at("reserved1"), 0);
  EXPECT_EQ(fake::calls()[1].ints.at("service_number"), 1);
  EXPECT_EQ(fake::calls()[2].ints.at("stop_mode"), 1);
  EXPECT_EQ(fake::calls()[2].ints.at("service_number"), 9);
  EXPECT_EQ(fake::calls()[2].return_code, 0);
  EXPECT_EQ(fake::problems(), "");
}

// Adds the event area and the result field that X25WaitEvent is given by far pointer. Both
// pointers refer to members of the fixture, so they are made for each test and released before the
// fixture goes away.
class FakeX25 : public FakeRemote {
 protected:
  void SetUp() override {
    // This override replaces the base's SetUp, so the base must be called by name or the fake
    // would not be reset.
    FakeRemote::SetUp();
    area_.fill(0);
    area_pointer_ = zolvane::far_ptr_to(area_.data(), area_.size());
    result_pointer_ = zolvane::far_ptr_to(result_.data(), result_.size());
  }
  void TearDown() override {
    zolvane::release_far_ptr(area_pointer_);
    zolvane::release_far_ptr(result_pointer_);
  }
  // The result is stored in host byte order, unlike the big-endian return codes of the verb
  // blocks.
  std::uint32_t result() const { return tavrin::get_host32(result_.data()); }

  std::array<std::uint8_t, 4096> area_;
  // Starts as all ones so that a 0 in the result is known to have been written by the fake.
  std::array<std::uint8_t, 4> result_{0xFF, 0xFF, 0xFF, 0xFF};
  zolvane::FarPtr area_pointer_;
  zolvane::FarPtr result_pointer_;
};

TEST_F(FakeX25, AScriptedEventIsStoredAndReportedInTheResult) {
  fake::script_call("X25WaitEvent", fake::CallAnswer().out(
                                        "event_area", fake::x25_event(x25::kEventAdapter,
                                                                      x25::kAdapterFailed)));

  X25WaitEvent(x25::kWaitForEvent, area_pointer_, result_pointer_);

  // A stored event puts kMinAreaSize in the result, where a wait without an event puts 0.
  EXPECT_EQ(result(), x25::kMinAreaSize);
  // The info block has no fixed place: the record holds its 16-bit offset, counted from the start
  // of the area, and the fields are read relative to that.
  const std::uint8_t* info =
      area_.data() + tavrin::get_host16(area_.data() + x25::event_record::kInfoBlockOffset);
  EXPECT_EQ(tavrin::get_host32(info + x25::event_info::kEventCode), x25::kEventAdapter);
  EXPECT_EQ(tavrin::get_host32(info + x25::event_info::kQualifier), x25::kAdapterFailed);
  EXPECT_EQ(fake::find_call("X25WaitEvent")->ints.at("wait_type"), 1);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeX25, UnscriptedWaitsStoreNoEvent) {
  X25WaitEvent(x25::kWaitForEvent, area_pointer_, result_pointer_);

  EXPECT_EQ(result(), 0u);
  // SetUp zeroed the area, so equality with a zero array shows that no event bytes arrived.
  EXPECT_EQ(area_, (std::array<std::uint8_t, 4096>{}));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeX25, BadAreasAndResultsAreProblems) {
  std::array<std::uint8_t, 64> small{};
  // This far pointer is local to the test, so it is released here; TearDown knows just the
  // fixture's two.
  const zolvane::FarPtr small_pointer = zolvane::far_ptr_to(small.data(), small.size());
  X25WaitEvent(x25::kWaitForEvent, small_pointer, result_pointer_);
  EXPECT_NE(fake::problems().find("the event area is 64 bytes"), std::string::npos)
      << fake::problems();
  zolvane::release_far_ptr(small_pointer);

  // Clears the first problem so that the next search can match nothing but what the second call
  // reports.
  fake::reset();
  X25WaitEvent(x25::kWaitForEvent, area_pointer_, zolvane::FarPtr{});
  EXPECT_NE(fake::problems().find("the result's far pointer does not resolve"),
            std::string::npos)
      << fake::problems();
}

TEST_F(FakeRemote, EntriesByNumberAreTheFakesEntries) {
  // entry_address gives an address without a signature, so it must be cast to the type of the
  // entry with that number before it can be called.
  const auto start = reinterpret_cast<rq::StartServiceEntry>(rq::entry_address(rq::kEntryStartService));
  ASSERT_NE(start, nullptr);
  fake::script_call("TvkStartService", fake::CallAnswer().rc(rq::kUnknownService));
  EXPECT_EQ(start(12), rq::kUnknownService);
  // The call made through the pointer is recorded under the entry's name and takes its script,
  // just as a direct call would.
  const fake::Call* call = fake::find_call("TvkStartService");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->ints.at("service_number"), 12);
  // A number that has no entry gives null, and asking for it is not counted as a problem.
  EXPECT_EQ(rq::entry_address(44), nullptr);
  EXPECT_EQ(fake::problems(), "");
}

}  // namespace
