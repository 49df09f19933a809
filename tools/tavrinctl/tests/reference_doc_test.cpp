// docs/tavrinctl.md against the commands themselves: tavrinctl's own usage (the rows of its
// command table, as `tavrinctl --help` prints them) and the node's catalogue of control commands.
// The page has a section "## tavrinctl NAME" for each command, opening with a code block that
// holds exactly that command's usage lines, no section for a command tavrinctl lacks, and a table
// whose rows are the catalogue's, number and name. TAVRINCTL_BINARY and TAVRINCTL_REFERENCE are
// the paths of the built tavrinctl and of the page, given by the build.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "wire/control_protocol.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Each command's usage lines as tavrinctl prints them, "usage: " and the indent taken off, by
// command name (the word after "tavrinctl"); a line that does not begin with "tavrinctl "
// continues the command before it. "help" is the closing line of every usage, not a command.
std::map<std::string, std::string> usage_by_command() {
  std::map<std::string, std::string> usage;
  std::string current;
  for (const std::string& line : lines_of(output_of(std::string(TAVRINCTL_BINARY) + " --help"))) {
    if (line.empty()) break;
    const std::string text = line.substr(7);  // "usage: " or its width of blanks
    if (text.rfind("tavrinctl ", 0) == 0) {
      const std::size_t end = text.find(' ', 10);
      current = text.substr(10, end == std::string::npos ? std::string::npos : end - 10);
    }
    if (current != "help") usage[current] += text + "\n";
  }
  return usage;
}

// Each "## tavrinctl NAME" section of the page with the first code block after its heading.
std::map<std::string, std::string> sections_of_reference() {
  std::map<std::string, std::string> sections;
  const std::regex heading("^## tavrinctl (\\S+)$");
  std::string current;
  bool in_block = false;
  bool block_read = true;
  for (const std::string& line : lines_of(read_file(TAVRINCTL_REFERENCE))) {
    std::smatch match;
    if (!in_block && std::regex_match(line, match, heading)) {
      current = match[1];
      sections[current];
      block_read = false;
    } else if (line.rfind("## ", 0) == 0 && !in_block) {
      current.clear();
    } else if (line.rfind("```", 0) == 0) {
      if (in_block) block_read = true;
      in_block = !in_block;
    } else if (in_block && !block_read && !current.empty()) {
      sections[current] += line + "\n";
    }
  }
  return sections;
}

TEST(ReferenceDoc, EveryCommandHasItsSectionWithItsUsage) {
  const auto usage = usage_by_command();
  ASSERT_GT(usage.size(), 10u) << "tavrinctl --help printed no usage (" << TAVRINCTL_BINARY << ")";
  const auto sections = sections_of_reference();
  for (const auto& [command, lines] : usage) {
    const auto section = sections.find(command);
    if (section == sections.end()) {
      ADD_FAILURE() << "docs/tavrinctl.md has no section \"## tavrinctl " << command << "\"";
      continue;
    }
    EXPECT_EQ(section->second, lines)
        << "the usage in docs/tavrinctl.md's section on " << command << " is not tavrinctl's";
  }
}

TEST(ReferenceDoc, NamesNoCommandTavrinctlLacks) {
  const auto usage = usage_by_command();
  ASSERT_GT(usage.size(), 10u);
  for (const auto& [command, block] : sections_of_reference()) {
    EXPECT_EQ(usage.count(command), 1u)
        << "docs/tavrinctl.md has a section on " << command << ", which tavrinctl lacks";
  }
}

TEST(ReferenceDoc, ListsTheNodesControlCommands) {
  std::map<int, std::string> catalogue;
#define TAVRIN_CONTROL_ROW(Name, handler, number, text, Request, Reply) catalogue[number] = text;
  TAVRIN_CONTROL_COMMANDS(TAVRIN_CONTROL_ROW)
#undef TAVRIN_CONTROL_ROW

  std::map<int, std::string> listed;
  const std::regex row("^\\| ([0-9]+) \\| ([^|]+) \\|.*$");
  bool in_table_section = false;
  for (const std::string& line : lines_of(read_file(TAVRINCTL_REFERENCE))) {
    if (line.rfind("## ", 0) == 0) in_table_section = line == "## The node's control commands";
    std::smatch match;
    if (in_table_section && std::regex_match(line, match, row)) {
      const int number = std::stoi(match[1]);
      EXPECT_EQ(listed.count(number), 0u) << "docs/tavrinctl.md lists command " << number << " twice";
      listed[number] = match[2];
    }
  }
  EXPECT_EQ(listed, catalogue)
      << "the table of docs/tavrinctl.md's \"The node's control commands\" is not the catalogue "
         "of service/wire/control_protocol.h";
}

}  // namespace
