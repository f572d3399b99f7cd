// An interchange container of the AAF layer opened on a caller's raw storage,
// and the hand-over of the layer's out pointers, for tests that write or
// reopen MXF files through the layer.
#pragma once

#include <tessel/aaf/container.h>

#include <aafsdk/aaf_interfaces.h>

#include <gtest/gtest.h>

namespace tovaline_test::chain_file {

// Holds an object the layer handed out with a reference, and gives that reference back.
template <typename I> HJ::IFPtr<I> Take(I* raw)
{
    HJ::IFPtr<I> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

// A new container opened on `storage` in `mode` (0 write, 1 read); the open's
// result goes to `opened`, or must be S_OK when no place for it is given.
inline HJ::IFPtr<HJ::ContainerIF> NewContainerOn(IAAFRawStorage* storage, LONG mode, HRESULT* opened = nullptr)
{
    HJ::ContainerIF* made = nullptr;
    EXPECT_EQ(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&made)), S_OK);
    auto held = Take(made);
    const HRESULT hr = dynamic_cast<KA::Container*>(made)->OpenRawStorage(storage, mode);
    if (opened)
        *opened = hr;
    else
        EXPECT_EQ(hr, S_OK);
    return held;
}

} // namespace tovaline_test::chain_file
