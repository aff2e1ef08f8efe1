// SPDX-License-Identifier: Apache-2.0
// The error reports that end the run.
#ifndef ZORVEL_DIAG_ERROR_REPORT_H_
#define ZORVEL_DIAG_ERROR_REPORT_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "diag/debug_log.h"
#include "diag/log_lines.h"

class Failure;
struct Run;

// ReportAndEnd ends the run. With debug on it first appends `lines` to `log`
// in one write and waits 500 ms, answers still being handled. A failure to
// write the lines passes to the caller, whose own report takes it over.
[[noreturn]] void ReportAndEnd(Run& run, Log log,
                               std::initializer_list<LogLine> lines);

// ReportTaggedAndEnd is ReportAndEnd with the line
// "<stamp> (<procedure>) <description>" in the numbered log.
[[noreturn]] void ReportTaggedAndEnd(Run& run, std::string_view procedure,
                                     const Failure& failure);

#endif  // ZORVEL_DIAG_ERROR_REPORT_H_
