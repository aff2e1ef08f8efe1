// SPDX-License-Identifier: Apache-2.0
#include "testing/scripted_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "testing/silent_name_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeaderSize = 12;

// A query read: its name in lower case, its type, and where its question
// ends in the datagram.
struct Question {
  std::string name;
  uint16_t type = 0;
  size_t end = 0;
};

// The question of a standard query with one question; nullopt for anything
// else (answers, compressed names in the question, truncated datagrams).
std::optional<Question> ParseQuery(const std::string& query) {
  if (query.size() < kHeaderSize) return std::nullopt;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(query[i]); };
  const bool is_answer = byte(2) & 0x80;
  const uint16_t questions = static_cast<uint16_t>(byte(4) << 8 | byte(5));
  if (is_answer || questions != 1) return std::nullopt;
  Question question;
  size_t at = kHeaderSize;
  for (;;) {
    if (at >= query.size()) return std::nullopt;
    const size_t length = byte(at++);
    if (length == 0) break;
    if (length > 63 || at + length > query.size()) return std::nullopt;
    if (!question.name.empty()) question.name += '.';
    for (size_t i = 0; i < length; ++i) {
      question.name += static_cast<char>(std::tolower(byte(at + i)));
    }
    at += length;
  }
  if (at + 4 > query.size()) return std::nullopt;
  question.type = static_cast<uint16_t>(byte(at) << 8 | byte(at + 1));
  question.end = at + 4;
  return question;
}

void PutU16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xff);
}

// The answer to `query`: its question, then the record of `address` (raw
// bytes; empty: none) under the question's name, or "no such name".
std::string Answer(const std::string& query, const Question& question,
                   bool known, const std::string& address) {
  std::string out = query.substr(0, 2);  // the query's id
  // QR, the query's opcode and RD, AA; RA, and the response code.
  out += static_cast<char>(0x84 | (query[2] & 0x79));
  out += static_cast<char>(known ? 0x80 : 0x83);
  PutU16(out, 1);                        // one question
  PutU16(out, address.empty() ? 0 : 1);  // answers
  PutU16(out, 0);
  PutU16(out, 0);
  out += query.substr(kHeaderSize, question.end - kHeaderSize);
  if (!address.empty()) {
    PutU16(out, 0xc000 | kHeaderSize);  // the question's name
    PutU16(out, question.type);
    PutU16(out, 1);  // IN
    PutU16(out, 0);  // TTL 60 s
    PutU16(out, 60);
    PutU16(out, static_cast<uint16_t>(address.size()));
    out += address;
  }
  return out;
}

// The raw bytes of an address text of `type`; empty when there is none.
std::string AddressBytes(const std::string& text, uint16_t type) {
  if (text.empty()) return "";
  if (type == ScriptedNameServer::kTypeA) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return "";
    return std::string(reinterpret_cast<const char*>(&address), 4);
  }
  in6_addr address{};
  if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return "";
  return std::string(reinterpret_cast<const char*>(&address), 16);
}

}  // namespace

ScriptedNameServer::ScriptedNameServer(const std::string& address,
                                       std::map<std::string, Name> names) {
  for (auto& [name, script] : names) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    names_[lower] = script;
  }
  socket_ = NameServerSocket(address);
  thread_ = std::thread(&ScriptedNameServer::Serve, this);
}

ScriptedNameServer::~ScriptedNameServer() {
  stop_ = true;
  thread_.join();
  close(socket_);
}

int ScriptedNameServer::Queries(const std::string& name, uint16_t type) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = counts_.find({name, type});
  return found == counts_.end() ? 0 : found->second;
}

void ScriptedNameServer::Serve() {
  struct Due {
    Clock::time_point at;
    sockaddr_in to;
    std::string answer;
  };
  std::vector<Due> due;  // answers not yet sent
  char buffer[1500];
  while (!stop_) {
    const Clock::time_point now = Clock::now();
    for (auto it = due.begin(); it != due.end();) {
      if (it->at > now) {
        ++it;
        continue;
      }
      sendto(socket_, it->answer.data(), it->answer.size(), 0,
             reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
      it = due.erase(it);
    }
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, 5) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t length =
        recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0) continue;
    ++queries_;
    const std::string query(buffer, static_cast<size_t>(length));
    const std::optional<Question> question = ParseQuery(query);
    if (!question) continue;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++counts_[{question->name, question->type}];
    }
    const auto name = names_.find(question->name);
    if (name == names_.end()) {
      due.push_back({Clock::now(), from, Answer(query, *question, false, "")});
      continue;
    }
    const bool a = question->type == kTypeA;
    const bool aaaa = question->type == kTypeAaaa;
    const std::string address = a ? AddressBytes(name->second.ipv4, kTypeA)
                                : aaaa
                                    ? AddressBytes(name->second.ipv6, kTypeAaaa)
                                    : "";
    const std::chrono::milliseconds delay = a ? name->second.a_delay
                                            : aaaa
                                                ? name->second.aaaa_delay
                                                : std::chrono::milliseconds(0);
    due.push_back(
        {Clock::now() + delay, from, Answer(query, *question, true, address)});
  }
}
