// What every benchmark shares: the clock's figures in the units they print,
// and the main loop over history sizes up to the limit given on the command
// line (the first argument; the default without one).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <vector>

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

// The median of `values`; 0 when there are none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Single runs vary by a quarter on a shared machine: a figure is the median
// of several rounds (fewer for the largest histories).
inline int RoundsFor(long size) { return size >= 1000000 ? 3 : 5; }

// Runs `first` and `second` (each returns its milliseconds, negative on a
// failure) once each untimed to warm the caches, then `rounds` times in
// turn, `first` leading in even rounds and `second` in odd ones, so neither
// always meets the state the other leaves. Their medians go to the two
// outputs; false when any run failed.
template <typename First, typename Second>
bool AlternatingMedians(int rounds, First first, Second second, double* firstMedian,
                        double* secondMedian) {
  bool ok = first() >= 0 && second() >= 0;
  std::vector<double> firsts, seconds;
  for (int round = 0; round < rounds; ++round) {
    const double a = round % 2 == 0 ? first() : second();
    const double b = round % 2 == 0 ? second() : first();
    firsts.push_back(round % 2 == 0 ? a : b);
    seconds.push_back(round % 2 == 0 ? b : a);
    ok = ok && a >= 0 && b >= 0;
  }
  *firstMedian = Median(firsts);
  *secondMedian = Median(seconds);
  return ok;
}

// The same for one kind of run: a warm-up, then the median of `rounds`.
template <typename Run>
bool MedianOf(int rounds, Run run, double* median) {
  bool ok = run() >= 0;
  std::vector<double> values;
  for (int round = 0; round < rounds; ++round) {
    values.push_back(run());
    ok = ok && values.back() >= 0;
  }
  *median = Median(values);
  return ok;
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
