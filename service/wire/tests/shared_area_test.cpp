// The shared area of a program's connection: data written into a ring comes out at the position
// its frame names, a ring reuses only what its reader has taken, a position or length outside the
// ring is refused, garbage in the header cannot make the writer overwrite what it has not seen
// taken, and the node maps only a memory file sealed as the area must be.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder_oracle.h"
#include "wire/local_protocol.h"
#include "wire/shared_area.h"
#include "wire_samples.h"

namespace {

using namespace tavrin::wire;
using Bytes = std::vector<std::uint8_t>;

// Data is put into a ring through one mapping of the area and read through the other, as two
// processes would do it. RingWriter::put gives a position, area_frame joins it to the head from
// encode_head, and decode uses a RingReader to fill the message from that place. The space is free
// for the writer again only after the reader's taken, so decoding has to come first. TwoSides
// supplies a fresh area for each test that uses rings, while the last test hands attach
// descriptors of its own making.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  // Seed 3 gives 3, 10, 17 and so on. As 7 is odd, the values repeat only after 256 bytes, and two
  // different seeds differ at every index, so bytes left from an earlier record show.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Both ends of one area, as the program and the node each map it.
struct TwoSides {
  TwoSides() {
    int fd = -1;
    program = SharedArea::create(fd);
    // node can be set only when program is, so a test that has checked node may use both.
    if (program != nullptr) node = SharedArea::attach(fd);
    // A mapping stays valid after its descriptor is closed, so neither side needs the descriptor
    // any longer.
    if (fd >= 0) ::close(fd);
  }
  std::unique_ptr<SharedArea> program;
  std::unique_ptr<SharedArea> node;
};

TEST(SharedArea, RequestDataComesOutWhereItsFrameSaysAndTheSpaceIsReused) {
  TwoSides area;
  ASSERT_NE(area.program, nullptr);
  ASSERT_NE(area.node, nullptr);
  RingWriter writer = area.program->program_writer();
  RingReader reader = area.node->node_reader();
  const std::size_t record = 31920;
  // Four times round the ring, each record taken before the next: the space is reused, and a
  // record that does not fit before the end starts at the beginning.
  for (std::size_t i = 0; i < 4 * shared_area::kToNodeSize / record; ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    CallRequest request = samples::call_request();
    request.behind = true;
    const Bytes data = pattern(record, static_cast<std::uint8_t>(i));
    const auto position = writer.put(data);
    ASSERT_TRUE(position.has_value());
    // Positions may run past the ring's size, and the remainder is the place in the ring. The sum
    // shows that the record lies there in one piece.
    EXPECT_LE(*position % shared_area::kToNodeSize + record, shared_area::kToNodeSize);
    const Bytes frame = area_frame(encode_head(request, data.size()), *position);
    const auto payload = samples::payload_of(frame);
    // The length from encode_head counts the data, but here the data stays in the ring, so
    // area_frame must leave a length that covers only the bytes in the frame.
    EXPECT_EQ(frame_payload_length(frame.data()), payload.size());
    EXPECT_EQ(payload_kind(payload), LocalKind::kCallBehind);
    std::uint64_t at = 0;
    std::uint32_t length = 0;
    // area_data finds the position and length without decoding the message; they are what taken
    // needs below.
    ASSERT_TRUE(area_data(payload, at, length));
    EXPECT_EQ(at, *position);
    EXPECT_EQ(length, record);
    CallRequest decoded;
    ASSERT_TRUE(decode(payload, decoded, &reader));
    // Only the head of the sample was encoded, so its own data is replaced by what went into the
    // ring before the two are compared.
    request.data_in = data;
    EXPECT_TRUE(decoded == request);
    // Without this call the ring would fill up and a later put in the loop would give no position.
    reader.taken(at, length);
  }
}

TEST(SharedArea, RecordsAheadTravelToTheProgramAndOnlyTheirInterfaceCopiesThem) {
  TwoSides area;
  ASSERT_NE(area.node, nullptr);
  RingWriter writer = area.node->node_writer();
  RingReader reader = area.program->program_reader();
  RecordAhead record{{AheadRef::Api::kCpic, samples::counting<8>('C'), 0}, kAheadThenSend, {}};
  const Bytes data = pattern(20000, 3);
  const auto position = writer.put(data);
  ASSERT_TRUE(position.has_value());
  const Bytes frame = area_frame(encode_head(record, data.size()), *position);
  RecordAhead decoded;
  // The refusal must leave the record where it is, because the next line decodes the same frame
  // for the right interface.
  EXPECT_FALSE(decode_for(samples::payload_of(frame), AheadRef::Api::kAppc, decoded, &reader));
  ASSERT_TRUE(decode_for(samples::payload_of(frame), AheadRef::Api::kCpic, decoded, &reader));
  record.data = data;
  EXPECT_TRUE(decoded == record);
}

TEST(SharedArea, ARingWithoutRoomTakesNothingUntilItsReaderTakes) {
  TwoSides area;
  ASSERT_NE(area.node, nullptr);
  RingWriter writer = area.node->node_writer();
  RingReader reader = area.program->program_reader();
  // Four records of a quarter each fill the ring, so after them not even one byte fits.
  const std::size_t record = shared_area::kToProgramSize / 4;
  std::vector<std::uint64_t> positions;
  for (int i = 0; i < 4; ++i) {
    const auto position = writer.put(pattern(record, 1));
    ASSERT_TRUE(position.has_value());
    positions.push_back(*position);
  }
  EXPECT_FALSE(writer.put(pattern(1, 1)).has_value());
  EXPECT_FALSE(writer.put({}).has_value());
  // This frees the first quarter only: one more record of that size fits, and the one after it
  // does not.
  reader.taken(positions[0], record);
  EXPECT_TRUE(writer.put(pattern(record, 2)).has_value());
  EXPECT_FALSE(writer.put(pattern(record, 2)).has_value());
}

TEST(SharedArea, AProgramsGarbageInTheHeaderIsHeldToWhatTheNodeWroteAndSaw) {
  TwoSides area;
  ASSERT_NE(area.node, nullptr);
  RingWriter writer = area.node->node_writer();
  RingReader program = area.program->program_reader();
  const std::size_t record = shared_area::kToProgramSize / 2;
  const auto first = writer.put(pattern(record, 1));
  const auto second = writer.put(pattern(record, 2));
  ASSERT_TRUE(first && second);
  // Progress past what was written counts as all taken; a step back changes nothing seen.
  program.taken(~std::uint64_t{0} - record, record - 1);
  EXPECT_TRUE(writer.put(pattern(record, 3)).has_value());
  // This reports progress back at 0. The space already seen as taken must stay usable, so the
  // second half can still be filled.
  program.taken(0, 0);
  EXPECT_TRUE(writer.put(pattern(record, 4)).has_value());
  // The false progress freed the two records written before it and no more, so a third new one
  // finds no room.
  EXPECT_FALSE(writer.put(pattern(record, 5)).has_value());
}

TEST(SharedArea, AFrameNamingDataOutsideTheRingOrWithoutAnAreaIsRefused) {
  TwoSides area;
  ASSERT_NE(area.node, nullptr);
  RingReader reader = area.node->node_reader();
  CallRequest request = samples::call_request();
  struct Case {
    const char* what;
    std::uint64_t position;
    std::size_t length;
  };
  // The first case ends one byte past the ring. The second has a remainder of 10 bytes before the
  // end, so 10 of its 20 bytes would lie beyond it.
  const Case cases[] = {
      {"past the ring's end", shared_area::kToNodeSize - 100, 101},
      {"wrapping round the end", 3 * shared_area::kToNodeSize - 10, 20},
      {"longer than a call's data", 0, kMaxCallData + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes frame = area_frame(encode_head(request, c.length), c.position);
    CallRequest decoded;
    EXPECT_FALSE(decode(samples::payload_of(frame), decoded, &reader));
  }
  // The same request with a range inside the ring is taken, which shows that the cases above fail
  // for their position or length.
  const Bytes frame = area_frame(encode_head(request, 100), 0);
  CallRequest decoded;
  EXPECT_TRUE(decode(samples::payload_of(frame), decoded, &reader));
  // Without an area no decoder takes it.
  EXPECT_EQ(oracle::check_local_payload(samples::payload_of(frame)).verdict,
            oracle::Verdict::kRejected);
  // A default RingReader has no ring behind it, and passing one must be refused just like passing
  // no reader.
  RingReader none;
  EXPECT_FALSE(decode(samples::payload_of(frame), decoded, &none));
}

TEST(SharedArea, TheNodeMapsOnlyAMemoryFileSealedAgainstShrinking) {
  const auto memory_file = [](std::size_t size, int seals) {
    const int fd = ::memfd_create("test-area", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // EXPECT is used because a gtest ASSERT returns without a value, which a lambda returning int
    // does not allow.
    EXPECT_GE(fd, 0);
    // The size is set before the seals, since a file sealed against growing or shrinking can no
    // longer be resized.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    if (seals != 0) EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
    return fd;
  };
  struct Case {
    const char* what;
    int fd;
    bool mapped;
  };
  char path[] = "/tmp/tavrin-area-test-XXXXXX";
  const int plain = ::mkstemp(path);
  ASSERT_GE(plain, 0);
  ::unlink(path);
  // The disk file gets the full area size, so its size cannot be the reason it is refused.
  ASSERT_EQ(::ftruncate(plain, static_cast<off_t>(shared_area::kAreaSize)), 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Shrinking matters because touching a mapped page that lies past the end of its file raises
  // SIGBUS. Each memory file that must be refused departs from the accepted one in its seals or
  // its size.
  const Case cases[] = {
      {"sealed as the program seals it",
       memory_file(shared_area::kAreaSize, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), true},
      {"not sealed", memory_file(shared_area::kAreaSize, 0), false},
      {"free to take more seals", memory_file(shared_area::kAreaSize, F_SEAL_SHRINK), false},
      {"free to shrink", memory_file(shared_area::kAreaSize, F_SEAL_SEAL), false},
      {"too small", memory_file(shared_area::kAreaSize - 4096, F_SEAL_SHRINK | F_SEAL_SEAL),
       false},
      {"a file on disk", plain, false},
      {"a pipe", pipe_ends[0], false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The area returned is a temporary that ends with this statement, and the test closes the
    // descriptor itself whatever attach answered.
    EXPECT_EQ(SharedArea::attach(c.fd) != nullptr, c.mapped);
    ::close(c.fd);
  }
  ::close(pipe_ends[1]);
}

}  // namespace
