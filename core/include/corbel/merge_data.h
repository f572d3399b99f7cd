// Results of a media graph's request that can be joined: the data of one
// stretch of time merged with another's, or a later stretch's appended.
// Audio blocks and the media engine's request results answer these.
#pragma once

#include <platform/com.h>

// {DA491FC0-FE11-11CE-82DD-0080C7D9E080}
DEFINE_GUID(IID_IMFMergeData, 0xDA491FC0, 0xFE11, 0x11CE, 0x82, 0xDD, 0x00, 0x80, 0xC7, 0xD9, 0xE0, 0x80);
// {DA491FC1-FE11-11CE-82DD-0080C7D9E080}
DEFINE_GUID(IID_IMFConcatenateData, 0xDA491FC1, 0xFE11, 0x11CE, 0x82, 0xDD, 0x00, 0x80, 0xC7, 0xD9, 0xE0, 0x80);

// `result` is the joined data with one reference, or null on failure.
struct IMFMergeData : IUnknown {
    STDMETHOD(Merge)(IUnknown* other, IUnknown** result) PURE;

protected:
    ~IMFMergeData() = default;
};

struct IMFConcatenateData : IUnknown {
    STDMETHOD(Concatenate)(IUnknown* next, IUnknown** result) PURE;

protected:
    ~IMFConcatenateData() = default;
};
