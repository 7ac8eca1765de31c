// The sentence for each code AllGetErrorCode can give, the library's and the project's
// plug-ins', in English: what a host shows its user.  No state: a code alone says it.
#pragma once

#include <cstdint>
#include <string>

namespace davora {

// "unknown error N" for a code neither the library nor the plug-ins give.
std::string ErrorText(int32_t code);

// The text's length without the terminator, whatever `size` is; at most size - 1
// characters and a terminator written when size > 0 (ASCII, so either width holds it).
int32_t AllGetErrorText(int32_t code, char *buffer, int32_t size);
int32_t AllGetErrorTextW(int32_t code, char16_t *buffer, int32_t size);

}  // namespace davora
