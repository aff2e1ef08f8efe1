// SPDX-License-Identifier: Apache-2.0
#include "e2e/probe_fixture.h"

#include <algorithm>
#include <cstdlib>

#include "e2e/log_check.h"

#ifndef ZORVELTEST_BINARY
#error "ZORVELTEST_BINARY is set by the build: the path of the built probe"
#endif

std::string ProbeBinary() {
  const char* chosen = std::getenv("ZORVELTEST_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : ZORVELTEST_BINARY;
}

std::string IfOperStatus(int32_t ifIndex) {
  return "1.3.6.1.2.1.2.2.1.8." + std::to_string(ifIndex);
}

std::string UpAnswer(int32_t request_id, int32_t ifIndex) {
  SnmpMessage answer;
  answer.pdu = kTagGetResponse;
  answer.community = kReadCommunity;
  answer.request_id = request_id;
  answer.vars = {{IfOperStatus(ifIndex), kTagInteger, "1"}};
  return EncodeMessage(answer).value();
}

std::vector<Link> FourTimes(const Link& link) {
  return {link, link, link, link};
}

std::vector<std::string> ProbeArgs(const std::string& name, int32_t testId,
                                   int prevStatus,
                                   const std::vector<Link>& links) {
  std::vector<std::string> args = {name, std::to_string(testId),
                                   std::to_string(prevStatus), kReadCommunity};
  for (const Link& link : links) {
    args.push_back(link.agent);
    args.push_back(link.ifIndex);
  }
  return args;
}

std::string MaskedCommandLine(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    const bool quote =
        arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    text += quote ? "\"" + arg + "\"" : arg;
  }
  const std::string community = kReadCommunity;
  for (size_t at = 0; (at = text.find(community, at)) != text.npos; at += 4) {
    text.replace(at, community.size(), "****");
  }
  return text;
}

std::string ConfigFor(const TestAgent& manager) {
  return ConfigFor(manager.port());
}

std::string ConfigFor(uint16_t server_port) {
  return "[Orvane]\r\nServerPort=" + std::to_string(server_port) +
         "\r\nSnmpAgentSetComm=" + kSetCommunity + "\r\n";
}

uint16_t ExpectGets(const TestAgent& agent, const std::vector<int32_t>& ids,
                    int32_t ifIndex) {
  const std::vector<TestAgent::Request> requests = agent.requests();
  EXPECT_EQ(agent.undecodable(), 0);
  EXPECT_EQ(requests.size(), ids.size()) << "GETs at " << agent.address();
  for (size_t i = 0; i < std::min(requests.size(), ids.size()); ++i) {
    const SnmpMessage& get = requests[i].message;
    SCOPED_TRACE("GET " + std::to_string(i + 1) + " at " + agent.address());
    EXPECT_EQ(get.version, 0);
    EXPECT_EQ(get.pdu, kTagGetRequest);
    EXPECT_EQ(get.community, kReadCommunity);
    EXPECT_EQ(get.request_id, ids[i]);
    EXPECT_EQ(get.error_status, 0);
    EXPECT_EQ(get.error_index, 0);
    EXPECT_EQ(get.vars,
              (std::vector<VarBind>{{IfOperStatus(ifIndex), kTagNull, ""}}));
    EXPECT_EQ(requests[i].from.port, requests[0].from.port);
  }
  return requests.empty() ? 0 : requests[0].from.port;
}

void ExpectStderrLine(const ProbeResult& result) {
  EXPECT_TRUE(result.exited) << "ended by a signal";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("zorveltest: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_EQ(result.err.find(kReadCommunity), std::string::npos);
  EXPECT_EQ(result.err.find(kSetCommunity), std::string::npos);
}

void ExpectStatusSet(const TestAgent::Request& request,
                     const std::string& community, const std::string& name,
                     int32_t testId, int status) {
  const SnmpMessage& set = request.message;
  EXPECT_EQ(set.version, 0);
  EXPECT_EQ(set.pdu, kTagSetRequest);
  EXPECT_EQ(set.community, community);
  EXPECT_EQ(set.request_id, 1);
  EXPECT_EQ(set.error_status, 0);
  EXPECT_EQ(set.error_index, 0);
  const std::vector<VarBind> expected = {
      {"1.3.6.1.4.1.2156.1.19.1.2.6.0", kTagOctetString, name},
      {"1.3.6.1.4.1.2156.1.19.1.2.7.0", kTagInteger, std::to_string(testId)},
      {"1.3.6.1.4.1.2156.1.19.1.2.8.0", kTagInteger, std::to_string(status)}};
  EXPECT_EQ(set.vars, expected);
}

void ProbeTest::TearDown() {
  for (const std::unique_ptr<ProbeTree>& tree : trees_) {
    ExpectNoCommunities(tree->Logs(), {kReadCommunity, kSetCommunity});
  }
}

ProbeTree& ProbeTest::NewTree() {
  trees_.push_back(std::make_unique<ProbeTree>(ProbeBinary()));
  return *trees_.back();
}

ProbeTree& ProbeTest::NewTreeFor(const TestAgent& manager, Debug debug,
                                 std::string_view more_ini) {
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(manager) + std::string(more_ini));
  if (debug == Debug::kOn) tree.WriteTrigger();
  return tree;
}
