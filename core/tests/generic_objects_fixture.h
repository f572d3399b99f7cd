// Tests that install stand-ins of other modules' process-wide objects: the
// generic-object registry ready over the test's own registry, and the
// reference counting and generic-object interface the stand-ins share.
#pragma once

#include "test_support.h"

#include <corbel/generic_objects.h>

#include <tovaline_testing/com_doubles.h>

namespace corbel_test {

class GenericObjectsTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        KQTermGenericObjects();
        WriteInstallRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        RegistryTest::TearDown();
    }
};

// A generic object answering IUnknown, IKQGeneric and one interface of its own.
template <typename Interface, const IID& kIid> using FakeGeneric = tovaline_test::GenericObjectDouble<Interface, kIid>;

} // namespace corbel_test
