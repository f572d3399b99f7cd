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

// Key of an instance override: (property identifier, value index).
struct KQInstanceKey {
    GUID id;
    ULONG index;
    bool operator<(const KQInstanceKey& other) const
    {
        if (id != other.id)
            return CKQCompareGUID()(id, other.id);
        return index < other.index;
    }
};

class CMapInstanceAttribute : public std::map<KQInstanceKey, CKQComponentAttributes*> {
public:
    CMapInstanceAttribute() = default;
    CMapInstanceAttribute(const CMapInstanceAttribute&) = delete;
    CMapInstanceAttribute& operator=(const CMapInstanceAttribute&) = delete;
};
