// SPDX-License-Identifier: Apache-2.0
// zorveltest --check: what an operator runs by hand, before the scheduler
// does, to see what a run would read, ask and conclude, in words.
//
//   zorveltest --check                      Orvane.ini and the debug log
//   zorveltest --check NAME NUMBER ... IF4  the same, then the run itself
//
// The check runs the run's own code (Readini, ReadCmdLine, the lookups,
// StartSnmpManager, CheckLinkStatus, the answer handler and the manager),
// with the same attempts, waits and rules, and takes notes on the way
// (run/link_account.h). It differs from a run in three things only: the
// debug log is off whatever the trigger file says, so no log is opened or
// written (its host writes no file at all, run/check_host.h); the status
// report is never sent; and it prints on standard output, one fact a line,
// plain text. No line shows the report community, the read community
// (an SNMPv3 user named by it is masked too, as in the log), a passphrase
// or a key, nor a word of one.
#ifndef ZORVEL_RUN_CHECK_H_
#define ZORVEL_RUN_CHECK_H_

#include <string_view>

class DatagramSocket;
class Host;

// A check is asked for by this as the first argument, exactly, whatever
// follows it; anywhere else it is an argument like any other.
inline constexpr std::string_view kCheckArgument = "--check";

// The check's exit status.
inline constexpr int kCheckPassed = 0;  // nothing refused; all links up
inline constexpr int kCheckFound = 1;   // something a run would suffer from
inline constexpr int kCheckFailed = 2;  // the check itself could not run

// RunCheck makes the process non-dumpable, then prints what a run on this
// host would make of Orvane.ini, the trigger file and the log folder
// (run/check_config.h). With --check alone it returns kCheckPassed when
// Orvane.ini was found and read and no line was refused, else kCheckFound.
// With more arguments, it then runs the run on them up to its verdict,
// `socket` under the manager: the command line as the run reads it (or why
// the run would refuse it), the names looked up, each link as the run asks
// it (DescribeLink), the test status the run would derive and whether it
// would report it. It returns kCheckPassed when all four links read up,
// else kCheckFound. kCheckFailed when its own folder cannot be found or
// standard output cannot be written.
int RunCheck(Host& host, DatagramSocket& socket);

#endif  // ZORVEL_RUN_CHECK_H_
