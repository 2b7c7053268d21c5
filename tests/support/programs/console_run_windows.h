#pragma once
// The console updater run by a Windows test program on the program's own
// console, as a user's console window is shared by the programs started in
// it: its output read as it comes, and the console's events reaching it.
// The including program defines VELMARIN_CONSOLE_PROGRAM.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/occurrences.h"
#include "support/programs/program_output.h"

namespace velmarin::test {

inline std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The updater as the build names it: a host path under wine.
inline std::wstring ConsoleProgram() {
  std::wstring path = Wide(VELMARIN_CONSOLE_PROGRAM);
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

inline std::wstring Quoted(const std::filesystem::path& path) { return L"\"" + path.wstring() + L"\""; }

// The updater running on this program's console, its output (standard error
// with it) read through a pipe as it comes, without the console's CR.
class TConsoleRun {
 public:
  TConsoleRun(const std::wstring& arguments, bool ownGroup) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring line = L"\"" + ConsoleProgram() + L"\" " + arguments;
    // No console of its own: it shares this one, and with it the console's
    // events. Wine on a busy machine now and then fails a start that the
    // next try makes; a program that cannot be started at all says why.
    for (int attempt = 0; attempt < 5 && process_ == nullptr; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      PROCESS_INFORMATION process{};
      if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, ownGroup ? CREATE_NEW_PROCESS_GROUP : 0,
                         nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        id_ = process.dwProcessId;
      } else {
        startError_ = GetLastError();
      }
    }
    if (process_ == nullptr) {
      output_.Add("the console updater could not be started (error " + std::to_string(startError_) + ")\n");
    }
    CloseHandle(writeEnd);
    reader_ = std::thread([this, readEnd] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::string part;
        for (DWORD n = 0; n < got; ++n) {
          if (buffer[n] != '\r') part += buffer[n];
        }
        output_.Add(part);
      }
      CloseHandle(readEnd);
      output_.End();
    });
  }
  ~TConsoleRun() {
    if (process_ != nullptr) {
      TerminateProcess(process_, 9);
      Wait();
    }
    if (reader_.joinable()) reader_.join();
  }

  bool Started() const { return process_ != nullptr; }
  DWORD Id() const { return id_; }
  // Waits until the output holds text count times (or the output ends).
  bool AwaitOutput(const std::string& text, std::size_t count = 1) { return output_.AwaitOutput(text, count); }
  // The exit status, once the program has ended and its output is read.
  int Wait() {
    if (process_ != nullptr) {
      WaitForSingleObject(process_, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(process_, &code);
      status_ = static_cast<int>(code);
      CloseHandle(process_);
      process_ = nullptr;
    }
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  std::string Output() const { return output_.Text(); }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  DWORD startError_ = 0;
  int status_ = -1;
  TProgramOutput output_;
  std::thread reader_;
};

// The test program takes the console's events as nothing: they are meant for
// the updater. (A handler, not SetConsoleCtrlHandler(nullptr, TRUE): that
// flag is inherited, and the updater would not see Ctrl-C at all.)
inline BOOL WINAPI TakenAsNothing(DWORD) { return TRUE; }

class TSharedConsole : public testing::Environment {
 public:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console for the test (error " << GetLastError() << ")";
    SetConsoleCtrlHandler(TakenAsNothing, TRUE);
  }
};

}  // namespace velmarin::test
