package com.vorn.vusk.kqbridge;

import com.vorn.vusk.VUSKChannel;

/** The table a client table adapter reports to, as the native side presents it. */
public interface IProxyTable extends java.rmi.Remote {
    void clearChannel(VUSKChannel channel);

    int adapterUpdated(boolean reregister);

    Object debugCommand(int command, Object argument);
}
