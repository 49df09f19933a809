/*
 * Turns a definition into a spawn request whose output and error both go to the TP's log, and
 * opens that log first, so a log that cannot be opened means no process.
 */
#include "tp_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "spawn/spawn.h"

namespace tavrin::node {

std::string tp_log_path(const NodeConfig& node, const std::string& tp_name) {
  return node.state_dir + "/tp-" + tp_name + ".log";
}

pid_t launch_tp(const TpDefinition& definition, const std::map<std::string, std::string>& extra_env,
                const std::string& log_path, std::int64_t& log_offset, std::string& error) {
  spawn::SpawnRequest request;
  request.argv.push_back(definition.command);
  request.argv.insert(request.argv.end(), definition.arguments.begin(), definition.arguments.end());
  spawn::Environment env = spawn::current_environment();
  for (const auto& [key, value] : definition.environment) env[key] = value;
  // Assigned last, so a variable in extra_env replaces one of the same name from the definition,
  // which in turn replaces the node's own.
  for (const auto& [key, value] : extra_env) env[key] = value;
  request.environment = std::move(env);
  request.directory = definition.directory;

  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (log_fd < 0) {
    error = log_path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat info{};
  // Taken before the spawn: a log already holding 1200 bytes gives 1200, a new one 0.
  log_offset = ::fstat(log_fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
  request.output = log_fd;
  request.error = log_fd;
  const pid_t pid = spawn::spawn_process(request, error);
  ::close(log_fd);
  return pid;
}

}  // namespace tavrin::node
