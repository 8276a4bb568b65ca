#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace kestrel::platform {
namespace {

using Length = size_t(const char*);

// A library the loader knows gives its functions, callable; a library or a
// function that is not there gives none.
TEST(SharedLibrary, GivesTheFunctionsOfALibraryThatIsThere) {
  const SharedLibrary c("libc.so.6");
  ASSERT_TRUE(c.Loaded());
  Length* length = nullptr;
  ASSERT_TRUE(c.Find("strlen", length));
  EXPECT_EQ(length("kestrel"), 7u);
  EXPECT_FALSE(c.Find("no_such_function_in_it", length));
  EXPECT_EQ(length, nullptr);

  const SharedLibrary missing("libno-such-library.so.0");
  EXPECT_FALSE(missing.Loaded());
  EXPECT_FALSE(missing.Find("strlen", length));
  EXPECT_EQ(length, nullptr);
}

}  // namespace
}  // namespace kestrel::platform
