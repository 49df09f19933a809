/*
 * Runs tshark as a child process and turns its text output into problem lines or rows of fields.
 * TraceReader::command() builds the arguments, output_of() collects the output, and the decode
 * functions split it. A failed run gives nullopt, which callers must keep apart from an empty
 * result.
 */
#include "tshark_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "spawn/spawn.h"

namespace tavrin::sna::testing {

std::string find_tshark() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in the middle of PATH means the current directory; an unset PATH gives no
    // entries and so an empty result.
    const std::string candidate = (dir.empty() ? "." : dir) + "/tshark";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::optional<std::string> output_of(const std::vector<std::string>& args) {
  int out[2];
  // Close-on-exec keeps the pipe ends out of other programs; a stray write end would hold off end
  // of file.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  spawn::SpawnRequest request;
  request.argv = args;
  request.output = out[1];
  std::string error;
  const pid_t pid = spawn::spawn_process(request, error);
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // Reads to end of file before waiting, since a child blocked on a full pipe would never exit. An
  // interrupted read goes round again.
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

std::vector<std::string> TraceReader::command(const std::vector<std::string>& options) const {
  std::vector<std::string> args = {tshark, "-r", path};
  for (int first : first_ports) {
    // A first port of 12000 maps 12000 to 12004 to LLC.
    for (int offset = 0; offset < 5; ++offset) {
      args.push_back("-d");
      args.push_back("udp.port==" + std::to_string(first + offset) + ",llc");
    }
  }
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

namespace {

std::vector<std::string> split(const std::string& text, char on) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, on)) parts.push_back(part);
  return parts;
}

}  // namespace

std::optional<std::vector<std::string>> decode_problems(const TraceReader& reader) {
  const auto verbose = output_of(reader.command({"-V"}));
  const auto expert = output_of(reader.command({"-q", "-z", "expert"}));
  if (!verbose || !expert) return std::nullopt;
  std::vector<std::string> problems;
  for (const auto& line : split(*verbose, '\n')) {
    std::string lower = line;
    // tolower() is undefined for negative char values, hence the cast.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* bad : {"malformed", "[expert", "exception occurred", "dissector bug",
                            "cut short"}) {
      if (lower.find(bad) != std::string::npos) {
        problems.push_back(line);
        // Lists a line once even if several markers match.
        break;
      }
    }
  }
  for (const auto& line : split(*expert, '\n')) {
    if (line.find_first_not_of(" ") != std::string::npos) problems.push_back(line);
  }
  return problems;
}

std::optional<std::vector<std::vector<std::string>>> decode_fields(
    const TraceReader& reader, const std::vector<std::string>& names) {
  std::vector<std::string> options = {"-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,"};
  for (const auto& n : names) {
    options.push_back("-e");
    options.push_back(n);
  }
  const auto text = output_of(reader.command(options));
  if (!text) return std::nullopt;
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : split(*text, '\n')) {
    auto fields = split(line, '\t');
    // split() drops a trailing empty field, so "5", tab, tab gives two parts; resizing restores
    // one column per name.
    fields.resize(names.size());
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace tavrin::sna::testing
