#include "platform/system/file_name_case.h"

namespace velmarin {

bool FileNamesIgnoreCase() { return true; }

}  // namespace velmarin
