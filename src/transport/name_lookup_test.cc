// SPDX-License-Identifier: Apache-2.0
// The table of a run's name lookups, over a scripted resolver whose lookups
// finish only when the test lets them, on the fake host's clock: answers
// kept and shared, never two lookups at once, lookups failing for now asked
// again, IPv4 preferred, IPv6 after its head start or at the give-up time,
// each at its exact instant, and lookups that cannot run: threads that
// cannot be made, a resolver that lacks what it needs.
#include "transport/name_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/failure.h"
#include "testing/fake_host.h"

namespace {

using Kind = FamilyAnswer::Kind;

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

// What Resolve or ChooseAddress gave: "v4", "v6", "for now", "cannot run:
// <why>" or the failure's text.
template <typename Call>
std::string Outcome(Call call) {
  try {
    const Resolution resolution = call();
    if (resolution.address) return resolution.address->ipv6 ? "v6" : "v4";
    if (!resolution.cannot_run.empty()) {
      return "cannot run: " + resolution.cannot_run;
    }
    return "for now";
  } catch (const Failure& failure) {
    return failure.description();
  }
}

TEST(NameLookup, ChoosesFromFinishedAnswers) {
  constexpr Kind kFound = FamilyAnswer::kFound, kForNow = FamilyAnswer::kForNow,
                 kCannotRun = FamilyAnswer::kCannotRun,
                 kNone = FamilyAnswer::kNone;
  const struct {
    Kind v4, v6;
    std::string outcome;
  } kCases[] = {
      {kFound, kFound, "v4"},  // IPv4 preferred
      {kFound, kNone, "v4"},
      {kNone, kFound, "v6"},
      {kForNow, kFound, "v6"},  // hosts file has it, DNS is down
      {kCannotRun, kFound, "v6"},
      {kFound, kCannotRun, "v4"},
      {kNone, kNone, "cannot resolve \"sw\": v4's reason"},
      {kNone, kForNow, "for now"},
      {kForNow, kNone, "for now"},
      {kForNow, kForNow, "for now"},
      // The network may still answer the family failing for now.
      {kCannotRun, kForNow, "for now"},
      {kForNow, kCannotRun, "for now"},
      // Nothing more can come: what stopped the first that could not run.
      {kCannotRun, kCannotRun, "cannot run: v4's reason"},
      {kCannotRun, kNone, "cannot run: v4's reason"},
      {kNone, kCannotRun, "cannot run: v6's reason"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "v4 " << c.v4 << ", v6 " << c.v6);
    const FamilyAnswer v4 = Answer(c.v4, false, "v4's reason"),
                       v6 = Answer(c.v6, true, "v6's reason");
    EXPECT_EQ(Outcome([&] { return ChooseAddress("sw", v4, v6); }), c.outcome);
  }
}

// A resolver whose lookups block until the test opens them, then give the
// scripted answer of their name and family. It counts the lookups started,
// and the threads it started (StartThread) until their work is done, so a
// test can wait until every lookup thread is blocked in it or gone.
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
  // StartThread runs `work` on a detached thread that holds `resolver`.
  static void StartThread(const std::shared_ptr<ScriptedResolver>& resolver,
                          std::function<void()> work) {
    {
      const std::lock_guard<std::mutex> lock(resolver->mutex_);
      ++resolver->threads_;
    }
    try {
      std::thread([resolver, work = std::move(work)] {
        work();
        const std::lock_guard<std::mutex> lock(resolver->mutex_);
        --resolver->threads_;
        resolver->changed_.notify_all();
      }).detach();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(resolver->mutex_);
      --resolver->threads_;
      throw;
    }
  }
  // The lookups of `host` started so far, once every thread StartThread
  // started is blocked in a lookup or done: none can start another then.
  int Started(const std::string& host, bool ipv6) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Patience for threads to get there; only spent on failure.
    if (!changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return threads_ == blocked_; })) {
      ADD_FAILURE() << "lookup threads still running";
    }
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
    ++blocked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_[key]; });
    --blocked_;
    --running_[key];
    if (host == "nomemory") throw std::bad_alloc();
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
  int threads_ = 0;  // started by StartThread and not done
  int blocked_ = 0;  // waiting in LookUp to be opened
};

// The scripted names: "both" has an address of each family, "v6only" only
// IPv6, "none" none at all, "down" fails for now in both, "stopped" cannot
// be looked up for want of a file in both, "broken" makes the resolver
// throw and "nomemory" run out of memory. Time is the fake host's: it stands
// still unless the test moves it, so a Resolve that would wait for an instant
// runs on a thread of its own (ResolveLater) and the test reads the instant it
// waits for (host_.NextWakeUp()) before moving the clock there.
class NameLookupTest : public testing::Test {
 protected:
  NameLookupTest() : resolver_(std::make_shared<ScriptedResolver>()) {
    constexpr Kind kFound = FamilyAnswer::kFound,
                   kForNow = FamilyAnswer::kForNow,
                   kCannotRun = FamilyAnswer::kCannotRun,
                   kNone = FamilyAnswer::kNone;
    resolver_->Script("both", false, Answer(kFound, false));
    resolver_->Script("both", true, Answer(kFound, true));
    resolver_->Script("v6only", false, Answer(kNone, false, "no v4"));
    resolver_->Script("v6only", true, Answer(kFound, true));
    resolver_->Script("none", false, Answer(kNone, false, "no v4"));
    resolver_->Script("none", true, Answer(kNone, true, "no v6"));
    resolver_->Script("down", false, Answer(kForNow, false));
    resolver_->Script("down", true, Answer(kForNow, true));
    resolver_->Script("stopped", false, Answer(kCannotRun, false, kNoFile));
    resolver_->Script("stopped", true, Answer(kCannotRun, true, kNoFile));
  }
  // Lets every lookup still blocked finish, and every Resolve still waiting
  // give up.
  ~NameLookupTest() override {
    for (const char* host :
         {"both", "v6only", "none", "down", "stopped", "broken", "nomemory"}) {
      OpenBoth(host);
    }
    host_.steady_ms = kStart + 10 * kForever;
    later_.clear();
  }

  void Open(const std::string& host, bool ipv6) { resolver_->Open(host, ipv6); }
  void OpenBoth(const std::string& host) {
    Open(host, false);
    Open(host, true);
  }
  int Started(const std::string& host, bool ipv6) {
    return resolver_->Started(host, ipv6);
  }
  // Resolve of `host` in `lookups`, giving up `limit_ms` from now.
  std::string Resolve(const std::string& host, int64_t limit_ms,
                      NameLookups* lookups = nullptr) {
    if (lookups == nullptr) lookups = &lookups_;
    const int64_t give_up = host_.steady_ms + limit_ms;
    return Outcome([&] { return lookups->Resolve(host, give_up); });
  }
  // The same on a thread of its own.
  std::future<std::string>& ResolveLater(const std::string& host,
                                         int64_t limit_ms) {
    const int64_t give_up = host_.steady_ms + limit_ms;
    return later_.emplace_back(std::async(std::launch::async, [=, this] {
      return Outcome([&] { return lookups_.Resolve(host, give_up); });
    }));
  }
  // A lookup table on the fake clock whose threads the resolver counts;
  // they fail to start while `threads_fail` is set.
  NameLookups Lookups(const std::atomic<bool>* threads_fail = nullptr) {
    return NameLookups(
        host_,
        [resolver = resolver_](const std::string& host, bool ipv6) {
          return resolver->LookUp(host, ipv6);
        },
        [resolver = resolver_, threads_fail](std::function<void()> work) {
          if (threads_fail != nullptr && *threads_fail) {
            throw std::system_error(EAGAIN, std::generic_category(),
                                    "Resource temporarily unavailable");
          }
          ScriptedResolver::StartThread(resolver, std::move(work));
        });
  }
  static bool Waiting(std::future<std::string>& outcome) {
    return outcome.wait_for(std::chrono::seconds(0)) ==
           std::future_status::timeout;
  }

  static constexpr int64_t kStart = 1000500;  // the fake host's clock
  static constexpr int64_t kHeadStart = kIpv6HeadStart.count();
  // Never reached unless the test moves the clock there.
  static constexpr int64_t kForever = 3600 * 1000;
  static constexpr int64_t kShort = 300;  // longer than IPv4's head start
  static constexpr char kNoFile[] = "the resolver failed: Too many open files";
  FakeHost host_;
  std::shared_ptr<ScriptedResolver> resolver_;
  // The lookup threads hold the resolver: it lives as long as they do.
  NameLookups lookups_ = Lookups();
  std::deque<std::future<std::string>> later_;  // ResolveLater's threads
};

TEST_F(NameLookupTest, FoundAddressesAreKeptForTheRun) {
  Open("both", false);
  lookups_.LookUpEarly("both");
  EXPECT_EQ(Started("both", false), 1);
  // The IPv4 address the moment it is there: the clock never moves.
  EXPECT_EQ(Resolve("both", kForever), "v4");
  EXPECT_EQ(Resolve("both", kForever), "v4");
  lookups_.LookUpEarly("both");
  EXPECT_EQ(Resolve("both", 0), "v4");  // no wait needed
  EXPECT_EQ(Started("both", false), 1);
  EXPECT_EQ(Started("both", true), 0);  // IPv4 in time: no IPv6

  OpenBoth("none");
  EXPECT_EQ(Resolve("none", kForever), "cannot resolve \"none\": no v4");
  EXPECT_EQ(Resolve("none", kForever), "cannot resolve \"none\": no v4");
  EXPECT_EQ(Started("none", false), 1);  // a definite no is kept
  EXPECT_EQ(Started("none", true), 1);
  EXPECT_EQ(host_.steady_ms, kStart);
}

TEST_F(NameLookupTest, NeverTwoLookupsOfOneNameAndFamilyAtOnce) {
  lookups_.LookUpEarly("both");
  lookups_.LookUpEarly("both");
  std::future<std::string>& first = ResolveLater("both", kShort);
  EXPECT_EQ(host_.NextWakeUp(), kStart + kHeadStart);
  host_.steady_ms = kStart + kHeadStart;
  EXPECT_EQ(host_.NextWakeUp(), kStart + kShort);
  host_.steady_ms = kStart + kShort;
  EXPECT_EQ(first.get(), "for now");
  lookups_.LookUpEarly("both");
  EXPECT_EQ(Resolve("both", 0), "for now");
  EXPECT_EQ(Started("both", false), 1);
  EXPECT_EQ(Started("both", true), 1);
  // Callers on several threads share the running lookups.
  std::future<std::string>& a = ResolveLater("both", kForever);
  std::future<std::string>& b = ResolveLater("both", kForever);
  Open("both", false);
  EXPECT_EQ(a.get(), "v4");
  EXPECT_EQ(b.get(), "v4");
  EXPECT_EQ(Started("both", false), 1);
  EXPECT_EQ(resolver_->MostAtOnce(), 1);
}

TEST_F(NameLookupTest, LookupsFailingForNowAreAskedAgainByTheNextResolve) {
  OpenBoth("down");
  // IPv4 fails for now at once: IPv6 is asked on the same thread, with no
  // head start, and the answer is there before the give-up time.
  EXPECT_EQ(Resolve("down", kForever), "for now");
  EXPECT_EQ(Resolve("down", kForever), "for now");
  EXPECT_EQ(Started("down", false), 2);
  EXPECT_EQ(Started("down", true), 2);
  // Now it answers: the next attempt gets the address, and keeps it.
  resolver_->Script("down", false, Answer(FamilyAnswer::kFound, false));
  EXPECT_EQ(Resolve("down", kForever), "v4");
  EXPECT_EQ(Resolve("down", kForever), "v4");
  EXPECT_EQ(Started("down", false), 3);
  EXPECT_EQ(host_.steady_ms, kStart);  // none of it waited
}

TEST_F(NameLookupTest, Ipv4IsPreferredWhileItMayStillCome) {
  Open("both", true);
  std::future<std::string>& outcome = ResolveLater("both", kForever);
  // IPv4 alone for its head start, then IPv6 too.
  EXPECT_EQ(host_.NextWakeUp(), kStart + kHeadStart);
  EXPECT_EQ(Started("both", true), 0);
  host_.steady_ms = kStart + kHeadStart - 1;
  EXPECT_EQ(host_.NextWakeUp(), kStart + kHeadStart);
  EXPECT_EQ(Started("both", true), 0);
  host_.steady_ms = kStart + kHeadStart;
  // IPv6 has its address; IPv4 is still asked: the caller keeps waiting.
  EXPECT_EQ(host_.NextWakeUp(), kStart + kForever);
  EXPECT_EQ(Started("both", true), 1);
  EXPECT_TRUE(Waiting(outcome));
  Open("both", false);
  EXPECT_EQ(outcome.get(), "v4");

  // IPv4 finished without an address: IPv6 at once, without waiting for
  // the give-up time.
  OpenBoth("v6only");
  EXPECT_EQ(Resolve("v6only", kForever), "v6");
  EXPECT_EQ(host_.steady_ms, kStart + kHeadStart);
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
    const int64_t asked = host_.steady_ms;
    if (c.open_v6) Open(c.host, true);
    std::future<std::string>& outcome = ResolveLater(c.host, kShort);
    EXPECT_EQ(host_.NextWakeUp(), asked + kHeadStart);
    host_.steady_ms = asked + kHeadStart;
    EXPECT_EQ(host_.NextWakeUp(), asked + kShort);
    EXPECT_EQ(Started(c.host, true), 1);
    host_.steady_ms = asked + kShort - 1;
    EXPECT_EQ(host_.NextWakeUp(), asked + kShort);
    EXPECT_TRUE(Waiting(outcome));
    host_.steady_ms = asked + kShort;
    EXPECT_EQ(outcome.get(), c.outcome);
  }
  // A give-up time already past: what is there now, no wait.
  EXPECT_EQ(Resolve("down", -1000), "for now");
  // And IPv6 was never waited for by then: its head start had not passed.
  EXPECT_EQ(Resolve("v6only", 0), "for now");
  EXPECT_EQ(Started("v6only", true), 0);
}

// A lookup that cannot run says what stopped it, costs no wait, and is
// started again by the next Resolve.
TEST_F(NameLookupTest, LookupsThatCannotRunSaySoAndAreAskedAgain) {
  std::atomic<bool> threads_fail{true};
  NameLookups lookups = Lookups(&threads_fail);
  OpenBoth("both");
  lookups.LookUpEarly("both");  // nothing thrown
  const std::string no_thread =
      "cannot run: no thread could be made for it: Resource temporarily "
      "unavailable";
  EXPECT_EQ(Resolve("both", 0, &lookups), no_thread);
  EXPECT_EQ(Resolve("both", kForever, &lookups), no_thread);
  threads_fail = false;
  EXPECT_EQ(Resolve("both", kForever, &lookups), "v4");

  // The resolver on its thread lacks a file: both families, on the one
  // thread, and again on the next Resolve.
  OpenBoth("stopped");
  EXPECT_EQ(Resolve("stopped", kForever),
            std::string("cannot run: ") + kNoFile);
  EXPECT_EQ(Resolve("stopped", kForever),
            std::string("cannot run: ") + kNoFile);
  EXPECT_EQ(Started("stopped", false), 2);
  EXPECT_EQ(Started("stopped", true), 2);
  // Out of memory on its thread: caught there, a lookup that could not run;
  // anything else thrown there fails for now.
  OpenBoth("nomemory");
  EXPECT_EQ(Resolve("nomemory", kForever), "cannot run: out of memory");
  OpenBoth("broken");
  EXPECT_EQ(Resolve("broken", kForever), "for now");
  EXPECT_EQ(Started("broken", true), 1);
  EXPECT_EQ(host_.steady_ms, kStart);  // none of it waited
}

// IPv4's lookup runs, IPv6's thread cannot be made: a lookup is running, so
// the give-up time ends the wait as for any slow lookup, not as one that
// could not run.
TEST_F(NameLookupTest, ARunningLookupIsNoLookupThatCannotRun) {
  std::atomic<bool> threads_fail{false};
  NameLookups lookups = Lookups(&threads_fail);
  lookups.LookUpEarly("both");
  EXPECT_EQ(Started("both", false), 1);
  threads_fail = true;
  const int64_t give_up = kStart + kShort;
  std::future<std::string> outcome = std::async(std::launch::async, [&] {
    return Outcome([&] { return lookups.Resolve("both", give_up); });
  });
  EXPECT_EQ(host_.NextWakeUp(), kStart + kHeadStart);
  host_.steady_ms = kStart + kHeadStart;  // IPv6's start fails here
  EXPECT_EQ(host_.NextWakeUp(), give_up);
  host_.steady_ms = give_up;
  EXPECT_EQ(outcome.get(), "for now");
  EXPECT_EQ(Started("both", true), 0);
}

}  // namespace
