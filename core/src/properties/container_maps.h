// The container's lazily made maps: the use-default values and the
// per-instance attribute overrides.
#pragma once

#include <corbel/property_container.h>

#include <map>
#include <utility>

// A property that uses its default value: the value, the property and its index.
struct KQDefaultValueRecord {
    CKQVariant value;
    GUID id{};
    ULONG index = 0xFFFFFFFFu;
};

class CMapDefaultValue : public std::map<ULONG, KQDefaultValueRecord> {};
