// SPDX-License-Identifier: Apache-2.0
#include "run/check_config.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "base/failure.h"
#include "base/host.h"
#include "diag/debug_log.h"
#include "diag/log_text.h"
#include "inputs/ini_config.h"
#include "inputs/number.h"
#include "inputs/readini.h"
#include "run/link_account.h"
#include "usm/user.h"
#include "usm/user_registry.h"

namespace {

constexpr LogText::Kind kField = LogText::Kind::kField;
constexpr char kBuiltIn[] =
    ": a run takes the built-in settings (ServerPort 1625, the built-in "
    "report community, SNMPv1)";

std::string_view KeyWords(KeyForm form) {
  switch (form) {
    case KeyForm::kPassphrase:
      return "a passphrase";
    case KeyForm::kMaster:
      return "a master key (-m)";
    case KeyForm::kLocalized:
      return "a key localised to one engine ID (-l)";
  }
  return {};
}

// "line N refused: <fault>", from a run's "line N: <fault>"; the fault
// that stops the reading (a ServerPort that does not convert, a NUL byte)
// carries no number of its own.
std::string RefusedLine(const std::string& description, size_t stopLine,
                        bool stops) {
  if (stops) {
    std::string what = description;
    if (description == NumberErrorText(NumberError::kNotNumeric)) {
      what += " (ServerPort is not a number)";
    } else if (description == NumberErrorText(NumberError::kOverflow)) {
      what += " (ServerPort is beyond 32 bits)";
    }
    return Cat({"line ", std::to_string(stopLine), " refused: ", what,
                ": the reading stops there, the lines after it are not read"});
  }
  const size_t colon = description.find(": ");
  if (!description.starts_with("line ") || colon == std::string::npos) {
    return Cat({"refused: ", description});
  }
  const std::string_view line = description;
  return Cat({line.substr(0, colon), " refused: ", line.substr(colon + 2)});
}

void SayFile(Host& host, const LogText& text, ManagerSettings& settings,
             ConfigCheck& check, std::optional<IniFaults>& faults) {
  std::string path;
  try {
    path = ConfigFilePath(host);
  } catch (const Failure& failure) {
    check.lines.push_back(
        Cat({"Orvane.ini: not looked for: ",
             text.Show(failure.description(), kField), kBuiltIn}));
    check.faulty = true;
    return;
  }
  const std::string shown =
      Cat({"Orvane.ini: ", text.Show(path, kField), ": "});
  try {
    faults = ApplyConfigFile(host, path, settings,
                             std::numeric_limits<size_t>::max());
  } catch (const Failure& failure) {
    check.lines.push_back(Cat(
        {shown, "cannot be read: ", text.Show(failure.description(), kField),
         kBuiltIn}));
    check.faulty = true;
    return;
  }
  if (!faults) {
    check.lines.push_back(
        Cat({shown,
             "not found (it is looked for above the probe's folder, whose "
             "name must have seven characters)",
             kBuiltIn}));
    check.faulty = true;
    return;
  }
  check.lines.push_back(Cat({shown, "found"}));
}

void SaySettings(const ManagerSettings& settings,
                 std::vector<std::string>& lines) {
  const std::string port = std::to_string(settings.serverPort);
  if (settings.serverPort < 1 || settings.serverPort > 65535) {
    lines.push_back(Cat({"ServerPort: ", port,
                         ": outside 1 to 65535, so no report can leave (a "
                         "run ends at its report)"}));
  } else {
    lines.push_back(
        Cat({"ServerPort: ", port, ": the report goes to 127.0.0.1:", port}));
  }
  if (settings.setCommunity.empty()) {
    lines.push_back(
        "SnmpAgentSetComm: empty: the report goes with an empty "
        "community");
  } else if (settings.setCommunity == DefaultSettings().setCommunity) {
    lines.push_back(
        "SnmpAgentSetComm: set, to the built-in community (not "
        "shown)");
  } else {
    lines.push_back("SnmpAgentSetComm: set (not shown)");
  }
  lines.push_back(settings.getVersion == GetVersion::kV2c
                      ? "SnmpGetVersion: 2c: a community is asked over SNMPv2c"
                      : "SnmpGetVersion: 1: a community is asked over SNMPv1");
  lines.push_back(
      settings.acceptOtherAddress
          ? "SnmpAcceptOtherAddress: 1: an SNMPv1 or SNMPv2c answer counts "
            "from another address of the agent too"
          : "SnmpAcceptOtherAddress: 0: an SNMPv1 or SNMPv2c answer counts "
            "only from the address asked");
}

}  // namespace

std::string UserWords(const UsmUser& user) {
  switch (user.level()) {
    case SecurityLevel::kNoAuthNoPriv:
      return "noAuthNoPriv: no authentication, no privacy";
    case SecurityLevel::kAuthNoPriv:
      return Cat({"authNoPriv: ", AuthProtocolName(user.auth()), " by ",
                  KeyWords(user.auth_key_given())});
    case SecurityLevel::kAuthPriv:
      return Cat({"authPriv: ", AuthProtocolName(user.auth()), " by ",
                  KeyWords(user.auth_key_given()), ", ",
                  PrivProtocolName(user.priv()), " by ",
                  KeyWords(user.priv_key_given())});
  }
  return {};
}

ConfigCheck CheckConfig(Host& host, const LogText& text) {
  ConfigCheck check;
  ManagerSettings settings = DefaultSettings();
  std::optional<IniFaults> faults;
  SayFile(host, text, settings, check, faults);
  SaySettings(settings, check.lines);
  UserRegistry& users = settings.v3Users;
  for (const std::string& name : users.AllNames()) {
    const UsmUser* user = users.Find(name);
    check.lines.push_back(
        Cat({"SNMPv3 user ", text.Show(name, kField), ": ",
             user != nullptr ? UserWords(*user)
                             : "refused: a run never asks as it, nor sends "
                               "its name as a community"}));
  }
  users.Clear();
  if (!faults) return check;
  const size_t count = faults->listed.size();
  for (size_t i = 0; i < count; ++i) {
    const bool stops = faults->stopLine != 0 && i == faults->stopListed;
    check.lines.push_back(RefusedLine(text.Show(faults->listed[i], kField),
                                      faults->stopLine, stops));
  }
  check.faulty = check.faulty || count > 0;
  return check;
}

std::vector<std::string> CheckDebugLog(Host& host, const LogText& text) {
  std::vector<std::string> lines;
  const std::string folder = host.ProgramDir();
  const std::string trigger = LogPath(folder, Log::kUnnumbered, 0);
  const std::string shown =
      Cat({"trigger file ", text.Show(trigger, kField), ": "});
  bool present = false;
  try {
    present = TriggerFileExists(host);
    if (!present) {
      lines.push_back(Cat({shown,
                           "absent (or no regular file: a symbolic link there "
                           "turns no debug log on): runs write no debug log"}));
    } else {
      lines.push_back(Cat({shown,
                           "present: runs write debug logs (this check "
                           "writes none)"}));
      if (!host.MayWrite(trigger)) {
        lines.push_back(Cat({shown,
                             "not writable by this user: a run that logs a "
                             "configuration problem or an argument error "
                             "ends with exit status 1"}));
      }
    }
  } catch (const Failure& failure) {
    lines.push_back(Cat({shown, "cannot be examined: ",
                         text.Show(failure.description(), kField),
                         ": a run ends at once, with exit status 1, and "
                         "reports nothing"}));
  }
  const std::string folderShown =
      Cat({"log folder ", text.Show(folder, kField), ": "});
  if (host.MayWrite(folder)) {
    lines.push_back(Cat({folderShown, "writable by this user"}));
  } else if (present) {
    lines.push_back(Cat({folderShown,
                         "not writable by this user: with the trigger file, "
                         "a run of a test that has no log yet ends with exit "
                         "status 1 and reports nothing"}));
  } else {
    lines.push_back(Cat({folderShown,
                         "not writable by this user (it must be, for the "
                         "debug log to be turned on)"}));
  }
  return lines;
}
