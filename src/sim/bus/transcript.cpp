#include "sim/bus/transcript.h"

#include "sim/board/driver_requests.h"

namespace velmarin::sim {

std::vector<std::vector<std::uint8_t>> TTranscript::CommandBlocks(bool includeRefused) const {
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const TRequestRecord& record : records_) {
    if (record.Code != kDriverPipeWrite || (!record.Ok && !includeRefused)) continue;
    if (record.In.size() == 4 && record.In[0] == 0 && record.In[1] == 0 && record.In[2] == 0 && record.In[3] == 0) {
      blocks.push_back(record.Out);
    }
  }
  return blocks;
}

std::size_t TTranscript::Count(std::uint32_t code) const {
  std::size_t count = 0;
  for (const TRequestRecord& record : records_) count += record.Code == code ? 1 : 0;
  return count;
}

}  // namespace velmarin::sim
