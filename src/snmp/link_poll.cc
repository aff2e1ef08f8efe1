// SPDX-License-Identifier: Apache-2.0
#include "snmp/link_poll.h"

#include "base/failure.h"
#include "base/host.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "manager/manager.h"
#include "state/run.h"
#include "state/run_log.h"
#include "state/wait.h"
#include "usm/nettle_library.h"
#include "usm/user.h"
#include "usm/user_registry.h"

namespace {

constexpr int kAttempts = 2;
// The manager keeps every request of a run for its answers by this count.
static_assert(kAttempts <= SnmpManager::kAttemptsPerLink);

// Says once per run, debug on, why no GET goes out.
void LogUnusableUser(Run& run, UserRegistry::Known known) {
  if (!run.state.debugOn || run.state.refusedUserLogged) return;
  run.state.refusedUserLogged = true;
  AppendLog(
      run, Log::kNumbered,
      {TaggedErrorLine(TimeStamp(run.host), "SnmpSend",
                       known == UserRegistry::Known::kRefused
                           ? "the read community names an SNMPv3 user that "
                             "Orvane.ini refused: no GET sent, links not up"
                           : "the read community names an SNMPv3 user of "
                             "Orvane.ini in another letter case: no GET sent, "
                             "links not up")});
}

// Whether the crypto library `user` needs (none without authentication) is
// loaded. When it cannot be loaded, says so once per run, on stderr and
// (debug on) in the log, and is false for the rest of the run: its GETs
// would all fail alike.
bool CryptoLibraryReady(Run& run, const UsmUser& user) {
  if (user.level() == SecurityLevel::kNoAuthNoPriv) return true;
  if (run.state.cryptoLibraryFailed) return false;
  try {
    Nettle();
    return true;
  } catch (const Failure& failure) {
    run.state.cryptoLibraryFailed = true;
    run.host.Warn(
        run.logText.Show(failure.description() + ": SNMPv3 links not up",
                         LogText::Kind::kField));
    if (run.state.debugOn) {
      AppendLog(run, Log::kNumbered,
                {TaggedErrorLine(
                    TimeStamp(run.host), "SnmpSend",
                    failure.description() + ": no GET sent, links not up")});
    }
    return false;
  }
}

}  // namespace

std::string ExpectedOid(int32_t ifIndex) {
  return "1.3.6.1.2.1.2.2.1.8." + std::to_string(ifIndex);
}

void CheckLinkStatus(Run& run) {
  RunState& state = run.state;
  try {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const int64_t deadline = AnswerDeadline(run);
      state.getAnswered = false;
      if (!SnmpSend(run, deadline)) return;
      WaitForAnswer(run, state.getAnswered, deadline);
      if (state.getAnswered) return;
    }
  } catch (const Failure& failure) {
    ReportTaggedAndEnd(run, "CheckLinkStatus", failure);
  }
}

int64_t LookupGiveUpMs(int64_t deadline) {
  return (deadline + 1) * 1000 - kAnswerRoomMs;
}

bool SnmpSend(Run& run, int64_t deadline) {
  RunState& state = run.state;
  SnmpManager& manager = run.snmpManager;
  try {
    const LinkRecord* link = state.Link(state.currentLink);
    if (link == nullptr) throw Failure("Subscript out of range");
    if (!link->agentWithoutPort.empty()) {
      throw Failure("the agent \"" + link->agentWithoutPort +
                    "\" has no port: write the host, \":\" and the UDP "
                    "port, as " +
                    link->agentWithoutPort + ":161");
    }
    // A user whose line was refused or not read, or whose name differs only
    // in letter case, is never asked for as a community: that would send
    // its name in clear, over a weaker protocol than meant.
    UsmUser* user = run.v3Users.Find(state.getCommunity);
    if (user == nullptr) {
      const UserRegistry::Known known = run.v3Users.Knows(state.getCommunity);
      if (known == UserRegistry::Known::kRefused ||
          known == UserRegistry::Known::kOtherCase) {
        LogUnusableUser(run, known);
        return false;
      }
    }
    // The command line takes any 32-bit index, but no OID names a negative
    // one (sub-identifiers are unsigned): the GET cannot be composed, and
    // the run ends here, as for any GET that cannot be, before its line is
    // logged. Index 0 is asked like any other.
    if (link->ifIndex < 0) {
      throw Failure("the interface index " + std::to_string(link->ifIndex) +
                    " is negative: interfaces are numbered from 1");
    }
    if (user != nullptr && !CryptoLibraryReady(run, *user)) return false;
    manager.reset();
    manager.setRemoteHost(link->host);
    manager.setRemotePort(link->port);
    manager.setLookupDeadline(LookupGiveUpMs(deadline));
    // A community that names an SNMPv3 user of Orvane.ini asks as that
    // user; any other is a community, over SNMPv1 or SNMPv2c as set there.
    if (user != nullptr) {
      manager.setProtocolVersion(3);
      manager.setV3User(user);
    } else {
      manager.setProtocolVersion(state.getVersion == GetVersion::kV2c ? 2 : 1);
      manager.setCommunity(state.getCommunity);
    }
    state.requestId += 1;
    manager.setRequestId(state.requestId);
    manager.setVarCount(1);
    manager.setVarName(0, ExpectedOid(link->ifIndex));
    if (state.debugOn) {
      AppendLog(run, Log::kNumbered,
                {SnmpGetLine(TimeStamp(run.host), state.requestId, link->host,
                             manager.varName(0))});
    }
    manager.sendGetRequest();
    // A GET whose name's lookup could not run never left, and no answer
    // can come: the link is not up, and the line after its snmp_get line
    // says so.
    if (!manager.lookupCannotRun().empty()) {
      if (state.debugOn) {
        AppendLog(run, Log::kNumbered,
                  {LookupCannotRunLine(TimeStamp(run.host), link->host,
                                       manager.lookupCannotRun())});
      }
      return false;
    }
    return true;
  } catch (const Failure& failure) {
    ReportTaggedAndEnd(run, "SnmpSend", failure);
  }
}
