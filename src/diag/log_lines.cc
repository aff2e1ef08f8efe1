// SPDX-License-Identifier: Apache-2.0
#include "diag/log_lines.h"

namespace {

std::string Concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

std::string ArgumentErrorLine(std::string_view stamp) {
  return Concat({stamp, " Argument Error"});
}

std::string UntimedCommandLine(std::string_view masked) {
  return Concat({"CommandLine = ", masked});
}

std::string CommandLineLine(std::string_view stamp, std::string_view masked) {
  return Concat({stamp, " CommandLine = ", masked});
}

std::string ReadCmdLineErrorLine(std::string_view stamp,
                                 std::string_view description) {
  return Concat({stamp, description});
}

std::string TaggedErrorLine(std::string_view stamp, std::string_view procedure,
                            std::string_view description) {
  return Concat({stamp, " (", procedure, ") ", description});
}

std::string ManagerStartedLine(std::string_view stamp, std::string_view address,
                               int32_t port) {
  return Concat({stamp, " SNMP Manager Started, IP=", address,
                 ", Port=", std::to_string(port)});
}

std::string ManagerFailedLine(std::string_view stamp) {
  return Concat({stamp, " SNMP Manager Failed to Start"});
}

std::string SnmpGetLine(std::string_view stamp, int32_t requestId,
                        std::string_view host, std::string_view oid) {
  return Concat({stamp, " --> snmp_get\t", std::to_string(requestId), "\t",
                 host, "\t****\t", oid});
}

std::string SnmpRespLine(std::string_view stamp, int32_t requestId,
                         std::string_view name, std::string_view value) {
  return Concat({stamp, " <-- snmp_resp\t", std::to_string(requestId), "\t",
                 EscapeControls(name), "\t", EscapeControls(value)});
}

std::string VerdictLine(std::string_view stamp, int upCount) {
  if (upCount == 0) return Concat({stamp, " Test is down (all links are down)"});
  if (upCount == 4) return Concat({stamp, " Test is up (all links are up)"});
  return Concat({stamp, " Test is noResp (one or more links is down)"});
}

std::string SetSentLine(std::string_view stamp, int32_t serverPort,
                        int16_t status) {
  return Concat({stamp, " Set Command Sent to 127.0.0.1:",
                 std::to_string(serverPort), "\tStatus = ",
                 std::to_string(status)});
}

std::string SetResponseLine(std::string_view stamp, int32_t serverPort) {
  return Concat(
      {stamp, " Set Response from 127.0.0.1:", std::to_string(serverPort)});
}

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}
