// Run: the one run of this process: its state and the platform it runs on.
//
// Every procedure of the run takes it by reference; the answer handler sees
// the very same instance.
#ifndef ZORVEL_RUN_RUN_H_
#define ZORVEL_RUN_RUN_H_

#include "run/host.h"
#include "run/run_state.h"
#include "snmp/manager.h"

struct Run {
  RunState state;
  Host& host;
  SnmpManager& snmpManager;
};

#endif  // ZORVEL_RUN_RUN_H_
