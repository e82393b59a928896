/*
 * Checks that exceptions report their own class name and current message when caught or held
 * through the base type.
 */
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

namespace dorvik {
namespace {

TEST(Exceptions, NamesMessagesAndAbort) {
  try {
    Abort();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EAbort");
    EXPECT_EQ(e.Message(), "Operation aborted");
    EXPECT_NE(dynamic_cast<const EAbort*>(&e), nullptr);
  }
  // The reference member avoids slicing, so ClassName() sees the derived object; brace
  // initialisation keeps the temporaries alive as long as the array.
  struct Case {
    const Exception& e;
    const char* name;
  } cases[] = {{Exception("a"), "Exception"},
               {EConvertError("b"), "EConvertError"},
               {EDatabaseError("c"), "EDatabaseError"}};
  for (const auto& c : cases) EXPECT_STREQ(c.e.ClassName(), c.name);

  // A message with a percent sign is plain text here, with no argument needed.
  EDatabaseError e("Field %s cannot be modified.");
  e.SetMessage("changed");
  EXPECT_EQ(e.Message(), "changed");
  EXPECT_STREQ(e.what(), "changed");
}

}  // namespace
}  // namespace dorvik
