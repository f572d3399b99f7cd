/*
 * Gives a media type value semantics over a raw record: the format bytes live in m_format, and
 * pbFormat and cbFormat mirror that vector. Any change to the vector therefore has to refresh both
 * fields, which CopyFrom, AllocFormatBuffer and InitMediaType do.
 */
#include "mediastreams/media_types.h"

#include <algorithm>
#include <cstring>

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID& major)
{
    InitMediaType();
    majortype = major;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type) : AM_MEDIA_TYPE{}
{
    CopyFrom(type);
}
CMediaType::CMediaType(const CMediaType& other) : AM_MEDIA_TYPE{}
{
    CopyFrom(other);
}

CMediaType& CMediaType::operator=(const CMediaType& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other)
{
    if (static_cast<const AM_MEDIA_TYPE*>(this) != &other)
        CopyFrom(other);
    return *this;
}

void CMediaType::InitMediaType()
{
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
    m_format.clear();
}

void CMediaType::CopyFrom(const AM_MEDIA_TYPE& other)
{
    // Copied aside first, because other may be a plain record whose pbFormat points into this
    // object's own m_format.
    std::vector<BYTE> format;
    if (other.pbFormat && other.cbFormat)
        format.assign(other.pbFormat, other.pbFormat + other.cbFormat);
    static_cast<AM_MEDIA_TYPE&>(*this) = other;
    pUnk = nullptr; // no objects travel with a type here
    m_format = std::move(format);
    cbFormat = static_cast<ULONG>(m_format.size());
    pbFormat = m_format.empty() ? nullptr : m_format.data();
}

void CMediaType::SetSampleSize(ULONG size)
{
    // A size of 0 means variable-sized samples; lSampleSize then keeps its earlier value.
    if (size == 0) {
        bFixedSizeSamples = FALSE;
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BYTE* CMediaType::AllocFormatBuffer(ULONG size)
{
    m_format.assign(size, 0);
    cbFormat = size;
    pbFormat = size ? m_format.data() : nullptr;
    return pbFormat;
}

// The source must lie outside this object's own block, which is zeroed before the copy. A null
// format empties the block.
void CMediaType::SetFormat(const BYTE* format, ULONG size)
{
    if (BYTE* block = AllocFormatBuffer(format ? size : 0))
        std::memcpy(block, format, size);
}

// Sample size and the two flags do not take part in the comparison.
bool CMediaType::operator==(const CMediaType& other) const
{
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
           m_format == other.m_format;
}

// The format type is not checked, so callers must do that themselves. On false, out is untouched;
// bytes past the first 88 are ignored.
bool ReadVideoInfo(const AM_MEDIA_TYPE& type, VIDEOINFOHEADER& out)
{
    if (!type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    std::memcpy(&out, type.pbFormat, sizeof out);
    return true;
}
