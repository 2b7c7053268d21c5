/*
 * Runs a body and turns what it throws into one error line and a status.
 */
#include "program/fault_guard.h"

#include <exception>

namespace velmarin {

int RunGuarded(const std::string& program, std::ostream& errors, const std::function<int(TGuardedMain&)>& body) {
  // Outlives the try block, so RunBegun set before a throw still picks the status.
  TGuardedMain state;
  std::string fault;
  try {
    return body(state);
  } catch (const std::exception& caught) {
    fault = caught.what();
  } catch (...) {
    fault = "an unknown exception";
  }
  errors << program << ": stopped by a fault in the program: " << fault << "\n";
  errors.flush();
  return state.RunBegun ? 1 : 2;
}

}  // namespace velmarin
