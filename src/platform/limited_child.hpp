#pragma once
// Running a helper program for work that may not end or may grow without bound: the caller
// reads its output under a deadline, and what overruns is killed.
#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace dizor::platform {

// How a child that did not answer ended, for a caller that tells its failures apart.
struct ChildEnd {
    bool started = false;
    int exit_status = -1; // the status it chose to exit with; -1 when it was stopped or killed
};

// Runs argv[0] (a path, not looked up in PATH) with no input and no error stream, and answers
// what it wrote on its standard output when it exits with status 0 within `deadline`, having
// written at most `max_output` bytes. Otherwise the child is killed if it still runs, and
// the answer is an error text (and `end`, when given, says how it ended); the child is reaped
// on every way out.
Result<std::string> run_for_output(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds deadline, std::size_t max_output,
                                   ChildEnd* end = nullptr);

// The folder of the running executable (empty when the system does not tell).
std::filesystem::path executable_folder();

} // namespace dizor::platform
