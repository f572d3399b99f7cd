// Order and equality of the data descriptors of image-processing data
// objects. The image front copies between two data objects whose descriptors
// are equal and converts between any others.
#pragma once

#include <platform/guid.h>
#include <vemt/vemt.h>

// An identifier read as four unsigned 32-bit words in storage order: Data1;
// Data2 with Data3 in the high half; Data4 bytes 0-3; Data4 bytes 4-7. This
// is not the order of the identifiers' text form.
bool KQIsLessGUID(const GUID& a, const GUID& b);
bool KQIsLessGUID(const _zmbUID& a, const _zmbUID& b);

// Leading identifier, then number, then trailing identifier.
struct KQLessACAttribute {
    bool operator()(const VEMT::ACAttribute& a, const VEMT::ACAttribute& b) const;
};

// The descriptor identifier first, then the attribute order.
struct KQLessACDataDescriptor {
    bool operator()(const VEMT::ACDataDescriptor& a, const VEMT::ACDataDescriptor& b) const;
};

// 1 when neither descriptor orders before the other (all four fields equal), else 0.
int KQIsEqualDataDescriptor(const VEMT::ACDataDescriptor& a, const VEMT::ACDataDescriptor& b);
