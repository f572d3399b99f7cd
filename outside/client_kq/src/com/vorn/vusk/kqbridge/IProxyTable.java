package com.vorn.vusk.kqbridge;

import com.vorn.vusk.IEnumVUSKChannel;
import com.vorn.vusk.IVUSKServerTableAdapter;
import com.vorn.vusk.VUSKChannel;
import com.vorn.vusk.VUSKStorageDescriptor;
import com.vorn.vusk.event.IVUSKChannelEventListener;
import com.vorn.vusk.event.VUSKChannelEvent;
import com.vorn.workgroup.configuration.IConfigurationFactory;
import net.jini.core.event.EventRegistration;

/**
 * The table a client table adapter reports to, as the native side presents it: a table, the manager of
 * its adapters and its debug commands.
 */
public interface IProxyTable extends java.rmi.Remote {
    // The adapter manager's calls.
    void clearChannel(VUSKChannel channel);

    void channelEvent(VUSKChannelEvent event);

    int adapterUpdated(boolean reregister);

    IVUSKServerTableAdapter[] getTableAdapters();

    IVUSKServerTableAdapter getTableAdapter(int runtimeId);

    int getTableAdapterCount();

    void removeTableAdapter(int runtimeId);

    // The table's calls.
    IEnumVUSKChannel getChannels();

    VUSKStorageDescriptor[] getStorageDescriptors();

    EventRegistration addChannelListener(VUSKChannel channel, IVUSKChannelEventListener listener);

    void removeChannelListener(VUSKChannel channel, IVUSKChannelEventListener listener);

    int getChannelCount();

    // The debug face.
    Object debugCommand(int command, Object argument);

    IConfigurationFactory[] getConfigurationFactories();
}
