// SPDX-License-Identifier: Apache-2.0
#include "snmp/look_up_names.h"

#include <algorithm>
#include <string>
#include <vector>

#include "manager/manager.h"
#include "run/run.h"

void LookUpAgentNames(Run& run) {
  std::vector<std::string> asked;
  for (const LinkRecord& link : run.state.links) {
    if (std::find(asked.begin(), asked.end(), link.host) != asked.end()) {
      continue;
    }
    asked.push_back(link.host);
    run.snmpManager.lookUpEarly(link.host);
  }
}
