// The scale a benchmark runs at: CORVAN_BENCH_SCALE, a positive number, 1
// (the full figures of scripts/bench.sh) when unset. The test command runs
// each benchmark once at a small scale, so that a benchmark that no longer
// does its work fails there, not only in a run nobody watches.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

inline double BenchScale() {
  static const double scale = [] {
    const char* text = getenv("CORVAN_BENCH_SCALE");
    if (!text || !*text) return 1.0;
    char* end;
    double value = strtod(text, &end);
    if (*end || !std::isfinite(value) || value <= 0) {
      fprintf(stderr, "CORVAN_BENCH_SCALE must be a positive number (not \"%s\")\n", text);
      exit(2);
    }
    return value;
  }();
  return scale;
}

// count at the benchmark's scale, never below least: a run too small to do
// its work would measure nothing.
template <typename Count>
Count BenchScaled(Count count, std::type_identity_t<Count> least) {
  double scaled = std::round(static_cast<double>(count) * BenchScale());
  if (scaled < static_cast<double>(least)) return least;
  if (scaled >= static_cast<double>(std::numeric_limits<Count>::max())) return std::numeric_limits<Count>::max();
  return static_cast<Count>(scaled);
}
