package com.vorn.vusk.kqbridge;

import com.vorn.vusk.VUSKChannel;

/** An IProxyTable whose calls go to the native table object behind `handle`. */
public final class NativeProxyTable implements IProxyTable {
    private final long handle;

    public NativeProxyTable(long handle) {
        this.handle = handle;
    }

    @Override
    public void clearChannel(VUSKChannel channel) {
        nativeClearChannel(handle, channel);
    }

    @Override
    public int adapterUpdated(boolean reregister) {
        return nativeAdapterUpdated(handle, reregister);
    }

    @Override
    public Object debugCommand(int command, Object argument) {
        return nativeDebugCommand(handle, command, argument);
    }

    private static native void nativeClearChannel(long handle, VUSKChannel channel);

    private static native int nativeAdapterUpdated(long handle, boolean reregister);

    private static native Object nativeDebugCommand(long handle, int command, Object argument);
}
