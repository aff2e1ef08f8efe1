// SPDX-License-Identifier: Apache-2.0
#include "inputs/readini.h"

#include <string.h>

#include <optional>
#include <string>

#include "base/failure.h"
#include "diag/debug_log.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "inputs/ini_config.h"
#include "run/host.h"
#include "run/run.h"

#ifndef ZORVEL_DEFAULT_SET_COMMUNITY
#error "ZORVEL_DEFAULT_SET_COMMUNITY is set by the build"
#endif

namespace {

constexpr int32_t kDefaultServerPort = 1625;

void ReadConfigFile(Run& run) {
  const std::optional<std::string> path = ConfigPath(run.host.ProgramDir());
  if (!path) {
    throw Failure("Path not found: the program folder's path is too short");
  }
  if (!run.host.IsRegularFile(*path)) return;
  std::string content = run.host.ReadFile(*path, kMaxConfigBytes);
  ManagerSettings settings{run.state.serverPort, run.state.setCommunity,
                           run.state.getVersion, std::move(run.state.v3Users),
                           run.state.acceptOtherAddress};
  const std::optional<std::string> failure = ApplyIni(content, settings);
  // The file may hold passphrases: they live on only in the users.
  explicit_bzero(content.data(), content.size());
  run.state.serverPort = settings.serverPort;
  run.state.setCommunity = settings.setCommunity;
  run.state.acceptOtherAddress = settings.acceptOtherAddress;
  run.state.getVersion = settings.getVersion;
  run.state.v3Users = std::move(settings.v3Users);
  if (failure) throw Failure(*failure);
}

}  // namespace

void Readini(Run& run) {
  run.state.serverPort = kDefaultServerPort;
  run.state.setCommunity = ZORVEL_DEFAULT_SET_COMMUNITY;
  run.state.getVersion = GetVersion::kV1;
  run.state.v3Users.clear();
  try {
    ReadConfigFile(run);
  } catch (const Failure& failure) {
    if (run.state.debugOn) {
      AppendLog(run, Log::kUnnumbered,
                {TaggedErrorLine(TimeStamp(run.host), "Readini",
                                 failure.description())});
    }
  }
}
