package com.vorn.vusk;

import com.vorn.vusk.event.IVUSKChannelEventListener;
import java.rmi.Remote;
import java.rmi.RemoteException;

/** A media indexer as its clients reach it. */
public interface IVUSKServer extends Remote {
    boolean isHealthy() throws RemoteException;

    /** Its table, which is also its IVUSKTableInspector. */
    IVUSKTable getTable() throws RemoteException;

    void addChannelListener(VUSKChannel channel, IVUSKChannelEventListener listener) throws RemoteException;

    void removeChannelListener(VUSKChannel channel, IVUSKChannelEventListener listener) throws RemoteException;
}
