#include <windows.h>

#include <string>

#include "platform/files/folder_hold.h"
#include "platform/files/utf8_path.h"

namespace velmarin {
namespace {

// A named mutex of the session, made by the run that holds: a second run
// that asks for the name finds it there; the system removes it when its last
// handle closes, with the process however it ends, and no file stands for it.
class TMutexHold final : public TFolderHold {
 public:
  explicit TMutexHold(HANDLE mutex) : mutex_(mutex) {}
  ~TMutexHold() override { CloseHandle(mutex_); }

 private:
  HANDLE mutex_;
};

}  // namespace

std::unique_ptr<TFolderHold> HoldInFolder(const std::string& folder, std::uint32_t number, THoldResult& result) {
  result = THoldResult::Failed;
  // The folder by its identity (volume and file index), whatever name it is
  // reached by.
  HANDLE handle = CreateFileW(Utf8Path(folder).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION identity{};
  const bool known = GetFileInformationByHandle(handle, &identity) != 0;
  CloseHandle(handle);
  if (!known) return nullptr;
  const std::string name = "velmarin-update board folder " + std::to_string(identity.dwVolumeSerialNumber) + ":" +
                           std::to_string(identity.nFileIndexHigh) + ":" + std::to_string(identity.nFileIndexLow) +
                           " board " + std::to_string(number);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    result = THoldResult::HeldElsewhere;
    return nullptr;
  }
  result = THoldResult::Held;
  return std::make_unique<TMutexHold>(mutex);
}

}  // namespace velmarin
