// SPDX-License-Identifier: Apache-2.0
// USM Reports; see usm_reports.h.
#include "codec/usm_reports.h"

#include <string_view>

#include "codec/message.h"
#include "codec/scoped_pdu.h"
#include "codec/v3_message.h"

namespace {

constexpr std::string_view kUsmStatsPrefix = "1.3.6.1.6.3.15.1.1.";

}  // namespace

std::string UsmStatOid(UsmStat stat) {
  return std::string(kUsmStatsPrefix) + std::to_string(static_cast<int>(stat)) +
         ".0";
}

std::optional<std::string> EncodeDiscoveryRequest(int32_t msg_id,
                                                  int32_t request_id,
                                                  int32_t max_size) {
  ScopedPdu scoped;
  scoped.pdu.pdu = kTagGetRequest;
  scoped.pdu.request_id = request_id;
  const std::optional<std::string> data = EncodeScopedPdu(scoped);
  if (!data) return std::nullopt;
  V3Message message;
  message.msg_id = msg_id;
  message.max_size = max_size;
  message.flags = kFlagReportable;
  message.data = *data;
  std::optional<V3Bytes> bytes = EncodeV3Message(message);
  if (!bytes) return std::nullopt;
  return std::move(bytes->bytes);
}
