// A library with a version block, for the version-block tests.
#include "platform/version.h"

TOVALINE_VERSION_BLOCK({{L"ProductName", L"Test Product"},
                        {L"ProductVersion", L"1.2.3"},
                        {L"DllPathEnvVar", L"TESTPATH"},
                        {nullptr, nullptr}});

extern "C" int platform_test_versioned_answer()
{
    return 5;
}
