// SPDX-License-Identifier: Apache-2.0
#include "testing/run_fixture.h"

#include "run/test_run.h"

RunFixture::RunFixture() {
  for (uint16_t port = 1601; port <= 1604; ++port) agents[port] = {};
  net.SetResponder([this](FakeSocket& socket, const FakeSocket::Sent& sent) {
    std::optional<SnmpMessage> request = DecodeRequest(sent.bytes);
    ASSERT_TRUE(request);
    SnmpMessage answer = ResponseTo(*request);
    if (request->pdu == kTagSetRequest) {
      if (sent.to.port == kServerPort && set_answered_by_agent) {
        socket.PushMessage(sent.to, answer);
        if (set_answer_again_after >= 0) {
          socket.PushMessage(sent.to, answer,
                             socket.passes() + 1 + set_answer_again_after);
        }
      }
      return;
    }
    const int seen = ++gets_seen[sent.to.port];
    auto agent = agents.find(sent.to.port);
    if (agent == agents.end()) return;
    const AgentScript& script = agent->second;
    if (script.silent || seen <= script.silent_attempts) return;
    answer.error_status = script.error_status;
    answer.vars[0].type = script.type;
    answer.vars[0].value = script.value;
    if (!script.name.empty()) answer.vars[0].oid = script.name;
    const int due = socket.passes() + 1 + script.delay_passes;
    socket.PushMessage(sent.to, answer, due);
    if (script.repeat_after >= 0) {
      socket.PushMessage(sent.to, answer, due + script.repeat_after);
    }
  });
}

void RunFixture::SetArgs(int prev) {
  host.arguments = {"T", "7", std::to_string(prev), "pub"};
  for (int link = 1; link <= 4; ++link) {
    host.arguments.push_back("127.0.0.1:" + std::to_string(1600 + link));
    host.arguments.push_back(std::to_string(link));
  }
}

bool RunFixture::RunToEnd() {
  try {
    RunTest(run);
  } catch (const RunEnded&) {
    return true;
  }
  return false;
}

std::vector<std::string> LogLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end; (end = content.find("\r\n", from)) != content.npos;
       from = end + 2) {
    lines.push_back(content.substr(from, end - from));
  }
  EXPECT_EQ(from, content.size()) << "a line without CR LF: " << content;
  return lines;
}

std::vector<std::string> RunFixture::NumberedLog(int testId) const {
  return LogLines(host.File("zorveldebug-" + std::to_string(testId) + ".txt"));
}

std::vector<std::string> RunFixture::UnnumberedLog() const {
  return LogLines(host.File("zorveldebug.txt"));
}

std::vector<SnmpMessage> RunFixture::Gets() const {
  std::vector<SnmpMessage> gets;
  for (const SnmpMessage& m : net.SentRequests()) {
    if (m.pdu == kTagGetRequest) gets.push_back(m);
  }
  return gets;
}

std::vector<SnmpMessage> RunFixture::Sets() const {
  std::vector<SnmpMessage> sets;
  for (const SnmpMessage& m : net.SentRequests()) {
    if (m.pdu == kTagSetRequest) sets.push_back(m);
  }
  return sets;
}
