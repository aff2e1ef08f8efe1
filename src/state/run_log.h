// SPDX-License-Identifier: Apache-2.0
// The run's debug log: the one way its lines are appended, and the error
// reports that end the run.
#ifndef ZORVEL_STATE_RUN_LOG_H_
#define ZORVEL_STATE_RUN_LOG_H_

#include <initializer_list>
#include <string_view>

#include "diag/debug_log.h"
#include "diag/log_lines.h"

class Failure;
struct Run;

// AppendLog appends `lines`, each ended by CR LF, to `log` in one write, so
// runs that share a log never tear or interleave each other's lines. Text
// from outside shows as LogText does, hiding the read community as the
// command line holds it (run.logText). Throws Failure when the file cannot
// be opened or written, or is a link or no regular file.
void AppendLog(Run& run, Log log, std::initializer_list<LogLine> lines);

// ReportAndEnd ends the run. With debug on it first appends `lines` to `log`
// in one write and waits 500 ms, answers still being handled. A failure to
// write the lines passes to the caller, whose own report takes it over.
[[noreturn]] void ReportAndEnd(Run& run, Log log,
                               std::initializer_list<LogLine> lines);

// ReportTaggedAndEnd is ReportAndEnd with the line
// "<stamp> (<procedure>) <description>" in the numbered log.
[[noreturn]] void ReportTaggedAndEnd(Run& run, std::string_view procedure,
                                     const Failure& failure);

#endif  // ZORVEL_STATE_RUN_LOG_H_
