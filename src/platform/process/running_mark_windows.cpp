#include <windows.h>

#include "platform/process/running_mark.h"

namespace velmarin {
namespace {

// The installer's script (packaging/windows/running_programs.nsh) asks for
// the same names.
constexpr const wchar_t* kGlobalName = L"Global\\Velmarin Update running";
constexpr const wchar_t* kSessionName = L"Local\\Velmarin Update running";

class TMutexMark final : public TRunningMark {
 public:
  explicit TMutexMark(HANDLE mutex) : mutex_(mutex) {}
  ~TMutexMark() override { CloseHandle(mutex_); }

 private:
  HANDLE mutex_;
};

}  // namespace

// The mutex is never owned, only held open: every running program holds its
// own handle to the one object. Seen from every session where the system
// allows it, else from this session.
std::unique_ptr<TRunningMark> MarkProgramRunning() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kGlobalName);
  if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, kSessionName);
  if (mutex == nullptr) return nullptr;
  return std::make_unique<TMutexMark>(mutex);
}

}  // namespace velmarin
