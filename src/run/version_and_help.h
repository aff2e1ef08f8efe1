// SPDX-License-Identifier: Apache-2.0
// --version and --help, each the only argument: answered on standard
// output. --check as the first argument is a check (run/check.h); every
// other command line runs as a test run.
#ifndef ZORVEL_RUN_VERSION_AND_HELP_H_
#define ZORVEL_RUN_VERSION_AND_HELP_H_

class Host;

// AnswerVersionOrHelp writes "zorveltest VERSION" (the project's version)
// when the only argument is --version, or a short usage when it is --help,
// to standard output and returns true; it writes nothing, no log either,
// and returns false for any other command line. Throws Failure when
// standard output cannot be written.
bool AnswerVersionOrHelp(Host& host);

#endif  // ZORVEL_RUN_VERSION_AND_HELP_H_
