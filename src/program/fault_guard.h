#pragma once
// The whole of a program's main. An exception that would leave it (and end
// the program through std::terminate, with no word but the runtime's) is said
// on the error stream instead, and the program ends with a status: 2 while
// the command line is read and checked, 1 once a run has begun.
#include <functional>
#include <ostream>
#include <string>

namespace velmarin {

struct TGuardedMain {
  // Set by the body when the options are accepted and the run begins.
  bool RunBegun = false;
};

int RunGuarded(const std::string& program, std::ostream& errors, const std::function<int(TGuardedMain&)>& body);

}  // namespace velmarin
