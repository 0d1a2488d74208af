#pragma once
// AMBITONE_SANITIZED is defined in a build under the address or thread sanitizer, whose shadow
// memory cannot run under an address-space limit: the tests of such limits skip themselves there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AMBITONE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AMBITONE_SANITIZED 1
#endif
