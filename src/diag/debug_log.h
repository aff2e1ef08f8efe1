// SPDX-License-Identifier: Apache-2.0
// The debug log: the trigger test and the one way lines are appended.
//
// With the trigger file "zorveldebug.txt" present in the program's directory
// at start, the run appends CR LF-terminated lines to it (the unnumbered log)
// and to "zorveldebug-<testId>.txt" beside it (the numbered log). Without it,
// no log file is opened, created or changed. A log file must be a regular
// file with one name: the run never writes through a symbolic or hard link.
#ifndef ZORVEL_DIAG_DEBUG_LOG_H_
#define ZORVEL_DIAG_DEBUG_LOG_H_

#include <cstdint>
#include <initializer_list>
#include <string>

#include "diag/log_lines.h"

class Host;
class LogText;

enum class Log { kUnnumbered, kNumbered };

// LogPath is the file of `log` in `programDir`; the numbered log's name is
// made from `testId`, so a run that has not read its test number yet writes
// to the log of test 0.
std::string LogPath(const std::string& programDir, Log log, int32_t testId);

// TriggerFileExists is true when the trigger file is a regular file, not a
// symbolic link: a link there would be a log that cannot be written. Throws
// Failure when the program's directory or the file cannot be examined.
bool TriggerFileExists(Host& host);

// LogBytes is `lines`, each ended by CR LF, as one write appends them: text
// from outside shows as `text` shows it (LogText).
std::string LogBytes(const LogText& text, std::initializer_list<LogLine> lines);

#endif  // ZORVEL_DIAG_DEBUG_LOG_H_
