// The system's own calls behind the Windows backend. The setup library is bound
// by name from the system folder when the backend starts and released when it
// ends; the kernel's calls are linked as usual.
#include "platform/devices/windows_device_backend.h"

namespace velmarin {
namespace {

using GetClassDevsFn = HDEVINFO(WINAPI*)(const GUID*, PCSTR, HWND, DWORD);
using EnumDeviceInterfacesFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                             PSP_DEVICE_INTERFACE_DATA);
using GetDeviceInterfaceDetailFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD, PSP_DEVINFO_DATA);
using DestroyDeviceInfoListFn = BOOL(WINAPI*)(HDEVINFO);

template <typename T>
T Bind(HMODULE library, const char* name) {
  // GetProcAddress hands out a generic function pointer; the name fixes its type.
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

class TSystemWin32Calls final : public TWin32Calls {
 public:
  ~TSystemWin32Calls() override { ReleaseSetupLibrary(); }

  bool BindSetupLibrary() override {
    if (library_ != nullptr) return true;
    library_ = LoadLibraryExA("setupapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library_ == nullptr) return false;
    getClassDevs_ = Bind<GetClassDevsFn>(library_, "SetupDiGetClassDevsA");
    enumDeviceInterfaces_ = Bind<EnumDeviceInterfacesFn>(library_, "SetupDiEnumDeviceInterfaces");
    getDeviceInterfaceDetail_ = Bind<GetDeviceInterfaceDetailFn>(library_, "SetupDiGetDeviceInterfaceDetailA");
    destroyDeviceInfoList_ = Bind<DestroyDeviceInfoListFn>(library_, "SetupDiDestroyDeviceInfoList");
    if (getClassDevs_ && enumDeviceInterfaces_ && getDeviceInterfaceDetail_ && destroyDeviceInfoList_) return true;
    ReleaseSetupLibrary();
    return false;
  }

  void ReleaseSetupLibrary() override {
    if (library_ != nullptr) FreeLibrary(library_);
    library_ = nullptr;
    getClassDevs_ = nullptr;
    enumDeviceInterfaces_ = nullptr;
    getDeviceInterfaceDetail_ = nullptr;
    destroyDeviceInfoList_ = nullptr;
  }

  HDEVINFO GetClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) override {
    if (getClassDevs_ == nullptr) return Unbound<HDEVINFO>(INVALID_HANDLE_VALUE);
    return getClassDevs_(classGuid, enumerator, parent, flags);
  }
  BOOL EnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA info, const GUID* classGuid, DWORD index,
                            PSP_DEVICE_INTERFACE_DATA data) override {
    if (enumDeviceInterfaces_ == nullptr) return Unbound<BOOL>(FALSE);
    return enumDeviceInterfaces_(list, info, classGuid, index, data);
  }
  BOOL GetDeviceInterfaceDetail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                                PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize, PDWORD requiredSize,
                                PSP_DEVINFO_DATA info) override {
    if (getDeviceInterfaceDetail_ == nullptr) return Unbound<BOOL>(FALSE);
    return getDeviceInterfaceDetail_(list, data, detail, detailSize, requiredSize, info);
  }
  BOOL DestroyDeviceInfoList(HDEVINFO list) override {
    if (destroyDeviceInfoList_ == nullptr) return Unbound<BOOL>(FALSE);
    return destroyDeviceInfoList_(list);
  }

  HANDLE CreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                    DWORD flags, HANDLE templateFile) override {
    return ::CreateFileA(path, access, share, security, disposition, flags, templateFile);
  }
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                       LPDWORD returned, LPOVERLAPPED overlapped) override {
    return ::DeviceIoControl(device, code, input, inputSize, output, outputSize, returned, overlapped);
  }
  DWORD GetLastError() override { return ::GetLastError(); }
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
  HANDLE CreateEvent() override { return ::CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) override {
    return ::WaitForSingleObject(object, milliseconds);
  }
  BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD returned, BOOL wait) override {
    return ::GetOverlappedResult(device, overlapped, returned, wait);
  }
  BOOL CancelIoEx(HANDLE device, LPOVERLAPPED overlapped) override { return ::CancelIoEx(device, overlapped); }

 private:
  template <typename T>
  static T Unbound(T value) {
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return value;
  }

  HMODULE library_ = nullptr;
  GetClassDevsFn getClassDevs_ = nullptr;
  EnumDeviceInterfacesFn enumDeviceInterfaces_ = nullptr;
  GetDeviceInterfaceDetailFn getDeviceInterfaceDetail_ = nullptr;
  DestroyDeviceInfoListFn destroyDeviceInfoList_ = nullptr;
};

}  // namespace

std::unique_ptr<TWin32Calls> SystemWin32Calls() { return std::make_unique<TSystemWin32Calls>(); }

}  // namespace velmarin
