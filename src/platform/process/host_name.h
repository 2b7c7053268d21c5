#pragma once
#include <string>

namespace velmarin {

// The computer's name, as a log of several stations tells them apart; empty
// when the system gives none.
std::string HostName();

}  // namespace velmarin
