#include <windows.h>

#include "platform/process/child_process.h"
#include "platform/process/stop_request.h"

namespace velmarin {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument as the C runtime's command-line parser reads it back: quoted,
// with the backslashes before a quote (and before the closing quote) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

class TWindowsChild final : public TChildProcess {
 public:
  TWindowsChild(HANDLE process, HANDLE output, HANDLE errors, DWORD id)
      : process_(process), output_(output), errors_(errors), id_(id) {}
  ~TWindowsChild() override {
    CloseHandle(output_);
    CloseHandle(errors_);
    Wait();
    CloseHandle(process_);
  }

  std::size_t Read(char* buffer, std::size_t size) override { return ReadFrom(output_, buffer, size); }
  std::size_t ReadErrors(char* buffer, std::size_t size) override { return ReadFrom(errors_, buffer, size); }

  int Wait() override {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return -1;
    // A crash ends a program with an exception code, never a small status.
    return code > 255 ? -1 : static_cast<int>(code);
  }

  bool PassOnStop() override { return RequestStopOf(static_cast<long>(id_)); }

 private:
  static std::size_t ReadFrom(HANDLE pipe, char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
  }

  HANDLE process_;
  HANDLE output_;
  HANDLE errors_;
  DWORD id_;
};

}  // namespace

std::unique_ptr<TChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                                                 std::string& error) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  HANDLE errorsReadEnd = nullptr;
  HANDLE errorsWriteEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    error = "no pipe for a child program (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  if (!CreatePipe(&errorsReadEnd, &errorsWriteEnd, &inherit, 0)) {
    error = "no pipe for a child program (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return nullptr;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errorsReadEnd, HANDLE_FLAG_INHERIT, 0);
  std::wstring line;
  AppendQuoted(line, Wide(program));
  for (const std::string& argument : arguments) AppendQuoted(line, Wide(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = errorsWriteEnd;
  PROCESS_INFORMATION process{};
  const std::wstring application = Wide(program);
  // A console of its own (hidden) and a process group of its own: Ctrl-C,
  // Ctrl-Break and the closing of this program's console reach this program
  // only, which passes a stop on as a request.
  const BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                                      &process);
  const DWORD startError = GetLastError();
  CloseHandle(writeEnd);
  CloseHandle(errorsWriteEnd);
  if (!started) {
    CloseHandle(readEnd);
    CloseHandle(errorsReadEnd);
    error = "cannot start " + program + " (error " + std::to_string(startError) + ")";
    return nullptr;
  }
  CloseHandle(process.hThread);
  return std::make_unique<TWindowsChild>(process.hProcess, readEnd, errorsReadEnd, process.dwProcessId);
}

std::string RunningProgramPath() {
  wchar_t path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace velmarin
