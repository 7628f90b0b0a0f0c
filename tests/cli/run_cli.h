// SPDX-License-Identifier: MIT
// Runs bandlauf-cli as a real program for the tests.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/common/temp_dir.h"

namespace bandlauf {

struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs a shell command line in which "CLI" stands for bandlauf-cli and its stderr goes
// into the result.
inline Result Shell(const std::string& line, const TempDir& dir) {
  const std::string errFile = dir.File("stderr.txt");
  std::string cmd = line;
  const auto at = cmd.find("CLI");
  cmd.replace(at, 3, std::string(BANDLAUF_CLI) + " 2>" + errFile);
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  const int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto err = ReadBytes(errFile);
  r.err.assign(err.begin(), err.end());
  return r;
}

// Runs bandlauf-cli with the given arguments (already quoted for the shell).
inline Result Cli(const std::string& args, const TempDir& dir) { return Shell("CLI " + args, dir); }

inline std::string Example(const char* name) { return std::string(BANDLAUF_EXAMPLES) + "/" + name; }

}  // namespace bandlauf
