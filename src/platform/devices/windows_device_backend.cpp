#include "platform/devices/windows_device_backend.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/devices/win_errors.h"

namespace velmarin {
namespace {

// An interface path longer than this is not a board's.
constexpr DWORD kLongestDetail = 64 * 1024;

HANDLE AsHandle(DeviceHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

struct TWindowsDeviceBackend::TDriverRequest {
  OVERLAPPED Overlapped{};
  std::vector<std::uint8_t> Input;
  std::vector<std::uint8_t> Output;
};

GUID ToWindowsGuid(const TGuid& guid) {
  GUID result;
  result.Data1 = guid.Data1;
  result.Data2 = guid.Data2;
  result.Data3 = guid.Data3;
  std::memcpy(result.Data4, guid.Data4.data(), 8);
  return result;
}

TGuid FromWindowsGuid(const GUID& guid) {
  TGuid result;
  result.Data1 = guid.Data1;
  result.Data2 = guid.Data2;
  result.Data3 = guid.Data3;
  std::memcpy(result.Data4.data(), guid.Data4, 8);
  return result;
}

TWindowsDeviceBackend::TWindowsDeviceBackend(TWin32Calls& calls, TDebugSink& debug) : calls_(calls), debug_(debug) {
  bound_ = calls_.BindSetupLibrary();
  if (!bound_) {
    startProblem_ = "The device setup library could not be loaded: no board can be found";
    debug_.Write("[WINDOWS] setupapi.dll or one of its functions is missing");
  }
}

TWindowsDeviceBackend::~TWindowsDeviceBackend() {
  ReleaseEndedRequests();
  // A request the driver still holds may be written into up to the end of the
  // process: its buffers and event are left to the process's end.
  for (std::unique_ptr<TDriverRequest>& request : abandoned_) static_cast<void>(request.release());
  if (bound_) calls_.ReleaseSetupLibrary();
}

TBoardDriver TWindowsDeviceBackend::DriverInstalled(const TGuid& interfaceClass, std::uint32_t& listError) {
  listError = 0;
  if (!bound_) {
    listError = kErrorFileNotFound;
    return TBoardDriver::Unknown;
  }
  const GUID guid = ToWindowsGuid(interfaceClass);
  HDEVINFO list = calls_.GetClassDevs(&guid, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE || list == nullptr) {
    listError = calls_.GetLastError();
    debug_.Write("[WINDOWS] the list of every board interface could not be made: error " + std::to_string(listError));
    return TBoardDriver::Unknown;
  }
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  TBoardDriver driver = TBoardDriver::Installed;
  if (!calls_.EnumDeviceInterfaces(list, nullptr, &guid, 0, &data)) {
    // An empty list ends at once with "no more items"; any other error is a
    // list that could not be read.
    const DWORD error = calls_.GetLastError();
    driver = error == ERROR_NO_MORE_ITEMS ? TBoardDriver::Missing : TBoardDriver::Unknown;
    if (driver == TBoardDriver::Unknown) {
      listError = error;
      debug_.Write("[WINDOWS] the list of every board interface could not be read: error " + std::to_string(error));
    }
  }
  calls_.DestroyDeviceInfoList(list);
  return driver;
}

void TWindowsDeviceBackend::ReleaseEndedRequests() {
  for (auto request = abandoned_.begin(); request != abandoned_.end();) {
    if (calls_.WaitForSingleObject((*request)->Overlapped.hEvent, 0) != WAIT_OBJECT_0) {
      ++request;
      continue;
    }
    DWORD returned = 0;
    calls_.GetOverlappedResult(nullptr, &(*request)->Overlapped, &returned, FALSE);
    calls_.CloseHandle((*request)->Overlapped.hEvent);
    debug_.Write("[WINDOWS] a request given up earlier has ended");
    request = abandoned_.erase(request);
  }
}

bool TWindowsDeviceBackend::ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) {
  paths.clear();
  if (!bound_) {
    lastError_ = kErrorFileNotFound;
    return false;
  }
  const GUID guid = ToWindowsGuid(interfaceClass);
  HDEVINFO list = calls_.GetClassDevs(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE || list == nullptr) {
    lastError_ = calls_.GetLastError();
    return false;
  }
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!calls_.EnumDeviceInterfaces(list, nullptr, &guid, index, &data)) {
      const DWORD error = calls_.GetLastError();
      if (error != ERROR_NO_MORE_ITEMS) debug_.Write("[WINDOWS] enumeration ended with error " + std::to_string(error));
      break;
    }
    // First the size the path needs, then the path itself.
    DWORD required = 0;
    if (calls_.GetDeviceInterfaceDetail(list, &data, nullptr, 0, &required, nullptr) ||
        calls_.GetLastError() != ERROR_INSUFFICIENT_BUFFER || required <= offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) ||
        required > kLongestDetail) {
      debug_.Write("[WINDOWS] interface " + std::to_string(index) + " gave no usable path size");
      continue;
    }
    std::vector<std::max_align_t> storage(required / sizeof(std::max_align_t) + 1);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!calls_.GetDeviceInterfaceDetail(list, &data, detail, required, nullptr, nullptr)) {
      debug_.Write("[WINDOWS] interface " + std::to_string(index) + " gave no path");
      continue;
    }
    const std::size_t room = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    paths.emplace_back(detail->DevicePath, strnlen(detail->DevicePath, room));
  }
  calls_.DestroyDeviceInfoList(list);
  return true;
}

DeviceHandle TWindowsDeviceBackend::Open(const std::string& path, std::uint32_t& error) {
  // Overlapped, so that no request can hold the program longer than its bound.
  HANDLE handle = calls_.CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    error = lastError_ = calls_.GetLastError();
    if (error == kErrorAccessDenied) debug_.Write("[WINDOWS] access to " + path + " denied");
    return kNoDevice;
  }
  return reinterpret_cast<DeviceHandle>(handle);
}

void TWindowsDeviceBackend::Close(DeviceHandle handle) {
  if (handle == kNoDevice) return;
  calls_.CloseHandle(AsHandle(handle));
}

bool TWindowsDeviceBackend::IoControl(DeviceHandle handle, std::uint32_t code, const void* input,
                                      std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                                      std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  ReleaseEndedRequests();
  // The driver gets buffers of the request's own, not the caller's: a request
  // that never ends may be written into after the caller has gone on.
  auto request = std::make_unique<TDriverRequest>();
  const auto* in = static_cast<const std::uint8_t*>(input);
  auto* out = static_cast<std::uint8_t*>(output);
  if (in != nullptr) request->Input.assign(in, in + inputSize);
  if (out != nullptr) request->Output.assign(out, out + outputSize);
  OVERLAPPED& overlapped = request->Overlapped;
  overlapped.hEvent = calls_.CreateEvent();
  if (overlapped.hEvent == nullptr) {
    lastError_ = calls_.GetLastError();
    return false;
  }
  HANDLE device = AsHandle(handle);
  DWORD returned = 0;
  BOOL done = calls_.DeviceIoControl(device, code, in != nullptr ? request->Input.data() : nullptr, inputSize,
                                     out != nullptr ? request->Output.data() : nullptr, outputSize, &returned,
                                     &overlapped);
  DWORD error = done ? 0 : calls_.GetLastError();
  if (!done && error == ERROR_IO_PENDING) {
    if (calls_.WaitForSingleObject(overlapped.hEvent, kRequestTimeoutMs) == WAIT_OBJECT_0) {
      done = calls_.GetOverlappedResult(device, &overlapped, &returned, FALSE);
      error = done ? 0 : calls_.GetLastError();
    } else {
      const std::string name = "[WINDOWS] request " + std::to_string(code);
      // Not found: the request ended between the bound and the cancel; its
      // result is taken as it came.
      bool endedByItself = false;
      if (!calls_.CancelIoEx(device, &overlapped)) {
        const DWORD cancelError = calls_.GetLastError();
        endedByItself = cancelError == ERROR_NOT_FOUND;
        if (!endedByItself) {
          debug_.Write(name + " could not be cancelled (error " + std::to_string(cancelError) + ")");
        }
      }
      if (calls_.WaitForSingleObject(overlapped.hEvent, kCancelTimeoutMs) != WAIT_OBJECT_0) {
        debug_.Write(name + " did not end when cancelled: the board is dropped, the request left to the driver");
        abandoned_.push_back(std::move(request));
        lastError_ = kErrorSemaphoreTimeout;
        return false;
      }
      done = calls_.GetOverlappedResult(device, &overlapped, &returned, FALSE);
      error = done ? 0 : calls_.GetLastError();
      if (done || endedByItself) {
        debug_.Write(name + " ended as its bound of " + std::to_string(kRequestTimeoutMs) + " ms passed");
      } else {
        debug_.Write(name + " still pending after " + std::to_string(kRequestTimeoutMs) + " ms: cancelled");
        returned = 0;
        error = kErrorSemaphoreTimeout;
      }
    }
  }
  calls_.CloseHandle(overlapped.hEvent);
  if (out != nullptr) std::memcpy(out, request->Output.data(), outputSize);
  bytesReturned = returned;
  if (!done) {
    lastError_ = error;
    return false;
  }
  return true;
}

}  // namespace velmarin
