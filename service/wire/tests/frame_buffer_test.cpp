// The frame buffer both protocols read with: frames come out whole and in order however the
// stream is cut into reads, bad lengths are caught, and the storage follows the data: small while
// quiet, as large as a big frame or a streaming peer needs, and back down once it has been taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wire/frame_buffer.h"
#include "wire/local_protocol.h"

namespace {

using tavrin::wire::FrameBuffer;
using tavrin::wire::kFrameHeaderSize;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMax = 1u << 20;

Bytes frame(std::size_t payload_size, std::uint8_t seed) {
  Bytes bytes(kFrameHeaderSize + payload_size);
  const auto length = static_cast<std::uint32_t>(payload_size);
  for (std::size_t i = 0; i < kFrameHeaderSize; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  for (std::size_t i = 0; i < payload_size; ++i) bytes[kFrameHeaderSize + i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Reads up to `most` bytes of the stream into the buffer's room, as a socket read would.
std::size_t read_into(FrameBuffer& buffer, const Bytes& stream, std::size_t& at, std::size_t most) {
  const auto room = buffer.room();
  EXPECT_FALSE(room.empty());
  const std::size_t n = std::min({room.size(), stream.size() - at, most});
  std::memcpy(room.data(), stream.data() + at, n);
  at += n;
  buffer.wrote(n);
  return n;
}

std::vector<Bytes> take_all(FrameBuffer& buffer) {
  std::vector<Bytes> frames;
  std::span<const std::uint8_t> payload;
  while (buffer.next(kMax, payload) == FrameBuffer::Next::kFrame) {
    frames.emplace_back(payload.begin(), payload.end());
  }
  return frames;
}

TEST(FrameBuffer, FramesComeOutWholeAndInOrderHoweverTheStreamIsCut) {
  const std::vector<std::size_t> sizes = {1, 3, 4095, 4096, 4097, 31920, 70000, kMax, 2, 250000};
  Bytes stream;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const Bytes f = frame(sizes[i], static_cast<std::uint8_t>(i));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (const std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{65536},
                                std::size_t{1} << 30}) {
    SCOPED_TRACE("reads of at most " + std::to_string(cut));
    FrameBuffer buffer(64 * 1024);
    std::vector<Bytes> got;
    for (std::size_t at = 0; at < stream.size();) {
      read_into(buffer, stream, at, cut);
      for (auto& f : take_all(buffer)) got.push_back(std::move(f));
    }
    ASSERT_EQ(got.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Bytes f = frame(sizes[i], static_cast<std::uint8_t>(i));
      EXPECT_TRUE(std::equal(got[i].begin(), got[i].end(), f.begin() + kFrameHeaderSize, f.end()))
          << "frame " << i;
    }
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(FrameBuffer, LengthsOfZeroOrOverTheLimitAreBad) {
  for (const std::uint32_t length : {0u, 1001u}) {
    FrameBuffer buffer;
    Bytes stream = frame(8, 1);
    std::memcpy(stream.data(), &length, sizeof length);  // little-endian, as the header is
    std::size_t at = 0;
    read_into(buffer, stream, at, stream.size());
    std::span<const std::uint8_t> payload;
    EXPECT_EQ(buffer.next(1000, payload), FrameBuffer::Next::kBadLength) << length;
  }
}

TEST(FrameBuffer, HoldsNothingUntilItReadsAndLittleWhileFramesAreSmall) {
  FrameBuffer buffer;
  EXPECT_EQ(buffer.capacity(), 0u);
  const Bytes f = frame(100, 9);
  for (int round = 0; round < 100; ++round) {
    std::size_t at = 0;
    EXPECT_EQ(read_into(buffer, f, at, f.size()), f.size());
    ASSERT_EQ(take_all(buffer).size(), 1u);
    EXPECT_LE(buffer.capacity(), FrameBuffer::kIdleRoom);
  }
}

TEST(FrameBuffer, GrowsForABigFrameAndGivesTheStorageBackOnceItIsTaken) {
  FrameBuffer buffer;
  const Bytes big = frame(kMax, 3);
  std::size_t at = 0;
  // The first read learns the length; the next is offered the whole rest of the frame.
  read_into(buffer, big, at, big.size());
  EXPECT_TRUE(take_all(buffer).empty());
  EXPECT_GE(buffer.room().size(), big.size() - at);
  read_into(buffer, big, at, big.size());
  ASSERT_EQ(take_all(buffer).size(), 1u);
  EXPECT_GE(buffer.capacity(), big.size());

  // Quiet again: the next read is offered the idle room, and the storage falls back to it.
  const Bytes small = frame(10, 4);
  at = 0;
  read_into(buffer, small, at, small.size());
  EXPECT_LE(buffer.capacity(), FrameBuffer::kIdleRoom);
  ASSERT_EQ(take_all(buffer).size(), 1u);

  buffer.release();
  EXPECT_EQ(buffer.capacity(), 0u);
}

TEST(FrameBuffer, AStreamingPeerGetsWholeChunksUntilItSlowsDown) {
  constexpr std::size_t kChunk = 256 * 1024;
  FrameBuffer buffer(kChunk);
  Bytes stream;
  for (int i = 0; i < 64; ++i) {
    const Bytes f = frame(31920, static_cast<std::uint8_t>(i));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  std::size_t at = 0;
  std::size_t frames = 0;
  std::size_t largest_room = 0;
  // A peer that always has more waiting than a read takes.
  while (stream.size() - at > kChunk * 2) {
    largest_room = std::max(largest_room, buffer.room().size());
    read_into(buffer, stream, at, stream.size());
    frames += take_all(buffer).size();
  }
  EXPECT_GE(largest_room, kChunk);
  // Then it slows down: reads come back short and the buffer empties.
  while (at < stream.size()) {
    read_into(buffer, stream, at, 1000);
    frames += take_all(buffer).size();
  }
  EXPECT_EQ(frames, 64u);
  const Bytes small = frame(10, 4);
  at = 0;
  read_into(buffer, small, at, small.size());
  EXPECT_LE(buffer.capacity(), FrameBuffer::kIdleRoom);
}

TEST(FrameBuffer, ReleaseKeepsWhatIsNotYetTaken) {
  FrameBuffer buffer;
  const Bytes f = frame(10000, 5);
  std::size_t at = 0;
  read_into(buffer, f, at, 100);
  buffer.release();
  EXPECT_GT(buffer.capacity(), 0u);
  while (at < f.size()) read_into(buffer, f, at, f.size());
  EXPECT_EQ(take_all(buffer).size(), 1u);
}

TEST(FrameBuffer, BuffersSharingAScratchKeepOnlyTheirPartialFrames) {
  std::vector<std::uint8_t> scratch(8192);
  FrameBuffer a(64 * 1024, FrameBuffer::kIdleRoom, scratch);
  FrameBuffer b(64 * 1024, FrameBuffer::kIdleRoom, scratch);
  Bytes stream_a = frame(100, 1);
  const Bytes second = frame(20000, 2);
  stream_a.insert(stream_a.end(), second.begin(), second.end());
  const Bytes stream_b = frame(6000, 3);

  // A reads a whole frame and the start of the next; the whole one is taken from the scratch.
  std::size_t at_a = 0;
  EXPECT_EQ(a.room().data(), scratch.data());
  read_into(a, stream_a, at_a, 3000);
  EXPECT_EQ(take_all(a).size(), 1u);
  EXPECT_EQ(a.capacity(), 0u);
  // Before B reads, A's room() moves its partial frame out of the scratch.
  EXPECT_NE(a.room().data(), scratch.data());
  EXPECT_GE(a.capacity(), second.size() - (3000 - 104));

  std::size_t at_b = 0;
  read_into(b, stream_b, at_b, stream_b.size());
  const auto frames_b = take_all(b);
  ASSERT_EQ(frames_b.size(), 1u);
  EXPECT_TRUE(std::equal(frames_b[0].begin(), frames_b[0].end(), stream_b.begin() + kFrameHeaderSize));
  EXPECT_EQ(b.capacity(), 0u);

  while (at_a < stream_a.size()) read_into(a, stream_a, at_a, stream_a.size());
  const auto frames_a = take_all(a);
  ASSERT_EQ(frames_a.size(), 1u);
  EXPECT_TRUE(std::equal(frames_a[0].begin(), frames_a[0].end(), second.begin() + kFrameHeaderSize));
  // Emptied, A reads into the scratch again and holds nothing of its own.
  EXPECT_EQ(a.room().data(), scratch.data());
  EXPECT_EQ(a.capacity(), 0u);
}

}  // namespace
