/*
 * Turns a definition into one spawn request: command and arguments, merged environment, working
 * folder, and one log descriptor for both output streams.
 */
#include "tp_launcher.h"

#include "spawn/spawn.h"

namespace tavrin::node {

pid_t launch_tp(const config::TpDefinition& definition,
                const std::map<std::string, std::string>& extra_env, int log_fd,
                std::string& error) {
  spawn::SpawnRequest request;
  request.argv.push_back(definition.command);
  request.argv.insert(request.argv.end(), definition.arguments.begin(), definition.arguments.end());
  spawn::Environment env = spawn::current_environment();
  // Later assignments win: a definition's value replaces an inherited one, and extra_env replaces
  // both.
  for (const auto& [key, value] : definition.environment) env[key] = value;
  for (const auto& [key, value] : extra_env) env[key] = value;
  request.environment = std::move(env);
  request.directory = definition.directory;

  request.output = log_fd;
  request.error = log_fd;
  return spawn::spawn_process(request, error);
}

}  // namespace tavrin::node
