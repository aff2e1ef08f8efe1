// SPDX-License-Identifier: Apache-2.0
#ifndef ZORVEL_INPUTS_READINI_H_
#define ZORVEL_INPUTS_READINI_H_

#include <cstddef>
#include <optional>
#include <string>

#include "inputs/ini_config.h"

class Host;
struct Run;

// The configuration file is read whole; a larger one is refused.
constexpr size_t kMaxConfigBytes = 1 << 20;

// DefaultSettings is what a run starts from: ServerPort 1625, the built-in
// report community, SNMPv1, no answer from another address, no users.
ManagerSettings DefaultSettings();

// ConfigFilePath is where the run looks for "Orvane.ini": ConfigPath of the
// program's folder. Throws Failure when that folder cannot be found or its
// path is too short.
std::string ConfigFilePath(Host& host);

// ApplyConfigFile applies the file at `path` to `settings` (ApplyIni, at
// most `listed` faulty lines listed) and returns what was wrong in it;
// nullopt, `settings` unchanged, when there is no file there. The file's
// buffer is wiped on every path. Throws Failure, with `settings`
// unchanged, as Host::ReadFile does: a file that cannot be opened or read,
// is no regular file, or holds more than kMaxConfigBytes.
std::optional<IniFaults> ApplyConfigFile(Host& host, const std::string& path,
                                         ManagerSettings& settings,
                                         size_t listed);

// Readini sets serverPort, setCommunity, getVersion, acceptOtherAddress and
// the SNMPv3 users (run.v3Users): first the defaults (1625, the built-in
// community, SNMPv1, no, no users), then what the manager's configuration
// file "Orvane.ini" says (ApplyIni, ini_config.h) in the folder above the
// program's seven-character folder, when there is one. Of the users, only
// the one the read community names (slot 4 of the command line) is kept
// (with the names that differ from it only in letter case, as refusals):
// the others' passphrases and keys are wiped as soon as the file is read,
// and so is the file's buffer, on every path.
//
// It never ends the run: each faulty line is logged (debug on) as
// "(Readini) line N: ..." (at most IniFaults::kListed of them, then one
// line counting the rest), with the line's number and never a word of its
// text; a fault of the product's own keys or of the file (unreadable, too
// large, not text, not a regular file: a FIFO, device or folder is logged
// and read as no file) stops the reading with the values assigned so far.
void Readini(Run& run);

#endif  // ZORVEL_INPUTS_READINI_H_
