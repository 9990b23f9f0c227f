// Times what every log-in costs the record of failed log-ins, against the number
// of addresses that failures were recorded for: the check (is this attempt held
// back?) and a failure (the check, then the attempt counted). Builds against this
// tree's library and an earlier one's alike: the earlier kept one list of every
// failure, and counted a failure after the password with failed().
//
//   loginthrottle prepare FOLDER COUNT   the umpire's address held (20 failures from
//                                        four clients), and COUNT - 1 other
//                                        addresses with one failure each
//   loginthrottle measure FOLDER RUNS    one line: the median check and failure in
//                                        microseconds, and one failure that sweeps
//                                        the folder ("-" for a build without one)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/GameSecret.h"
#include "base/LoginThrottle.h"

namespace {

using oxmere::LoginThrottle;

constexpr int64_t kNow = 1800000000000;
const char* const kHeld = "umpire@example.org";

// Whether this build counts an attempt before its password is looked at.
template <class T>
constexpr bool kRecordsFirst = requires(T& t) {
  t.recordFailure();
};

template <class T>
void countFailure(T& attempt) {
  if constexpr (kRecordsFirst<T>) {
    if (!attempt.recordFailure()) {
      std::fprintf(stderr, "loginthrottle: %s\n", attempt.problem().c_str());
      std::exit(1);
    }
  } else {
    attempt.failed();
  }
}

void fail(const std::string& address, const std::string& client, int64_t now) {
  LoginThrottle attempt(address, {client}, now);
  countFailure(attempt);
}

std::string junk(int i) { return "junk" + std::to_string(i) + "@example.org"; }

// The earlier list, as its writer left it: one line a failure, the latest
// kMaxEntries of them, the umpire's last.
template <class T>
void writeList(int count) {
  auto key = [](const std::string& what, const std::string& text) {
    return oxmere::GameSecret::sign("login-failure|" + what + "|" + text).substr(0, 32);
  };
  std::vector<std::string> lines;
  for (int i = 1; i < count; ++i)
    lines.push_back(key("address", junk(i)) + " " + key("client", "10.3.0.1") + " " +
                    std::to_string(kNow - 60000) + "\n");
  for (int i = 0; i < 20; ++i)
    lines.push_back(key("address", kHeld) + " " + key("client", "10.1.0." + std::to_string(i % 4)) +
                    " " + std::to_string(kNow - 20000 + i) + "\n");
  if (lines.size() > T::kMaxEntries) lines.erase(lines.begin(), lines.end() - T::kMaxEntries);
  std::ofstream out(T::kFile);
  for (const std::string& line : lines) out << line;
}

template <class T>
void prepare(int count) {
  if constexpr (kRecordsFirst<T>) {
    for (int i = 1; i < count; ++i) fail(junk(i), "10.3.0.1", kNow - 60000);
    for (int i = 0; i < 20; ++i) fail(kHeld, "10.1.0." + std::to_string(i % 4), kNow - 20000 + i);
  } else {
    writeList<T>(count);
  }
}

double medianOf(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

template <class Step>
double micros(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

template <class T>
void measure(int runs) {
  std::vector<double> checks, failures;
  for (int i = 0; i < runs; ++i) {
    checks.push_back(micros([] {
      LoginThrottle attempt(kHeld, {"10.9.9.9"}, kNow);
      if (!attempt.refusedUntil()) {
        std::fprintf(stderr, "loginthrottle: the umpire's address is not held\n");
        std::exit(1);
      }
    }));
  }
  const std::string self = std::to_string(getpid());
  for (int i = 0; i < runs; ++i) {
    failures.push_back(micros([&] {
      LoginThrottle attempt("m" + self + "-" + std::to_string(i) + "@example.org", {"10.9.9.8"},
                            kNow);
      if (!attempt.refusedUntil()) countFailure(attempt);
    }));
  }
  std::printf("%.1f %.1f", medianOf(checks), medianOf(failures));
  if constexpr (requires { T::kSweepInterval; }) {
    const int64_t later = kNow + T::kSweepInterval;
    std::printf(" %.1f\n",
                micros([&] { fail("sweep" + self + "@example.org", "10.9.9.7", later); }));
  } else {
    std::printf(" -\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || chdir(argv[2]) != 0) {
    std::fprintf(stderr, "usage: loginthrottle prepare|measure FOLDER COUNT|RUNS\n");
    return 2;
  }
  const std::string what = argv[1];
  const int number = std::atoi(argv[3]);
  if (what == "prepare") {
    prepare<LoginThrottle>(number);
  } else {
    measure<LoginThrottle>(number);
  }
  return 0;
}
