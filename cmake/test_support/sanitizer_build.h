// Whether the test program was built with the address or thread sanitizer
// (SANITIZE=address,undefined or SANITIZE=thread). Both runtimes reserve
// terabytes of address space for their shadow memory at start, so a test
// that lowers the process's address-space limit leaves the runtime no room
// for its own allocations. Both also keep shadow memory for every byte the
// program touches (an eighth more with the address sanitizer, besides its
// red zones and the freed blocks it holds back; several times more with the
// thread sanitizer), so a process's peak resident memory there says nothing
// of what the code itself used. Tests check such limits only in plain builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELBROOK_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELBROOK_SANITIZED_BUILD 1
#endif
#endif
#ifndef VELBROOK_SANITIZED_BUILD
#define VELBROOK_SANITIZED_BUILD 0
#endif

constexpr bool kSanitizedBuild = VELBROOK_SANITIZED_BUILD != 0;
