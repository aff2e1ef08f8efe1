// SPDX-License-Identifier: Apache-2.0
#include "state/run_log.h"

#include "base/failure.h"
#include "base/host.h"
#include "diag/time_stamp.h"
#include "state/run.h"
#include "state/wait.h"

// Error reports funnel down to one exit: the tagged form builds a single stamped line for
// ReportAndEnd, which logs through AppendLog only with debug on, then has the host end the run.
void AppendLog(Run& run, Log log, std::initializer_list<LogLine> lines) {
  run.host.AppendFile(LogPath(run.host.ProgramDir(), log, run.state.testId),
                      LogBytes(run.logText, lines));
}

void ReportAndEnd(Run& run, Log log, std::initializer_list<LogLine> lines) {
  // Copied before the append, so the lines are kept even when writing the log throws.
  if (run.endLines != nullptr) {
    for (const LogLine& line : lines) {
      run.endLines->push_back(line.Show(run.logText));
    }
  }
  if (run.state.debugOn) {
    AppendLog(run, log, lines);
    // Set after the append, so a throw there leaves it false for the caller's own report, and
    // before the wait, which runs the answer handler.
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
