/*
 * Writes log lines to standard error. The four log functions hand their level and tag to write,
 * which drops what is below g_level and stamps the rest with local time and g_node. Both are plain
 * globals without a lock, to be set before other threads log.
 */
#include "node_log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace tavrin::node {
namespace {

LogLevel g_level = LogLevel::kInfo;
std::string g_node = "tavrind";

void write(LogLevel level, const char* tag, const std::string& text) {
  // Relies on LogLevel being declared from least to most severe.
  if (level < g_level) return;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s.%03ld %s %s: %s\n", stamp, static_cast<long>(now.tv_usec / 1000), tag,
               g_node.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace

void set_log_level(LogLevel level) { g_level = level; }

// An unknown text returns false and leaves level as it was.
bool parse_log_level(const std::string& text, LogLevel& level) {
  if (text == "debug") level = LogLevel::kDebug;
  else if (text == "info") level = LogLevel::kInfo;
  else if (text == "warning") level = LogLevel::kWarning;
  else if (text == "error") level = LogLevel::kError;
  else return false;
  return true;
}

void set_log_node(const std::string& node) { g_node = node; }

void log_debug(const std::string& text) { write(LogLevel::kDebug, "debug", text); }
void log_info(const std::string& text) { write(LogLevel::kInfo, "info", text); }
void log_warning(const std::string& text) { write(LogLevel::kWarning, "warning", text); }
void log_error(const std::string& text) { write(LogLevel::kError, "error", text); }

}  // namespace tavrin::node
