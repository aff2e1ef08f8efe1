// SPDX-License-Identifier: Apache-2.0
// The user-based security model's Reports (RFC 3414 sections 3.2 and 4): the
// discovery request that draws one, and which usmStats counter a Report
// names. Pure functions, nothing throws.
//
// An agent answers a request it cannot take with a Report PDU (A8) whose
// first variable is the counter it counted the request in:
//
//   1.3.6.1.6.3.15.1.1.1.0  usmStatsUnsupportedSecLevels
//                   .2.0  usmStatsNotInTimeWindows   (sent authenticated,
//                                                     with the agent's time)
//                   .3.0  usmStatsUnknownUserNames
//                   .4.0  usmStatsUnknownEngineIDs   (the answer to discovery)
//                   .5.0  usmStatsWrongDigests
//                   .6.0  usmStatsDecryptionErrors
#ifndef ZORVEL_CODEC_USM_REPORTS_H_
#define ZORVEL_CODEC_USM_REPORTS_H_

#include <cstdint>
#include <optional>
#include <string>

// The usmStats counters, numbered as their last arc but one.
enum class UsmStat {
  kUnsupportedSecLevels = 1,
  kNotInTimeWindows = 2,
  kUnknownUserNames = 3,
  kUnknownEngineIds = 4,
  kWrongDigests = 5,
  kDecryptionErrors = 6,
};

// UsmStatOid is the counter's name in dotted decimal, without a leading dot.
std::string UsmStatOid(UsmStat stat);

// EncodeDiscoveryRequest returns the bytes of a discovery request: msgID
// `msg_id`, msgMaxSize `max_size`, flags reportable only (noAuthNoPriv),
// empty engine ID, user name, context and parameters, engine boots and time
// 0, and a GetRequest with request-id `request_id` and no variables. Nullopt
// when `msg_id` is negative or `max_size` below kMinMaxSize.
std::optional<std::string> EncodeDiscoveryRequest(int32_t msg_id,
                                                  int32_t request_id,
                                                  int32_t max_size);

#endif  // ZORVEL_CODEC_USM_REPORTS_H_
