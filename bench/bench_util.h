// Helpers shared by the benchmarks: running the binary and summarising times.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace qx::bench {

// Runs the binary with args and exactly the given environment, output
// discarded; returns the wall time.
std::chrono::duration<double, std::milli> timeProcess(const std::string& binary, const std::vector<std::string>& args,
                                                      const std::map<std::string, std::string>& env);

// One run of a process: wall time, peak resident set and exit status.
struct ProcessRun {
  double ms = 0;
  double cpuMs = 0;  // user and system time
  long maxRSSKiB = 0;
  int status = -1;  // -1: not started or ended by a signal
};

// Runs the binary with args and exactly the given environment, standard
// input read from inPath, standard output written to outPath (created or
// truncated), standard error discarded.
ProcessRun runProcess(const std::string& binary, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& inPath = "/dev/null",
                      const std::string& outPath = "/dev/null");

double median(std::vector<double> v);

// The environment of a benchmark run: loopback addresses only, metadata off.
std::map<std::string, std::string> loopbackEnv();

}  // namespace qx::bench
