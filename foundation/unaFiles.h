// Small file routines: presence, appending writes, and the program's own path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Origins of writeFileAt's distance.
enum unaFileOrigin : uint32_t { unafo_begin = 0, unafo_current = 1, unafo_end = 2 };

// Statuses of writeFileAt.
inline constexpr int32_t unafw_ok = 0;
inline constexpr int32_t unafw_noName = -1;
inline constexpr int32_t unafw_notOpened = -2;
inline constexpr int32_t unafw_writeFailed = -3;
inline constexpr int32_t unafw_shortWrite = -4;

// False for an empty name; otherwise whether the path exists (folders count as present).
bool fileIsPresent(const std::wstring& name);
bool fileIsPresent(const std::string& name);

// Opens (or creates) the file, moves distance bytes from the origin and writes length bytes.
// Absent data or length 0 only create the file. Returns one of the unafw_ statuses.
int32_t writeFileAt(const std::wstring& name, const void* data, size_t length, int64_t distance = 0,
                    uint32_t origin = unafo_end);
int32_t writeFileAt(const std::string& name, const void* data, size_t length, int64_t distance = 0,
                    uint32_t origin = unafo_end);

// writeFileAt with the bytes of an 8-bit text.
int32_t writeTextFileAt(const std::wstring& name, const std::string& text, int64_t distance = 0,
                        uint32_t origin = unafo_end);
int32_t writeTextFileAt(const std::string& name, const std::string& text, int64_t distance = 0,
                        uint32_t origin = unafo_end);

// The program file's full path with its extension (from the last "." of the file name, if any)
// replaced by "." and the given extension.
std::wstring modulePathWithExtension(const std::wstring& extension);
