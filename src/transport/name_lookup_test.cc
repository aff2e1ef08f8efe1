// SPDX-License-Identifier: Apache-2.0
// The table of a run's name lookups, over a scripted resolver whose lookups
// finish only when the test lets them: answers kept and shared, never two
// lookups at once, lookups failing for now asked again, IPv4 preferred,
// IPv6 at the give-up time, and threads that cannot be made.
#include "transport/name_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/failure.h"

namespace {

using Kind = FamilyAnswer::Kind;
using Clock = NameLookups::Clock;
using std::chrono::milliseconds;

const Endpoint kV4{0x0A000001, 0};  // 10.0.0.1

Endpoint V6() {
  Endpoint endpoint;
  endpoint.ipv6 = true;
  endpoint.address6 = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  return endpoint;
}

FamilyAnswer Answer(Kind kind, bool ipv6, const std::string& failure = "") {
  FamilyAnswer answer;
  answer.kind = kind;
  if (kind == FamilyAnswer::kFound) answer.address = ipv6 ? V6() : kV4;
  answer.failure = failure;
  return answer;
}

// What Resolve or ChooseAddress gave: "v4", "v6", "for now" or the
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

TEST(NameLookup, ChoosesFromFinishedAnswers) {
  constexpr Kind kFound = FamilyAnswer::kFound, kForNow = FamilyAnswer::kForNow,
                 kNone = FamilyAnswer::kNone;
  const struct {
    Kind v4, v6;
    std::string outcome;
  } kCases[] = {
      {kFound, kFound, "v4"},  // IPv4 preferred
      {kFound, kNone, "v4"},
      {kNone, kFound, "v6"},
      {kForNow, kFound, "v6"},  // hosts file has it, DNS is down
      {kNone, kNone, "cannot resolve \"sw\": no v4"},
      {kNone, kForNow, "for now"},
      {kForNow, kNone, "for now"},
      {kForNow, kForNow, "for now"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "v4 " << c.v4 << ", v6 " << c.v6);
    const FamilyAnswer v4 = Answer(c.v4, false, "no v4"),
                       v6 = Answer(c.v6, true, "no v6");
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
  // The lookups of `host` started so far, once there are `at_least` or
  // `patience` has passed: a lookup thread may not have run yet.
  int Started(const std::string& host, bool ipv6, int at_least,
              milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience, [&] {
      return started_[{host, ipv6}] >= at_least;
    });
    return started_[{host, ipv6}];
  }
  // The most lookups of one name and family that ran at once.
  int MostAtOnce() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return most_at_once_;
  }
  FamilyAnswer LookUp(const std::string& host, bool ipv6) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Key key{host, ipv6};
    ++started_[key];
    most_at_once_ = std::max(most_at_once_, ++running_[key]);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_[key]; });
    --running_[key];
    if (answers_.count(key) == 0) throw std::runtime_error("unscripted");
    return answers_[key];
  }

 private:
  using Key = std::pair<std::string, bool>;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, FamilyAnswer> answers_;
  std::map<Key, bool> open_;
  std::map<Key, int> started_;
  std::map<Key, int> running_;
  int most_at_once_ = 0;
};

// The scripted names: "both" has an address of each family, "v6only" only
// IPv6, "none" none at all, "down" fails for now in both, and "broken"
// makes the resolver throw.
class NameLookupTest : public testing::Test {
 protected:
  NameLookupTest() : resolver_(std::make_shared<ScriptedResolver>()) {
    constexpr Kind kFound = FamilyAnswer::kFound,
                   kForNow = FamilyAnswer::kForNow, kNone = FamilyAnswer::kNone;
    resolver_->Script("both", false, Answer(kFound, false));
    resolver_->Script("both", true, Answer(kFound, true));
    resolver_->Script("v6only", false, Answer(kNone, false, "no v4"));
    resolver_->Script("v6only", true, Answer(kFound, true));
    resolver_->Script("none", false, Answer(kNone, false, "no v4"));
    resolver_->Script("none", true, Answer(kNone, true, "no v6"));
    resolver_->Script("down", false, Answer(kForNow, false));
    resolver_->Script("down", true, Answer(kForNow, true));
  }
  // Lets every lookup still blocked finish.
  ~NameLookupTest() override {
    for (const char* host : {"both", "v6only", "none", "down", "broken"}) {
      Open(host, false);
      Open(host, true);
    }
  }

  void Open(const std::string& host, bool ipv6) { resolver_->Open(host, ipv6); }
  void OpenBoth(const std::string& host) {
    Open(host, false);
    Open(host, true);
  }
  int Started(const std::string& host, bool ipv6, int at_least = 1,
              milliseconds patience = std::chrono::seconds(5)) {
    return resolver_->Started(host, ipv6, at_least, patience);
  }
  // Resolve of `host` in the table, giving up `limit` from now.
  std::string Resolve(const std::string& host, milliseconds limit) {
    return Outcome(
        [&] { return lookups_.Resolve(host, Clock::now() + limit); });
  }

  // Never reached when the answers settle the lookup: the test would hang.
  static constexpr milliseconds kForever{std::chrono::hours(1)};
  // Longer than IPv4's head start.
  static constexpr milliseconds kShort = kIpv6HeadStart * 3;
  std::shared_ptr<ScriptedResolver> resolver_;
  // The lookup threads hold the resolver: it lives as long as they do.
  NameLookups lookups_{
      [resolver = resolver_](const std::string& host, bool ipv6) {
        return resolver->LookUp(host, ipv6);
      }};
};

TEST_F(NameLookupTest, FoundAddressesAreKeptForTheRun) {
  Open("both", false);
  lookups_.LookUpEarly("both");
  EXPECT_EQ(Started("both", false), 1);
  EXPECT_EQ(Resolve("both", kForever), "v4");
  EXPECT_EQ(Resolve("both", kForever), "v4");
  lookups_.LookUpEarly("both");
  EXPECT_EQ(Resolve("both", milliseconds(0)), "v4");  // no wait needed
  EXPECT_EQ(Started("both", false, 2, kShort), 1);
  EXPECT_EQ(Started("both", true, 1, kShort), 0);  // IPv4 in time: no IPv6

  OpenBoth("none");
  EXPECT_EQ(Resolve("none", kForever), "cannot resolve \"none\": no v4");
  EXPECT_EQ(Resolve("none", kForever), "cannot resolve \"none\": no v4");
  EXPECT_EQ(Started("none", false, 2, kShort), 1);  // a definite no is kept
  EXPECT_EQ(Started("none", true, 2, kShort), 1);
}

TEST_F(NameLookupTest, NeverTwoLookupsOfOneNameAndFamilyAtOnce) {
  lookups_.LookUpEarly("both");
  lookups_.LookUpEarly("both");
  EXPECT_EQ(Resolve("both", kShort), "for now");
  lookups_.LookUpEarly("both");
  EXPECT_EQ(Resolve("both", kShort), "for now");
  EXPECT_EQ(Started("both", false), 1);
  EXPECT_EQ(Started("both", true), 1);
  // Callers on several threads share the running lookups.
  std::future<std::string> a =
      std::async(std::launch::async, [&] { return Resolve("both", kForever); });
  std::future<std::string> b =
      std::async(std::launch::async, [&] { return Resolve("both", kForever); });
  Open("both", false);
  EXPECT_EQ(a.get(), "v4");
  EXPECT_EQ(b.get(), "v4");
  EXPECT_EQ(Started("both", false, 2, kShort), 1);
  EXPECT_EQ(resolver_->MostAtOnce(), 1);
}

TEST_F(NameLookupTest, LookupsFailingForNowAreAskedAgainByTheNextResolve) {
  OpenBoth("down");
  // IPv4 fails for now at once: IPv6 is asked on the same thread, with no
  // head start, and the answer is there before the give-up time.
  EXPECT_EQ(Resolve("down", kForever), "for now");
  EXPECT_EQ(Resolve("down", kForever), "for now");
  EXPECT_EQ(Started("down", false, 3, kShort), 2);
  EXPECT_EQ(Started("down", true, 3, kShort), 2);
  // Now it answers: the next attempt gets the address, and keeps it.
  resolver_->Script("down", false, Answer(FamilyAnswer::kFound, false));
  EXPECT_EQ(Resolve("down", kForever), "v4");
  EXPECT_EQ(Resolve("down", kForever), "v4");
  EXPECT_EQ(Started("down", false, 4, kShort), 3);
}

TEST_F(NameLookupTest, Ipv4IsPreferredWhileItMayStillCome) {
  Open("both", true);
  std::future<std::string> outcome =
      std::async(std::launch::async, [&] { return Resolve("both", kForever); });
  EXPECT_EQ(Started("both", true), 1);  // after IPv4's head start
  // IPv6 has its address; IPv4 is still asked: the caller keeps waiting.
  EXPECT_EQ(outcome.wait_for(kShort), std::future_status::timeout);
  Open("both", false);
  EXPECT_EQ(outcome.get(), "v4");

  // IPv4 finished without an address: IPv6 at once, without waiting for
  // the give-up time.
  OpenBoth("v6only");
  EXPECT_EQ(Resolve("v6only", kForever), "v6");
}

TEST_F(NameLookupTest, GiveUpTimeEndsTheWaitWithWhatIsThere) {
  const struct {
    const char* host;
    bool open_v6;
    std::string outcome;
  } kCases[] = {
      {"both", true, "v6"},  // the request would otherwise not leave
      {"down", false, "for now"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    if (c.open_v6) Open(c.host, true);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Resolve(c.host, kShort), c.outcome);
    const Clock::duration waited = Clock::now() - start;
    EXPECT_GE(waited, kShort);
    EXPECT_LT(waited, kShort + std::chrono::seconds(2));  // a busy machine
  }
  // A give-up time already past: what is there now, no wait.
  EXPECT_EQ(Resolve("down", milliseconds(-1000)), "for now");
  // And IPv6 was never waited for by then: its head start had not passed.
  EXPECT_EQ(Resolve("v6only", milliseconds(0)), "for now");
  EXPECT_EQ(Started("v6only", true, 1, kShort), 0);
}

TEST_F(NameLookupTest, LookupsThatCannotRunFailForNow) {
  std::atomic<bool> threads_fail{true};
  NameLookups lookups(
      [resolver = resolver_](const std::string& host, bool ipv6) {
        return resolver->LookUp(host, ipv6);
      },
      [&threads_fail](std::function<void()> work) {
        if (threads_fail) {
          throw std::system_error(EAGAIN, std::generic_category(),
                                  "Resource temporarily unavailable");
        }
        StartDetachedThread(std::move(work));
      });
  OpenBoth("both");
  lookups.LookUpEarly("both");  // nothing thrown
  EXPECT_EQ(Outcome([&] { return lookups.Resolve("both", Clock::now()); }),
            "for now");
  EXPECT_EQ(
      Outcome([&] { return lookups.Resolve("both", Clock::now() + kForever); }),
      "for now");  // no wait for lookups that never started
  threads_fail = false;
  EXPECT_EQ(
      Outcome([&] { return lookups.Resolve("both", Clock::now() + kForever); }),
      "v4");

  // A resolver that throws on its thread: caught there, failing for now.
  OpenBoth("broken");
  EXPECT_EQ(Resolve("broken", kForever), "for now");
  EXPECT_EQ(Started("broken", true), 1);
}

}  // namespace
