// The fixture of the client tests: a runtime folder of its own, empty, and TAVRIN_NODE naming a
// node with no socket there, so that every entry runs as it does when the service is not started.
// Each test runs in a process of its own (gtest_discover_tests), so the entries' one connection
// never outlives a test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zolvane/far_ptr.h"
#include "zolvane/segments.h"

class NoNode : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-client-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    runtime_dir_ = pattern;
    ::setenv("TAVRIN_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    ::setenv("TAVRIN_NODE", "NOSUCHND", 1);
  }

  void TearDown() override {
    // The entries must not have left anything in the runtime folder.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(runtime_dir_, ec));
    std::filesystem::remove_all(runtime_dir_, ec);
    ::unsetenv("TAVRIN_RUNTIME_DIR");
    ::unsetenv("TAVRIN_NODE");
  }

 private:
  std::string runtime_dir_;
};

// A segment from DosAllocSeg, freed at the end of its scope unless freed before.
class Segment {
 public:
  explicit Segment(std::uint32_t size) : size_(size) {
    EXPECT_EQ(DosAllocSeg(size, &selector_, 0), 0);
  }
  ~Segment() { release(); }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  void release() {
    if (live_) DosFreeSeg(selector_);
    live_ = false;
  }
  std::uint8_t* at(std::uint16_t offset = 0) const {
    return zolvane::segment_address(selector_) + offset;
  }
  std::vector<std::uint8_t> contents() const { return {at(), at() + size_}; }
  zolvane::FarPtr ptr(std::uint16_t offset = 0) const {
    return zolvane::make_far_ptr(selector_, offset);
  }
  std::uint32_t size() const { return size_; }

 private:
  std::uint16_t selector_ = 0;
  std::uint32_t size_;
  bool live_ = true;
};
