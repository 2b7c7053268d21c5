#pragma once
// The board driver and setup library as the Windows backend sees them, played
// by the virtual boards: enumeration, opens and I/O-control requests go to a
// virtual bus, and the fake checks each call is made as Windows wants it.
#include <map>
#include <string>
#include <vector>

#include "platform/devices/windows_device_backend.h"
#include "sim/bus/virtual_bus.h"

namespace velmarin::test {

// The interface Windows keeps for a board that was plugged in once, and is not now.
inline constexpr const char* kUnpluggedBoardPath =
    "\\\\?\\usb#vid_6e2d&pid_1802#1-9#{36fc9e60-c465-11cf-8056-444553540000}";

class TFakeWindowsDriver final : public TWin32Calls {
 public:
  explicit TFakeWindowsDriver(sim::TVirtualBus& bus) : bus_(bus) {}

  bool SetupLibraryMissing = false;  // the setup library cannot be bound
  // Whether the board driver is installed: without it no board interface is
  // published, present or not. With it, Windows keeps the interface of a
  // board plugged in once, so the list of every interface is never empty.
  bool DriverInstalled = true;
  // Not 0: every device list is refused with this error (the setup service
  // does not answer, the machine is out of resources).
  DWORD ListError = 0;
  // Not 0: a list is made, and reading its first interface fails with this error.
  DWORD EnumerationError = 0;
  // What the backend did, for tests to check.
  int Binds = 0;
  int Releases = 0;
  int SizeQueries = 0;   // detail calls without a buffer
  int OpenLists = 0;     // device lists handed out and not destroyed
  std::vector<std::string> Opened;  // paths given to CreateFile
  std::vector<std::string> Misuse;  // calls not made as Windows wants them
  // Requests with this code stay pending until cancelled (a board that no
  // longer answers); 0: every request completes.
  DWORD NeverComplete = 0;
  // Requests with this code do not end even when cancelled (a driver that has
  // lost the board) until EndHeldRequests; the driver keeps writing into
  // their buffers.
  DWORD NeverEnds = 0;
  // Requests with this code end by themselves just as the caller's bound
  // passes, before any cancel reaches them.
  DWORD EndsAtTheBound = 0;
  // Ends the requests held under NeverEnds, writing into their buffers as a
  // late driver would; a buffer found changed since the driver took it (given
  // back to someone else) or an event found closed is misuse.
  void EndHeldRequests();
  std::vector<DWORD> WaitBounds;  // the bound of every wait for a pending request
  int Cancelled = 0;
  int OpenEvents = 0;  // events made and not closed

  bool BindSetupLibrary() override;
  void ReleaseSetupLibrary() override;
  HDEVINFO GetClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) override;
  BOOL EnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA info, const GUID* classGuid, DWORD index,
                            PSP_DEVICE_INTERFACE_DATA data) override;
  BOOL GetDeviceInterfaceDetail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                                PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize, PDWORD requiredSize,
                                PSP_DEVINFO_DATA info) override;
  BOOL DestroyDeviceInfoList(HDEVINFO list) override;
  HANDLE CreateEvent() override;
  DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) override;
  BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD returned, BOOL wait) override;
  BOOL CancelIoEx(HANDLE device, LPOVERLAPPED overlapped) override;
  HANDLE CreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                    DWORD flags, HANDLE templateFile) override;
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                       LPDWORD returned, LPOVERLAPPED overlapped) override;
  DWORD GetLastError() override { return lastError_; }
  BOOL CloseHandle(HANDLE handle) override;

 private:
  struct TList {
    std::vector<std::string> Paths;
  };
  // A request the driver has taken and not yet ended, by its OVERLAPPED.
  struct TPending {
    bool Done = false;  // completed (or cancelled): the event is signalled
    BOOL Result = FALSE;
    DWORD Error = 0;
    DWORD Returned = 0;
    HANDLE Event = nullptr;
    bool EndsAtTheBound = false;  // ends at the first bounded wait that passes
    bool Held = false;            // not even a cancel ends it
    std::uint8_t* Output = nullptr;
    DWORD OutputSize = 0;
  };
  TList* Find(HDEVINFO list);

  sim::TVirtualBus& bus_;
  bool bound_ = false;
  std::map<HDEVINFO, std::unique_ptr<TList>> lists_;
  std::map<LPOVERLAPPED, TPending> pending_;
  std::map<HANDLE, bool> events_;  // event handle -> signalled
  std::uintptr_t nextEvent_ = 0xE000;
  DWORD lastError_ = 0;
};

}  // namespace velmarin::test
