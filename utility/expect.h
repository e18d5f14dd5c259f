#pragma once

// Checks that log their own place and text. The _AS forms log the given text in place of the
// expression, for lines that field diagnostics search for.
//
//   if (!OVK_EXPECT(fd != -1)) return false;   // logs at ERROR, yields the condition
//   OVK_ASSERT(user_data != nullptr);          // logs at CRITICAL, aborts

#define OVK_EXPECT(condition) OVK_EXPECT_AS(condition, #condition)
#define OVK_EXPECT_AS(condition, text) ::orvik::Expect(static_cast<bool>(condition), __FILE__, __LINE__, text)

#define OVK_ASSERT(condition) OVK_ASSERT_AS(condition, #condition)
#define OVK_ASSERT_AS(condition, text) \
  (static_cast<bool>(condition) ? void() : ::orvik::FailAssertion(__FILE__, __LINE__, text))

namespace orvik {

void LogFailedExpectation(const char* file, int line, const char* text);
[[noreturn]] void FailAssertion(const char* file, int line, const char* text);

// Always inlined, so that the compiler's flow analysis sees that the result is the condition.
[[gnu::always_inline]] inline bool Expect(bool holds, const char* file, int line, const char* text) {
  if (holds) return true;
  LogFailedExpectation(file, line, text);
  return false;
}

}  // namespace orvik
