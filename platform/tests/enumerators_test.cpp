// The enumerator interfaces carry their system identifiers.
#include <platform/enumerators.h>

#include <gtest/gtest.h>

TEST(EnumeratorInterfaces, Identifiers)
{
    EXPECT_EQ(platform::GuidToNarrowString(IID_IEnumUnknown), "{00000100-0000-0000-C000-000000000046}");
    EXPECT_EQ(platform::GuidToNarrowString(IID_IEnumGUID), "{0002E000-0000-0000-C000-000000000046}");
}
