// The compiled CLI.MSG: every number SVCPROBE shows is there with exactly the inserts it is shown
// with, and message 172 holds the ten state labels, each ended by CR LF.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "zolvane/message_file.h"

namespace {

struct Used {
  std::uint16_t number;
  std::set<int> inserts;  // the %n places the text must hold, and no others
};

zolvane::MessageCatalogue compiled_catalogue() {
  std::ifstream in(SVCPROBE_CLI_MSG, std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  zolvane::MessageCatalogue catalogue;
  EXPECT_EQ(zolvane::decode_message_file(image.data(), image.size(), &catalogue), 0)
      << SVCPROBE_CLI_MSG;
  return catalogue;
}

std::set<int> insert_places(const std::string& text) {
  std::set<int> places;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') places.insert(text[i + 1] - '0');
  }
  return places;
}

const zolvane::Message* find(const zolvane::MessageCatalogue& catalogue, std::uint16_t number) {
  for (const zolvane::Message& m : catalogue.messages) {
    if (m.number == number) return &m;
  }
  return nullptr;
}

TEST(CliCatalogue, EveryUsedNumberHasItsInserts) {
  const std::vector<Used> used = {
      {29, {1}},  {159, {1, 2, 3}}, {160, {}},  {161, {1, 2}}, {162, {}},  {163, {1}},
      {164, {1}}, {165, {1}},       {166, {1}}, {167, {1}},    {168, {1}}, {169, {1}},
      {170, {1}}, {171, {1, 2}},    {172, {}},
  };
  const zolvane::MessageCatalogue catalogue = compiled_catalogue();
  EXPECT_EQ(catalogue.component, "CLI");
  for (const Used& u : used) {
    SCOPED_TRACE(u.number);
    const zolvane::Message* message = find(catalogue, u.number);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(insert_places(message->text), u.inserts);
    // Every shown text is a whole line: SVCPROBE adds no line end of its own.
    ASSERT_GE(message->text.size(), 2u);
    EXPECT_EQ(message->text.substr(message->text.size() - 2), "\r\n");
  }
}

TEST(CliCatalogue, StateLabelsAreTenLinesEachEndedByCrLf) {
  const zolvane::MessageCatalogue catalogue = compiled_catalogue();
  const zolvane::Message* labels = find(catalogue, 172);
  ASSERT_NE(labels, nullptr);
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = labels->text.find("\r\n", from)) != std::string::npos;
       from = end + 2) {
    lines.push_back(labels->text.substr(from, end - from));
  }
  EXPECT_EQ(from, labels->text.size()) << "text after the last line end";
  EXPECT_EQ(lines, (std::vector<std::string>{"End node", "Network node", "Unknown", "Stopped",
                                             "Starting", "Started", "Stopping", "Failed",
                                             "Waiting for another service", "Disabled"}));
}

}  // namespace
