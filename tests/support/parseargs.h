// parseargs.h: runs the command-line parser on "quillmark" followed by chosen
// arguments. For the parser's tests and its fuzz target. Header only: the fuzz
// targets link no test library.
#pragma once

#include <string>
#include <vector>

#include "core/cmdline.h"

namespace qmtest {

inline void ParseArgs(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("quillmark"));
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  ParseCommandLine((int)argv.size() - 1, argv.data());
}

}  // namespace qmtest
