// SPDX-License-Identifier: Apache-2.0
#include "inputs/readini.h"

#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/host.h"
#include "base/secret.h"
#include "diag/debug_log.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "inputs/command_line.h"
#include "inputs/ini_config.h"
#include "state/run.h"
#include "state/run_log.h"
#include "usm/user_registry.h"

#ifndef ZORVEL_DEFAULT_SET_COMMUNITY
#error "ZORVEL_DEFAULT_SET_COMMUNITY is set by the build"
#endif

namespace {

constexpr int32_t kDefaultServerPort = 1625;

void LogFault(Run& run, const std::string& description) {
  if (!run.state.debugOn) return;
  AppendLog(run, Log::kUnnumbered,
            {TaggedErrorLine(TimeStamp(run.host), "Readini", description)});
}

}  // namespace

ManagerSettings DefaultSettings() {
  return ManagerSettings{kDefaultServerPort, ZORVEL_DEFAULT_SET_COMMUNITY,
                         GetVersion::kV1, UserRegistry(), false};
}

std::string ConfigFilePath(Host& host) {
  const std::optional<std::string> path = ConfigPath(host.ProgramDir());
  if (!path) {
    throw Failure("Path not found: the program folder's path is too short");
  }
  return *path;
}

std::optional<IniFaults> ApplyConfigFile(Host& host, const std::string& path,
                                         ManagerSettings& settings,
                                         size_t listed) {
  const std::optional<Secret> content = host.ReadFile(path, kMaxConfigBytes);
  if (!content) return std::nullopt;  // no file: the defaults
  return ApplyIni(content->view(), settings, listed);
}

void Readini(Run& run) {
  ManagerSettings settings = DefaultSettings();
  IniFaults faults;
  try {
    faults = ApplyConfigFile(run.host, ConfigFilePath(run.host), settings,
                             IniFaults::kListed)
                 .value_or(IniFaults());
  } catch (const Failure& failure) {
    faults.listed.push_back(failure.description());
  }
  // The users the read community does not name go at once.
  settings.v3Users.KeepOnly(ReadCommunity(run.host.Arguments()));
  run.state.serverPort = settings.serverPort;
  run.state.setCommunity = std::move(settings.setCommunity);
  run.state.acceptOtherAddress = settings.acceptOtherAddress;
  run.state.getVersion = settings.getVersion;
  run.v3Users = std::move(settings.v3Users);
  for (const std::string& description : faults.listed) {
    LogFault(run, description);
  }
  if (faults.unlisted > 0) {
    LogFault(run, std::to_string(faults.unlisted) + " more faulty lines");
  }
}
