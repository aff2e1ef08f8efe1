// SPDX-License-Identifier: Apache-2.0
// The choice between a name's IPv4 and IPv6 answers, and the bounded wait
// for them, over a scripted resolver whose lookups finish only when the test
// lets them.
#include "transport/name_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "run/failure.h"

namespace {

using Kind = FamilyAnswer::Kind;
using std::chrono::milliseconds;

const Endpoint kV4{0x0A000001, 0};  // 10.0.0.1

Endpoint V6() {
  Endpoint endpoint;
  endpoint.ipv6 = true;
  endpoint.address6 = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  return endpoint;
}

FamilyAnswer Answer(Kind kind, const std::string& failure = "") {
  FamilyAnswer answer;
  answer.kind = kind;
  if (kind == FamilyAnswer::kFound) answer.address = kV4;
  answer.failure = failure;
  return answer;
}

// What LookUpName or ChooseAddress gave: "v4", "v6", "for now" or the
// failure's text.
template <typename Call>
std::string Outcome(Call call) {
  try {
    const std::optional<Endpoint> address = call();
    if (!address) return "for now";
    return address->ipv6 ? "v6" : "v4";
  } catch (const Failure& failure) {
    return failure.description();
  }
}

TEST(NameLookup, ChoosesFromBothFamilies) {
  constexpr Kind kUnfinished = FamilyAnswer::kUnfinished,
                 kFound = FamilyAnswer::kFound, kForNow = FamilyAnswer::kForNow,
                 kNone = FamilyAnswer::kNone;
  const struct {
    Kind v4, v6;
    bool settled;
    std::string outcome;  // when chosen now
  } kCases[] = {
      {kFound, kUnfinished, true, "v4"},  // IPv6 is not waited for
      {kFound, kFound, true, "v4"},       // IPv4 preferred
      {kFound, kNone, true, "v4"},
      {kNone, kFound, true, "v6"},
      {kForNow, kFound, true, "v6"},       // hosts file has it, DNS is down
      {kUnfinished, kFound, false, "v6"},  // IPv4 may yet come: wait
      {kNone, kNone, true, "cannot resolve \"sw\": no v4"},
      {kNone, kForNow, true, "for now"},
      {kForNow, kNone, true, "for now"},
      {kForNow, kForNow, true, "for now"},
      {kNone, kUnfinished, false, "for now"},
      {kUnfinished, kNone, false, "for now"},
      {kUnfinished, kUnfinished, false, "for now"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "v4 " << c.v4 << ", v6 " << c.v6);
    FamilyAnswer v4 = Answer(c.v4, "no v4"), v6 = Answer(c.v6, "no v6");
    v6.address = V6();
    EXPECT_EQ(Settled(v4, v6), c.settled);
    EXPECT_EQ(Outcome([&] { return ChooseAddress("sw", v4, v6); }), c.outcome);
  }
}

// A resolver whose lookups block until the test opens them, then give the
// scripted answer of their name and family. Counts the lookups it started.
class ScriptedResolver {
 public:
  void Script(const std::string& host, bool ipv6, FamilyAnswer answer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    answers_[{host, ipv6}] = std::move(answer);
  }
  void Open(const std::string& host, bool ipv6) {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_[{host, ipv6}] = true;
    changed_.notify_all();
  }
  // The lookups of `host` started so far, once there is one or `patience`
  // has passed: a lookup thread may not have run yet.
  int Started(const std::string& host, bool ipv6, milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience, [&] {
      return started_[{host, ipv6}] > 0;
    });
    return started_[{host, ipv6}];
  }
  FamilyAnswer LookUp(const std::string& host, bool ipv6) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++started_[{host, ipv6}];
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_[{host, ipv6}]; });
    return answers_[{host, ipv6}];
  }

 private:
  using Key = std::pair<std::string, bool>;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, FamilyAnswer> answers_;
  std::map<Key, bool> open_;
  std::map<Key, int> started_;
};

// The scripted names: "both" has an address of each family, "v6only" only
// IPv6, "none" none at all, and "down" fails for now in both.
class NameLookupTest : public testing::Test {
 protected:
  NameLookupTest() : resolver_(std::make_shared<ScriptedResolver>()) {
    FamilyAnswer v6 = Answer(FamilyAnswer::kFound);
    v6.address = V6();
    resolver_->Script("both", false, Answer(FamilyAnswer::kFound));
    resolver_->Script("both", true, v6);
    resolver_->Script("v6only", false, Answer(FamilyAnswer::kNone, "no v4"));
    resolver_->Script("v6only", true, v6);
    resolver_->Script("none", false, Answer(FamilyAnswer::kNone, "no v4"));
    resolver_->Script("none", true, Answer(FamilyAnswer::kNone, "no v6"));
    resolver_->Script("down", false, Answer(FamilyAnswer::kForNow));
    resolver_->Script("down", true, Answer(FamilyAnswer::kForNow));
  }
  // Lets every lookup still blocked finish.
  ~NameLookupTest() override {
    for (const char* host : {"both", "v6only", "none", "down"}) {
      Open(host, false);
      Open(host, true);
    }
  }

  void Open(const std::string& host, bool ipv6) { resolver_->Open(host, ipv6); }
  int Started(const std::string& host, bool ipv6,
              milliseconds patience = std::chrono::seconds(5)) {
    return resolver_->Started(host, ipv6, patience);
  }
  // Looks `host` up under a name of this test's own: lookups still running
  // outlive the test, and another test's lookup of the same name would wait
  // on them.
  std::string LookUp(const std::string& host, milliseconds limit) {
    const std::string name =
        host + "." +
        testing::UnitTest::GetInstance()->current_test_info()->name();
    // The lookup threads hold the resolver: it lives as long as they do.
    std::shared_ptr<ScriptedResolver> resolver = resolver_;
    return Outcome([&] {
      return LookUpName(name, limit,
                        [resolver, host](const std::string&, bool ipv6) {
                          return resolver->LookUp(host, ipv6);
                        });
    });
  }

  // Never reached when the answers settle the lookup: the test would hang.
  static constexpr milliseconds kForever{std::chrono::hours(1)};
  // Longer than IPv4's head start.
  static constexpr milliseconds kShort = kIpv6HeadStart * 3;
  std::shared_ptr<ScriptedResolver> resolver_;
};

TEST_F(NameLookupTest, SettledAnswersEndTheWaitAtOnce) {
  Open("both", false);
  EXPECT_EQ(LookUp("both", kForever), "v4");
  EXPECT_EQ(Started("both", true, kShort), 0);  // IPv4 at once: no IPv6
  for (const char* host : {"v6only", "none"}) {
    Open(host, false);
    Open(host, true);
  }
  EXPECT_EQ(LookUp("v6only", kForever), "v6");
  EXPECT_EQ(LookUp("none", kForever),
            "cannot resolve \"none.SettledAnswersEndTheWaitAtOnce\": no v4");
}

TEST_F(NameLookupTest, UnfinishedLookupsEndAtTheLimit) {
  EXPECT_EQ(LookUp("v6only", kShort), "for now");
  // IPv4 still unfinished at the limit: the IPv6 address found after its
  // head start is used.
  Open("both", true);
  EXPECT_EQ(LookUp("both", kShort), "v6");
}

TEST_F(NameLookupTest, RunningLookupsAreWaitedOnFinishedOnesAskedAgain) {
  EXPECT_EQ(LookUp("both", kShort), "for now");
  EXPECT_EQ(LookUp("both", kShort), "for now");
  EXPECT_EQ(Started("both", false), 1);
  EXPECT_EQ(Started("both", true), 1);
  Open("both", false);
  EXPECT_EQ(LookUp("both", kForever), "v4");

  Open("down", false);
  Open("down", true);
  EXPECT_EQ(LookUp("down", kForever), "for now");
  EXPECT_EQ(LookUp("down", kForever), "for now");
  EXPECT_EQ(Started("down", false), 2);
  EXPECT_EQ(Started("down", true), 2);
}

}  // namespace
