// SPDX-License-Identifier: Apache-2.0
#include "diag/error_report.h"

#include "base/failure.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "run/host.h"
#include "run/run.h"
#include "run/wait.h"

void ReportAndEnd(Run& run, Log log, std::initializer_list<LogLine> lines) {
  if (run.state.debugOn) {
    AppendLog(run, log, lines);
    run.endingRun = true;
    WaitMs(run, 500);
  }
  run.host.EndRun();
}

void ReportTaggedAndEnd(Run& run, std::string_view procedure,
                        const Failure& failure) {
  ReportAndEnd(
      run, Log::kNumbered,
      {TaggedErrorLine(TimeStamp(run.host), procedure, failure.description())});
}
