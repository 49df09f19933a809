// The output of a program's logic under test, for logic that writes to a FILE* it is given: a
// memory stream to hand to the logic as its output, and the text written to it so far. The
// stream belongs to this object and is closed with it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrin::test {

class ProgramOutput {
 public:
  ProgramOutput() : file_(open_memstream(&data_, &size_)) {}
  ~ProgramOutput() {
    std::fclose(file_);
    std::free(data_);
  }
  ProgramOutput(const ProgramOutput&) = delete;
  ProgramOutput& operator=(const ProgramOutput&) = delete;

  std::FILE* file() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace tavrin::test
