// The factories that give AAF objects met while walking a file their
// interchange wrappers, initialised with the asking wrapper's container.
#pragma once

#include "tessel/aaf/object.h"

namespace KA {

// The mob wrapper of the AAF mob's kind, bound to the asking wrapper's container.
HRESULT WrapMob(Object* parent, IUnknown* mob, IUnknown* value, HJ::MobIF** out);
// The bin wrapper (a KA::Bin) of one of the project's bins, over the file that holds it.
HRESULT WrapBin(IUnknown* file, IUnknown* bin, HJ::ContainerIF* container, HJ::BinIF** out);
// A WAVE or AIFC descriptor with its owning mob; `out` keeps the wrapper even
// when its initialisation fails, and the caller releases it.
HRESULT WrapWaveDescriptor(Object* parent, IUnknown* descriptor, HJ::MobIF* owner, HJ::WaveDescriptorIF** out);

// A picture descriptor in the class its AAF object answers: CDCI, else RGBA, else run-length.
// `out` keeps the wrapper even when its initialisation fails, and the caller releases it.
HRESULT WrapImageDescriptor(Object* parent, IUnknown* descriptor, HJ::MobIF* owner, HJ::DigitalImageDescriptorIF** out);

} // namespace KA
