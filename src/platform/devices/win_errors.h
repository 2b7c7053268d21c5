#pragma once
#include <cstdint>

namespace velmarin {

// Windows error numbers as the board driver and the file system report them.
// The request channel decides from these whether an adapter survives a refusal.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorGenFailure = 31;  // device not functioning
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorSemaphoreTimeout = 121;  // a transfer reached its time bound
inline constexpr std::uint32_t kErrorBusyDrive = 142;
inline constexpr std::uint32_t kErrorBusy = 170;
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

}  // namespace velmarin
