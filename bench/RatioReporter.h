#pragma once
// A console reporter that keeps every repetition's time of each benchmark, so a program can print
// the growth ratio of two sizes after the table (the benchmarks that check that a step grows
// linearly use it). One run of each size is at the mercy of the machine's load (the same code gave
// ratios from 2.3 to 4.3), so the ratio is printed twice: from the fastest repetition of each size,
// the least disturbed figure, and from the median repetition, the typical one.
//
//   int main(int argc, char** argv) {
//     if (!RatioReporter::Initialize(argc, argv)) return 1;   // 5 repetitions by default
//     RatioReporter reporter;  benchmark::RunSpecifiedBenchmarks(&reporter);
//     reporter.PrintRatio("BM_Build/5000", "BM_Build/20000", "20k/5k time ratio", "linear: 4");
//
// Main thread only, as the library's reporters are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  static constexpr int kDefaultRepetitions = 5;

  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  // benchmark::Initialize with `repetitions` repetitions unless --benchmark_repetitions (or the
  // library's BENCHMARK_REPETITIONS variable) asks for another number. False, after the library's
  // message, for arguments it does not know.
  static bool Initialize(int argc, char** argv, int repetitions = kDefaultRepetitions) {
    std::vector<char*> args(argv, argv + argc);
    std::string flag = "--benchmark_repetitions=" + std::to_string(repetitions);
    const bool given = std::getenv("BENCHMARK_REPETITIONS") != nullptr ||
                       std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(), [](const char* a) {
                         return std::string_view(a).starts_with("--benchmark_repetitions");
                       });
    if (!given && !args.empty()) args.insert(args.begin() + 1, flag.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations <= 0) continue;
      // Seconds an iteration, whatever time unit the benchmark prints in.
      const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
      if (r.run_type == Run::RT_Iteration)
        samples_[r.benchmark_name()].push_back(seconds);
      else if (r.aggregate_name == "median")
        // The only figure left when the repetitions themselves are not reported
        // (--benchmark_report_aggregates_only, --benchmark_display_aggregates_only).
        medians_[r.run_name.str()] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints large/small time from the fastest and from the median repetition of each; nothing
  // when either did not run.
  void PrintRatio(const std::string& small, const std::string& large, const char* label,
                  const char* note) const {
    const Figures s = FiguresOf(small);
    const Figures l = FiguresOf(large);
    if (s.count == 0 || l.count == 0 || s.median <= 0) return;
    const bool fastest = s.min > 0 && l.min > 0;
    if (!fastest) {
      std::printf("%s: %.2f from the median (%s)\n", label, l.median / s.median, note);
    } else if (s.count == 1 && l.count == 1) {
      std::printf("%s: %.2f from one run (%s)\n", label, l.min / s.min, note);
    } else {
      std::printf("%s: %.2f from the fastest, %.2f from the median of %d runs (%s)\n", label, l.min / s.min,
                  l.median / s.median, std::min(s.count, l.count), note);
    }
  }

 private:
  struct Figures {
    int count = 0;
    double min = 0;  // 0 when only the library's median was reported
    double median = 0;
  };
  Figures FiguresOf(const std::string& name) const {
    Figures f;
    if (auto it = samples_.find(name); it != samples_.end() && !it->second.empty()) {
      std::vector<double> t = it->second;
      std::sort(t.begin(), t.end());
      const size_t n = t.size();
      f.count = static_cast<int>(n);
      f.min = t.front();
      f.median = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    } else if (auto m = medians_.find(name); m != medians_.end()) {
      f.count = 1;
      f.median = m->second;
    }
    return f;
  }

  std::map<std::string, std::vector<double>> samples_;  // seconds an iteration, one per repetition
  std::map<std::string, double> medians_;               // the library's median aggregate
};
