#pragma once
// Real boards on Windows: the device setup library lists the board driver's
// interfaces, and the driver takes the I/O-control requests.
#include <windows.h>
#include <setupapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/debug/debug_sink.h"
#include "platform/devices/device_backend.h"
#include "platform/devices/machine_devices.h"

namespace velmarin {

// Every Windows call the backend makes, in one table: the system's own calls
// (the setup library bound by name), or a fake driver in tests.
class TWin32Calls {
 public:
  virtual ~TWin32Calls() = default;

  // Binds the setup library; false when it or one of its functions is missing.
  virtual bool BindSetupLibrary() = 0;
  virtual void ReleaseSetupLibrary() = 0;

  virtual HDEVINFO GetClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) = 0;
  virtual BOOL EnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA info, const GUID* classGuid, DWORD index,
                                    PSP_DEVICE_INTERFACE_DATA data) = 0;
  virtual BOOL GetDeviceInterfaceDetail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                        PDWORD requiredSize, PSP_DEVINFO_DATA info) = 0;
  virtual BOOL DestroyDeviceInfoList(HDEVINFO list) = 0;

  virtual HANDLE CreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile) = 0;
  virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                               DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped) = 0;
  virtual DWORD GetLastError() = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;

  // Overlapped requests: an event per request, a bounded wait for it, the
  // request's result, and its cancellation when the bound has passed.
  virtual HANDLE CreateEvent() = 0;  // manual-reset, not signalled
  virtual DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) = 0;
  virtual BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD returned, BOOL wait) = 0;
  virtual BOOL CancelIoEx(HANDLE device, LPOVERLAPPED overlapped) = 0;
};

// Bound of one request to the board driver. A board answers every command at
// once, so a request still pending then means the board has stopped
// answering: it is cancelled and fails with 121, and the board is dropped,
// as on the other platforms. The window and the recording never wait longer.
inline constexpr DWORD kRequestTimeoutMs = 1000;
// Bound of the wait for a cancelled request to end. A driver that does not
// end it even then has lost the board: the board is dropped, and the
// request's buffers are kept until the driver ends it or the program ends.
inline constexpr DWORD kCancelTimeoutMs = 1000;

// The system's calls; the setup library is loaded from the system folder.
std::unique_ptr<TWin32Calls> SystemWin32Calls();

class TWindowsDeviceBackend final : public TDeviceBackend {
 public:
  // Binds the setup library at once; releases it when destroyed.
  TWindowsDeviceBackend(TWin32Calls& calls, TDebugSink& debug);
  ~TWindowsDeviceBackend() override;
  TWindowsDeviceBackend(const TWindowsDeviceBackend&) = delete;
  TWindowsDeviceBackend& operator=(const TWindowsDeviceBackend&) = delete;

  // Empty when boards can be looked for; else one line for the log.
  const std::string& StartProblem() const { return startProblem_; }

  bool ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) override;
  // Whether the board driver has published an interface of the class on this
  // machine, for a board plugged in now or at any time before: Windows keeps
  // the interfaces of unplugged boards. None at all means no board was ever
  // installed with the driver, which is how a missing driver shows. Unknown
  // when the list cannot be read (listError then holds the Windows error):
  // that says nothing of the driver.
  TBoardDriver DriverInstalled(const TGuid& interfaceClass, std::uint32_t& listError);
  DeviceHandle Open(const std::string& path, std::uint32_t& error) override;
  void Close(DeviceHandle handle) override;
  bool IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                 std::uint32_t outputSize, std::uint32_t& bytesReturned) override;
  std::uint32_t LastError() const override { return lastError_; }

  // A request handed to the driver: its OVERLAPPED, its event and the buffers
  // the driver reads and writes, which stay where they are until the driver
  // has ended the request.
  struct TDriverRequest;

 private:
  // Lets go of the requests the driver has ended since they were given up.
  void ReleaseEndedRequests();

  TWin32Calls& calls_;
  TDebugSink& debug_;
  bool bound_ = false;
  std::string startProblem_;
  std::uint32_t lastError_ = 0;
  // Requests that did not end when cancelled: the driver may still write into them.
  std::vector<std::unique_ptr<TDriverRequest>> abandoned_;
};

GUID ToWindowsGuid(const TGuid& guid);
TGuid FromWindowsGuid(const GUID& guid);

}  // namespace velmarin
