#include "platform/devices/machine_devices.h"
#include "platform/devices/windows_device_backend.h"

namespace velmarin {
namespace {

// The backend together with the system calls it makes.
class TMachineWindowsBackend final : public TDeviceBackend {
 public:
  explicit TMachineWindowsBackend(TDebugSink& debug) : calls_(SystemWin32Calls()), backend_(*calls_, debug) {}
  const std::string& StartProblem() const { return backend_.StartProblem(); }
  TBoardDriver DriverInstalled(const TGuid& interfaceClass, std::uint32_t& listError) {
    return backend_.DriverInstalled(interfaceClass, listError);
  }

  bool ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) override {
    return backend_.ListInterfacePaths(interfaceClass, paths);
  }
  DeviceHandle Open(const std::string& path, std::uint32_t& error) override { return backend_.Open(path, error); }
  void Close(DeviceHandle handle) override { backend_.Close(handle); }
  bool IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                 std::uint32_t outputSize, std::uint32_t& bytesReturned) override {
    return backend_.IoControl(handle, code, input, inputSize, output, outputSize, bytesReturned);
  }
  std::uint32_t LastError() const override { return backend_.LastError(); }

 private:
  std::unique_ptr<TWin32Calls> calls_;
  TWindowsDeviceBackend backend_;
};

}  // namespace

TMachineDevices OpenMachineDevices(TDebugSink& debug) {
  auto backend = std::make_unique<TMachineWindowsBackend>(debug);
  std::string problem = backend->StartProblem();
  TMachineWindowsBackend* machine = backend.get();
  auto explain = [machine]() {
    std::uint32_t listError = 0;
    const TBoardDriver driver = machine->DriverInstalled(kUsbDeviceInterfaceClass, listError);
    return NoBoardsReason(*machine, driver, listError);
  };
  return TMachineDevices{std::move(backend), std::move(problem), explain};
}

}  // namespace velmarin
