// Host cost of the board link on a virtual board with zero latency: what the
// program itself spends per request, which must stay far below a USB
// microframe (125 us) so the bus, not the host, sets the pace.
#include <benchmark/benchmark.h>

#include "link/board_commands.h"
#include "link/request_channel.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

void BM_TransactEepromRead(benchmark::State& state) {
  test::TSimRig rig;
  rig.AddBoard("a");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  for (auto _ : state) {
    std::uint8_t block[3] = {0x56, 0x18, 0xA1};
    benchmark::DoNotOptimize(Transact(adapter, block, 3, 1));
    if (rig.Bus.Transcript().Size() > 100000) rig.Bus.Transcript().Clear();
  }
  state.counters["requests/s"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransactEepromRead);

void BM_VerifiedEepromByte(benchmark::State& state) {
  test::TSimRig rig;
  rig.AddBoard("a");
  rig.OpenSlot(0);
  std::uint16_t address = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EepromWriteByte(rig.Link, 0, address++, 0x5A));
    if (rig.Bus.Transcript().Size() > 100000) rig.Bus.Transcript().Clear();
    rig.Clock.ClearWaits();
  }
}
BENCHMARK(BM_VerifiedEepromByte);

}  // namespace
}  // namespace velmarin
