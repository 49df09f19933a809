// tavrinctl tplog: one run of a started transaction program's log. The node records where each
// run begins in tp-NAME.log and which file of the log holds it once the log has been rotated
// (the tpruns command); a run's output is what that file holds from there to where the next
// run began in the same file, or to the file's end. Runs that overlapped in time share those
// bytes, as they shared the file. The log is read here, by the operator's own process, never
// through a symbolic link.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "commands.h"
#include "text_layout.h"
#include "control_client.h"
#include "terminal_lines.h"
#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

struct TplogOptions {
  std::string tp_name;
  std::string node;
  long run = 0;  // 1-based; 0: the last
  bool list = false;
};

struct RecordedRun {
  std::int64_t time = 0;
  long pid = 0;
  std::string partner;
  std::int64_t offset = 0;
  std::string end;  // running, exited, unknown
  int exit_code = 0;
  long log_file = 0;  // 0 the log itself, N its N-th rotated file
};

int usage() {
  std::fputs("usage: tavrinctl tplog NAME [--node NODE] [--run N] [--list]\n", stderr);
  return 2;
}

bool parse(const std::vector<std::string>& args, TplogOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--node" && i + 1 < args.size()) {
      options.node = args[++i];
    } else if (arg == "--run" && i + 1 < args.size()) {
      char* end = nullptr;
      options.run = std::strtol(args[++i].c_str(), &end, 10);
      if (end == nullptr || *end != '\0' || options.run < 1) {
        std::fprintf(stderr, "tavrinctl: tplog: --run takes a run number from 1, not %s\n",
                     args[i].c_str());
        return false;
      }
    } else if (arg == "--list") {
      options.list = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tavrinctl: tplog: unknown option %s\n", arg.c_str());
      return false;
    } else if (options.tp_name.empty()) {
      options.tp_name = arg;
    } else {
      std::fprintf(stderr, "tavrinctl: tplog: one TP name only, not also %s\n", arg.c_str());
      return false;
    }
  }
  return !options.tp_name.empty();
}

std::vector<RecordedRun> runs_of(const wire::TpRunsReply& reply) {
  std::vector<RecordedRun> runs;
  for (const auto& r : reply.runs) {
    runs.push_back({r.started, static_cast<long>(r.pid), r.fq_partner_lu_name,
                    static_cast<std::int64_t>(r.log_offset), r.end, r.exit_code,
                    static_cast<long>(r.log_file)});
  }
  return runs;
}

std::string ending_of(const RecordedRun& run) {
  if (run.end == "exited") return "exit code " + std::to_string(run.exit_code);
  if (run.end == "running") return "still running";
  return "exit code unknown (the node stopped before the program ended)";
}

void show_list(const std::string& tp_name, const std::vector<RecordedRun>& runs) {
  std::printf("runs of %s:\n", tp_name.c_str());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RecordedRun& run = runs[i];
    std::printf("%4zu  %s  pid %ld  partner %s  %s\n", i + 1, local_time(run.time).c_str(),
                run.pid, run.partner.c_str(), ending_of(run).c_str());
  }
}

// Writes the log's bytes [from, to) as a terminal would show them; to < 0: to the end of the file.
// A rotated file that is missing was removed by a later rotation.
bool show_bytes(const std::string& path, bool rotated, std::int64_t from, std::int64_t to) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && rotated) {
    std::printf("(the log has been rotated since this run and its file is no longer kept)\n");
    return true;
  }
  if (fd < 0) {
    std::fprintf(stderr, "tavrinctl: tplog: cannot read %s\n", path.c_str());
    return false;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    std::fprintf(stderr, "tavrinctl: tplog: %s is not a plain file\n", path.c_str());
    return false;
  }
  const std::int64_t size = info.st_size;
  if (from > size) {
    ::close(fd);
    std::printf("(the log is shorter now than when this run began: its output is gone)\n");
    return true;
  }
  // The next run's start bounds this one, unless the log was emptied in between.
  const std::int64_t until = to >= from && to <= size ? to : size;
  bool any = false;
  TerminalLines lines([&any](const std::string& line) {
    any = true;
    std::printf("%s\n", line.c_str());
  });
  char buffer[64 * 1024];
  std::int64_t at = from;
  bool ok = true;
  while (at < until) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, until - at));
    const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;  // a file that shrank while being read ends here
      break;
    }
    lines.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    at += n;
  }
  lines.finish();
  ::close(fd);
  if (!ok) std::fprintf(stderr, "tavrinctl: tplog: cannot read %s\n", path.c_str());
  if (ok && !any) std::printf("(no output)\n");
  return ok;
}

}  // namespace

int command_tplog(const Options& given) {
  // The words main read, as this command's own parser takes them.
  std::vector<std::string> args = given.words;
  if (!given.nodes.empty()) args.insert(args.end(), {"--node", given.nodes.front()});
  if (!given.run.empty()) args.insert(args.end(), {"--run", given.run});
  if (given.list) args.push_back("--list");
  TplogOptions options;
  if (!parse(args, options)) return usage();
  if (!choose_node(options.node, options.node)) return 1;
  wire::TpRunsReply reply;
  if (!answered(options.node, ask<wire::ControlCommand::kTpRuns>(options.node, {options.tp_name}, reply))) {
    return 1;
  }
  const std::string log_path = reply.log_path;
  const std::vector<RecordedRun> runs = runs_of(reply);
  if (runs.empty()) {
    std::fprintf(stderr, "tavrinctl: node %s answered tpruns with no run\n", options.node.c_str());
    return 1;
  }
  if (options.list) {
    show_list(options.tp_name, runs);
    return 0;
  }
  const std::size_t count = runs.size();
  const std::size_t number = options.run == 0 ? count : static_cast<std::size_t>(options.run);
  if (number > count) {
    std::fprintf(stderr, "tavrinctl: %s has %zu recorded run%s on node %s; there is no run %zu\n",
                 options.tp_name.c_str(), count, count == 1 ? "" : "s", options.node.c_str(), number);
    return 1;
  }
  const RecordedRun& run = runs[number - 1];
  std::printf("%s run %zu of %zu: started %s, pid %ld, partner %s, %s\n", options.tp_name.c_str(),
              number, count, local_time(run.time).c_str(), run.pid, run.partner.c_str(),
              ending_of(run).c_str());
  // The next run bounds this one when its output is in the same file.
  const bool next_in_file = number < count && runs[number].log_file == run.log_file;
  const std::int64_t next = next_in_file ? runs[number].offset : -1;
  const std::string path =
      run.log_file == 0 ? log_path : log_path + "." + std::to_string(run.log_file);
  return show_bytes(path, run.log_file != 0, run.offset, next) ? 0 : 1;
}

}  // namespace tavrin::ctl
