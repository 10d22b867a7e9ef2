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

double median(std::vector<double> v);

// The environment of a benchmark run: loopback addresses only, metadata off.
std::map<std::string, std::string> loopbackEnv();

}  // namespace qx::bench
