// The version-block texts shared by every module of the media-core family:
// the family's product name (under which modules register), its version and
// the environment variable that locates the family's folder.
#pragma once

#include <platform/version.h>

#define KQ_FAMILY_PRODUCT L"Vorn Bramel"
#define KQ_FAMILY_VERSION L"10.5"
#define KQ_FAMILY_PATH_VARIABLE L"BRAMELPATH"

// Declares the calling library's version block with the family's texts.
#define KQ_FAMILY_VERSION_BLOCK(description)                                                                           \
    TOVALINE_VERSION_BLOCK({{L"CompanyName", L"Vorn"},                                                                 \
                            {L"FileDescription", description},                                                         \
                            {L"ProductName", KQ_FAMILY_PRODUCT},                                                       \
                            {L"UsedBy", KQ_FAMILY_PRODUCT},                                                            \
                            {L"ProductVersion", KQ_FAMILY_VERSION},                                                    \
                            {L"DllPathEnvVar", KQ_FAMILY_PATH_VARIABLE},                                               \
                            {nullptr, nullptr}})
