// Times the check every logged-in request makes, whether its log-in token was
// ended by a log-out, against the number of log-ins ended: in the folder of one
// entry per ended token, and in the one-line-per-token list an earlier version
// kept (still read while it is there). Usage: loginended FOLDER COUNT...
// FOLDER must be empty; each COUNT adds ended tokens up to that many and prints
// one row per layout.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "web/LoginToken.h"

namespace {

using oxmere::LoginToken;

// The median of `runs` checks of `token`, in microseconds.
double medianMicros(const std::string& token, int runs, bool expect) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool ended = LoginToken::ended(token);
    const auto stop = std::chrono::steady_clock::now();
    if (ended != expect) {
      std::fprintf(stderr, "loginended: the check said %d for %s\n", ended, token.c_str());
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[runs / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: loginended FOLDER COUNT...\n");
    return 2;
  }
  // Tokens of the shape the program makes, an hour from expiring.
  const int64_t now = 1800000000000;
  const int64_t expiry = now + 3600000;
  auto token = [&](int i) {
    return LoginToken::make(i, "player" + std::to_string(i) + "@example.org", "pw", expiry);
  };
  const std::string live = token(-1);
  std::printf("| layout | ended log-ins | live token: median us | ended token: median us |\n");
  std::printf("|---|---:|---:|---:|\n");
  int made = 0;
  for (int arg = 2; arg < argc; ++arg) {
    const int count = std::atoi(argv[arg]);
    for (; made < count; ++made) LoginToken::end(token(made), now);
    const int runs = 2001;
    const std::string last = made ? token(made - 1) : live;
    std::printf("| folder | %d | %.1f | %.1f |\n", made, medianMicros(live, runs, false),
                made ? medianMicros(last, runs, true) : 0.0);
    // The earlier list, as long as the folder: the same tokens, one a line.
    std::string lines;
    for (int i = 0; i < made; ++i) lines += token(i) + "\n";
    mkdir("old", 0700);
    std::ofstream(std::string("old/") + LoginToken::kEndedFile) << lines;
    if (chdir("old") != 0) return 1;
    const double live_us = medianMicros(live, made > 5000 ? 201 : runs, false);
    const double last_us = made ? medianMicros(last, made > 5000 ? 201 : runs, true) : 0.0;
    if (chdir("..") != 0) return 1;
    std::printf("| earlier list | %d | %.1f | %.1f |\n", made, live_us, last_us);
    std::fflush(stdout);
  }
  return 0;
}
