#include "support/fakes/fake_windows_driver.h"

#include <cstddef>
#include <cstring>

namespace velmarin::test {
namespace {

// What the driver writes into the buffers it holds.
constexpr std::uint8_t kHeldMark = 0xC5;

}  // namespace

bool TFakeWindowsDriver::BindSetupLibrary() {
  ++Binds;
  if (SetupLibraryMissing) return false;
  bound_ = true;
  return true;
}

void TFakeWindowsDriver::ReleaseSetupLibrary() {
  ++Releases;
  if (!bound_) Misuse.push_back("setup library released without being bound");
  bound_ = false;
}

TFakeWindowsDriver::TList* TFakeWindowsDriver::Find(HDEVINFO list) {
  const auto found = lists_.find(list);
  return found == lists_.end() ? nullptr : found->second.get();
}

HDEVINFO TFakeWindowsDriver::GetClassDevs(const GUID* classGuid, PCSTR enumerator, HWND, DWORD flags) {
  if (!bound_) Misuse.push_back("setup call without the library bound");
  const bool presentOnly = flags == (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (classGuid == nullptr || enumerator != nullptr || (!presentOnly && flags != DIGCF_DEVICEINTERFACE)) {
    Misuse.push_back("device list asked for other than the interfaces of one class");
  }
  if (ListError != 0) {
    lastError_ = ListError;
    return INVALID_HANDLE_VALUE;
  }
  auto list = std::make_unique<TList>();
  if (classGuid != nullptr && DriverInstalled && !bus_.ListInterfacePaths(FromWindowsGuid(*classGuid), list->Paths)) {
    lastError_ = bus_.LastError();
    return INVALID_HANDLE_VALUE;
  }
  if (DriverInstalled && !presentOnly) list->Paths.push_back(kUnpluggedBoardPath);
  // As Windows (and wine) do for a class without devices: a valid, empty list,
  // with a last error that means nothing.
  lastError_ = list->Paths.empty() ? ERROR_FILE_NOT_FOUND : 0;
  auto handle = reinterpret_cast<HDEVINFO>(list.get());
  lists_[handle] = std::move(list);
  ++OpenLists;
  return handle;
}

BOOL TFakeWindowsDriver::EnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA info, const GUID*, DWORD index,
                                              PSP_DEVICE_INTERFACE_DATA data) {
  TList* list = Find(handle);
  if (list == nullptr || info != nullptr || data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    Misuse.push_back("interface enumeration with a bad list or buffer");
    lastError_ = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (EnumerationError != 0) {
    lastError_ = EnumerationError;
    return FALSE;
  }
  if (index >= list->Paths.size()) {
    lastError_ = ERROR_NO_MORE_ITEMS;
    return FALSE;
  }
  data->Flags = SPINT_ACTIVE;
  data->Reserved = index;
  return TRUE;
}

BOOL TFakeWindowsDriver::GetDeviceInterfaceDetail(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                                  PDWORD requiredSize, PSP_DEVINFO_DATA) {
  TList* list = Find(handle);
  if (list == nullptr || data == nullptr || data->Reserved >= list->Paths.size()) {
    Misuse.push_back("interface detail for an interface not enumerated");
    lastError_ = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const std::string& path = list->Paths[data->Reserved];
  const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  if (requiredSize != nullptr) *requiredSize = needed;
  if (detail == nullptr) {
    ++SizeQueries;
    lastError_ = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    Misuse.push_back("interface detail with a wrong cbSize");
    lastError_ = ERROR_INVALID_USER_BUFFER;
    return FALSE;
  }
  if (detailSize < needed) {
    lastError_ = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL TFakeWindowsDriver::DestroyDeviceInfoList(HDEVINFO handle) {
  if (lists_.erase(handle) == 0) {
    Misuse.push_back("unknown device list destroyed");
    lastError_ = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  --OpenLists;
  return TRUE;
}

HANDLE TFakeWindowsDriver::CreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                                      DWORD flags, HANDLE templateFile) {
  Opened.emplace_back(path);
  // The driver takes one exclusive reader-writer that opens what exists.
  if (access != (GENERIC_READ | GENERIC_WRITE) || share != 0 || disposition != OPEN_EXISTING ||
      flags != FILE_FLAG_OVERLAPPED || templateFile != nullptr) {
    Misuse.push_back(std::string("device opened other than read-write, exclusive, existing, overlapped: ") + path);
    lastError_ = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  std::uint32_t error = 0;
  const DeviceHandle handle = bus_.Open(path, error);
  if (handle == kNoDevice) {
    lastError_ = error;
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(handle);
}

BOOL TFakeWindowsDriver::DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                         DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped) {
  // On a handle opened for overlapped I/O every request needs its OVERLAPPED
  // with an event of its own.
  if (returned == nullptr || overlapped == nullptr || events_.count(overlapped->hEvent) == 0 ||
      pending_.count(overlapped) > 0) {
    Misuse.push_back("I/O control without a count, or without an OVERLAPPED and its event");
    lastError_ = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  TPending& request = pending_[overlapped];
  request.Event = overlapped->hEvent;
  events_[overlapped->hEvent] = false;
  if (code != 0 && code == NeverEnds) {
    // The driver holds the buffers and marks them as its own.
    request.Held = true;
    request.Output = static_cast<std::uint8_t*>(output);
    request.OutputSize = outputSize;
    if (output != nullptr) std::memset(output, kHeldMark, outputSize);
  } else if (code != NeverComplete) {
    // The driver takes the request and completes it; the caller learns the
    // result through the event and GetOverlappedResult, as it does from a real driver.
    std::uint32_t count = 0;
    request.Result = bus_.IoControl(reinterpret_cast<DeviceHandle>(device), code, input, inputSize, output, outputSize,
                                    count)
                         ? TRUE
                         : FALSE;
    request.Error = request.Result ? 0 : bus_.LastError();
    request.Returned = count;
    request.Done = true;
    if (code != 0 && code == EndsAtTheBound) {
      request.Done = false;
      request.EndsAtTheBound = true;
    } else {
      events_[overlapped->hEvent] = true;
    }
  }
  lastError_ = ERROR_IO_PENDING;
  return FALSE;
}

HANDLE TFakeWindowsDriver::CreateEvent() {
  auto event = reinterpret_cast<HANDLE>(nextEvent_++);
  events_[event] = false;
  ++OpenEvents;
  return event;
}

DWORD TFakeWindowsDriver::WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  const auto found = events_.find(object);
  if (found == events_.end()) {
    Misuse.push_back("wait for an unknown object");
    lastError_ = ERROR_INVALID_HANDLE;
    return WAIT_FAILED;
  }
  WaitBounds.push_back(milliseconds);
  if (milliseconds == INFINITE && !found->second) Misuse.push_back("a wait without a bound for a request that never ends");
  if (found->second) return WAIT_OBJECT_0;
  // A request that ends at the bound: this wait times out, and the request
  // has ended by the time the caller acts on it.
  for (auto& [overlapped, request] : pending_) {
    if (request.Event == object && request.EndsAtTheBound && milliseconds > 0) {
      request.Done = true;
      request.EndsAtTheBound = false;
      found->second = true;
    }
  }
  return WAIT_TIMEOUT;
}

BOOL TFakeWindowsDriver::GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD returned, BOOL wait) {
  const auto found = pending_.find(overlapped);
  if (found == pending_.end() || returned == nullptr) {
    Misuse.push_back("result asked for a request the driver never took");
    lastError_ = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (!found->second.Done) {
    if (wait) Misuse.push_back("a wait for the end of a request that was not cancelled and never ends");
    lastError_ = ERROR_IO_INCOMPLETE;
    return FALSE;
  }
  const TPending request = found->second;
  pending_.erase(found);
  *returned = request.Returned;
  lastError_ = request.Error;
  return request.Result;
}

BOOL TFakeWindowsDriver::CancelIoEx(HANDLE, LPOVERLAPPED overlapped) {
  const auto found = pending_.find(overlapped);
  if (found == pending_.end() || found->second.Done) {
    lastError_ = ERROR_NOT_FOUND;
    return FALSE;
  }
  ++Cancelled;
  if (found->second.Held) return TRUE;  // taken, and nothing happens
  found->second.Done = true;
  found->second.Result = FALSE;
  found->second.Error = ERROR_OPERATION_ABORTED;
  found->second.Returned = 0;
  events_[overlapped->hEvent] = true;
  return TRUE;
}

void TFakeWindowsDriver::EndHeldRequests() {
  for (auto& [overlapped, request] : pending_) {
    if (!request.Held || request.Done) continue;
    for (DWORD n = 0; n < request.OutputSize; ++n) {
      if (request.Output[n] != kHeldMark) {
        Misuse.push_back("the buffer of a request the driver holds was changed by someone else");
        break;
      }
    }
    if (request.Output != nullptr) std::memset(request.Output, 0, request.OutputSize);
    if (events_.count(request.Event) == 0) {
      Misuse.push_back("the event of a request the driver holds was closed");
    } else {
      events_[request.Event] = true;
    }
    request.Done = true;
    request.Result = FALSE;
    request.Error = ERROR_OPERATION_ABORTED;
  }
}

BOOL TFakeWindowsDriver::CloseHandle(HANDLE handle) {
  for (const auto& [overlapped, request] : pending_) {
    if (request.Event == handle && !request.Done) Misuse.push_back("the event of a request still pending was closed");
  }
  if (events_.erase(handle) > 0) {
    --OpenEvents;
    return TRUE;
  }
  bus_.Close(reinterpret_cast<DeviceHandle>(handle));
  return TRUE;
}

}  // namespace velmarin::test
