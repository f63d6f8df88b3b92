// Running a benchmark's measurement in a child process of its own, so that its peak resident
// memory and its caches are its own.
#pragma once

#include <string>
#include <vector>

// Runs this program again with `argv` (argv[0] included) and gives back what it printed.
std::string RunChild(const std::vector<std::string>& argv);
