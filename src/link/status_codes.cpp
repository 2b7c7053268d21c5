/*
 * Turns a status integer into a short English text; a number without its own case, such as 7,
 * gives "status 7".
 */
#include "link/status_codes.h"

namespace velmarin {

std::string StatusText(std::int32_t status) {
  switch (status) {
    case kOk: return "done";
    case kNotOpen: return "board not open";
    case kBadArgument: return "bad argument";
    case kRefused: return "refused by the board or its driver";
    case kNotOpenMarker: return "board not open or download refused";
    default: return "status " + std::to_string(status);
  }
}

}  // namespace velmarin
