// What every benchmark shares: the clock's figures in the units they print,
// and the main loop over history sizes up to the limit given on the command
// line (the first argument; the default without one).
#pragma once

#include <chrono>
#include <cstdlib>
#include <initializer_list>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}
inline double MillisecondsSince(Clock::time_point start) {
  return Milliseconds(Clock::now() - start);
}
inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The largest history size to try: the first argument, else `fallback`.
inline long SizeLimit(int argc, char** argv, long fallback) {
  return argc > 1 ? std::strtol(argv[1], nullptr, 10) : fallback;
}

// Runs `run` for each size up to `limit`, every one even after a failure;
// the exit status: 0 when all succeeded.
template <typename Run>
int RunSizes(long limit, std::initializer_list<int> sizes, Run run) {
  bool ok = true;
  for (int size : sizes) {
    if (size > limit) continue;
    ok = run(size) && ok;
  }
  return ok ? 0 : 1;
}

}  // namespace bench
