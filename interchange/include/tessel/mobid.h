// Mob identifiers: 32-byte SMPTE 330M basic UMIDs.
#pragma once

#include "tessel/interchange_ids.h"

#include <string>

// The 32 bytes in SMPTE 330M order. The material is a GUID whose Data1 (bytes
// 16-19) is the OMF major number and whose Data2 and Data3 (bytes 20-23) make
// the OMF minor number.
struct tagHJUMID {
    BYTE SMPTELabel[12];
    BYTE length;
    BYTE instanceHigh;
    BYTE instanceMid;
    BYTE instanceLow;
    GUID material;
};

bool operator==(const tagHJUMID& a, const tagHJUMID& b);
inline bool operator!=(const tagHJUMID& a, const tagHJUMID& b)
{
    return !(a == b);
}

namespace HJ {

class MobID {
public:
    // Accepted for the callers that name one; every value gives the default identifier.
    enum DataType : std::int32_t { kDefaultDataType = 4 };

    // The default identifier: empty material with the OMF prefix 42 in bytes 30-31.
    MobID(DataType type = kDefaultDataType);
    MobID(const MobID& other) = default;
    MobID(const _aafMobID_t& id);
    MobID(const tagHJUMID& id);
    MobID(const omfUID_t& id);
    explicit MobID(ULONG minor);
    MobID(ULONG major, ULONG minor);
    MobID(LONG prefix, ULONG major, ULONG minor);
    explicit MobID(const GUID& material);
    // Reads either text form; anything unreadable gives the default identifier.
    explicit MobID(const wchar_t* text);

    MobID& operator=(const MobID& other) = default;
    MobID& operator=(const _aafMobID_t& id);
    MobID& operator=(const tagHJUMID& id);
    MobID& operator=(const omfUID_t& id);

    operator _aafMobID_t() const;
    operator tagHJUMID() const { return m_id; }
    operator GUID() const { return m_id.material; }
    operator omfUID_t() const;

    // Empty when the major and minor numbers (bytes 16-23) are all zero.
    explicit operator bool() const;

    ULONG GetMajor() const { return m_id.material.Data1; }
    ULONG GetMinor() const;

    // out[0] = 0, out[1..3] the instance number, out[4..15] the universal label.
    void GetMobIDSMPTELabel(unsigned char out[16]) const;

    // 68 lower-case hexadecimal characters:
    // 060a2b340101010101010f0013-000000-0000000000000000-060e2b347f7f-2a80
    std::wstring GetString() const;
    // Bytes 16-31 as a GUID in registry form.
    std::wstring GetGUIDString() const;
    // 42-0000000012-0000000345
    std::wstring GetOMFString() const;

    // Replaces the identifier with one that no other call, thread, process or
    // machine produces.
    void GenerateUnique();

    bool operator==(const MobID& other) const { return m_id == other.m_id; }
    bool operator!=(const MobID& other) const { return !(m_id == other.m_id); }
    // True when this identifier orders before `other`: label, length and instance
    // bytes one by one, then the material as a GUID.
    bool operator<(const MobID& other) const;

private:
    void setMajorMinor(ULONG major, ULONG minor);

    tagHJUMID m_id;
};

} // namespace HJ
