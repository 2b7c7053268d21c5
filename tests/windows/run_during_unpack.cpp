// Starts an installer (its path and arguments after the folder), and as soon
// as the installer begins to unpack into FOLDER (its staging folder
// FOLDER\.new-install appears) pauses it, takes the mutex every program of
// Velmarin Update holds while it runs, as a program started at that moment
// would, and lets the installer go on. Prints "taken before the moves" when
// the installer's moves had not begun then (no FOLDER\.previous-install),
// then the installer's status, and holds the mutex until the installer ends.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using SuspendOrResume = LONG(NTAPI*)(HANDLE);

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: run_during_unpack FOLDER INSTALLER [ARGUMENT...]\n", stderr);
    return 2;
  }
  const std::wstring folder = argv[1];
  std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
  for (int i = 3; i < argc; ++i) line += L" " + std::wstring(argv[i]);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto suspend = reinterpret_cast<SuspendOrResume>(GetProcAddress(ntdll, "NtSuspendProcess"));
  const auto resume = reinterpret_cast<SuspendOrResume>(GetProcAddress(ntdll, "NtResumeProcess"));
  if (suspend == nullptr || resume == nullptr) {
    std::fputs("no NtSuspendProcess\n", stderr);
    return 2;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start the installer (error %lu)\n", GetLastError());
    return 2;
  }
  HANDLE mutex = nullptr;
  while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    if (!IsFolder(folder + L"\\.new-install")) continue;
    suspend(process.hProcess);
    mutex = CreateMutexW(nullptr, FALSE, L"Global\\Velmarin Update running");
    if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, L"Local\\Velmarin Update running");
    if (!IsFolder(folder + L"\\.previous-install")) std::puts("taken before the moves");
    resume(process.hProcess);
    break;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("installer status %lu\n", status);
  std::fflush(stdout);
  if (mutex != nullptr) CloseHandle(mutex);
  return mutex != nullptr ? 0 : 1;
}
