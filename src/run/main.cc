// SPDX-License-Identifier: Apache-2.0
// zorveltest: a one-shot, silent link-test probe. See README.md.
#include <exception>
#include <memory>

#include "base/host_posix.h"
#include "manager/manager.h"
#include "run/check.h"
#include "run/test_run.h"
#include "snmp/response_handler.h"
#include "state/run.h"
#include "transport/udp_socket.h"
#include "usm/user_registry.h"

int main(int argc, char** argv) {
  PosixHost host(argc, argv);
  try {
    const std::unique_ptr<DatagramSocket> socket = MakeUdpSocket(host);
    // --check is read only as the first argument (run/check.h).
    if (argc > 1 && argv[1] == kCheckArgument) return RunCheck(host, *socket);
    SnmpManager manager(*socket, host);
    UserRegistry users;
    Run run{{}, host, manager, snmpManager_Response, users};
    RunTest(run);
  } catch (const std::exception& failure) {
    host.AbortRun(failure.what());
  }
  return 0;
}
