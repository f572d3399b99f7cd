package com.vorn.vusk.kqbridge;

import com.vorn.vusk.IEnumVUSKChannel;
import com.vorn.vusk.IVUSKServerTableAdapter;
import com.vorn.vusk.VUSKChannel;
import com.vorn.vusk.VUSKStorageDescriptor;
import com.vorn.vusk.event.IVUSKChannelEventListener;
import com.vorn.vusk.event.VUSKChannelEvent;
import com.vorn.workgroup.configuration.IConfigurationFactory;
import net.jini.core.event.EventRegistration;

/** An IProxyTable whose calls go to the native table object behind `handle`. */
public final class NativeProxyTable implements IProxyTable {
    private volatile long handle;

    public NativeProxyTable(long handle) {
        this.handle = handle;
    }

    /** The native table is going away: later calls reach nothing. */
    public void detach() {
        handle = 0;
    }

    @Override
    public void clearChannel(VUSKChannel channel) {
        long target = handle;
        if (target != 0)
            nativeClearChannel(target, channel);
    }

    @Override
    public void channelEvent(VUSKChannelEvent event) {
        long target = handle;
        if (target != 0)
            nativeChannelEvent(target, event);
    }

    @Override
    public int adapterUpdated(boolean reregister) {
        long target = handle;
        return target == 0 ? 0 : nativeAdapterUpdated(target, reregister);
    }

    @Override
    public Object debugCommand(int command, Object argument) {
        long target = handle;
        return target == 0 ? null : nativeDebugCommand(target, command, argument);
    }

    // The native table holds no channels, storages or adapters of its own: the rest answers empty.
    @Override
    public IVUSKServerTableAdapter[] getTableAdapters() {
        return new IVUSKServerTableAdapter[0];
    }

    @Override
    public IVUSKServerTableAdapter getTableAdapter(int runtimeId) {
        return null;
    }

    @Override
    public int getTableAdapterCount() {
        return 0;
    }

    @Override
    public void removeTableAdapter(int runtimeId) {}

    @Override
    public IEnumVUSKChannel getChannels() {
        return null;
    }

    @Override
    public VUSKStorageDescriptor[] getStorageDescriptors() {
        return new VUSKStorageDescriptor[0];
    }

    @Override
    public EventRegistration addChannelListener(VUSKChannel channel, IVUSKChannelEventListener listener) {
        return null;
    }

    @Override
    public void removeChannelListener(VUSKChannel channel, IVUSKChannelEventListener listener) {}

    @Override
    public int getChannelCount() {
        return 0;
    }

    @Override
    public IConfigurationFactory[] getConfigurationFactories() {
        return new IConfigurationFactory[0];
    }

    private static native void nativeClearChannel(long handle, VUSKChannel channel);

    private static native void nativeChannelEvent(long handle, VUSKChannelEvent event);

    private static native int nativeAdapterUpdated(long handle, boolean reregister);

    private static native Object nativeDebugCommand(long handle, int command, Object argument);
}
