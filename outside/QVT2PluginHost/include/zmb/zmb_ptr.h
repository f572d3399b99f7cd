// The component framework's smart pointer: one reference on a framework
// interface. Unlike the maker's, access through an empty pointer is the
// caller's to check (get() or the bool test); nothing here throws.
#pragma once

#include <platform/com.h>

#include <zmb/zmb.h>

template <class T> using ZMBPtr = platform::ComPtr<T>;
