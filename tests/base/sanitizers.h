// What a test program was built with, for the few tests that must know: a
// run under ThreadSanitizer does far fewer rounds, and counts the heap through
// the sanitizer's allocator.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_UNDER_TSAN 1
#endif
