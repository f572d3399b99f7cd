package com.vorn.vusk;

import com.vorn.vusk.kqbridge.IProxyTable;
import java.rmi.RemoteException;

/** The client's own table adapter: one media indexer, found by name, reporting to one table. */
public interface IVUSKServerTableAdapter {
    /** The name is a host ("host" or "host:port"). */
    int MODE_HOST = 0;
    /** The name is a high-availability group ("group@host" or "group@host:port"). */
    int MODE_AUTOMATIC = 1;

    void setServer(String host) throws ServerNotFoundException;

    void setServer(String name, int mode) throws ServerNotFoundException;

    /** The name given last; empty before. */
    String getServerName();

    IVUSKServer getServer() throws ServerNotFoundException, RemoteException;

    IVUSKTable getTable() throws ServerNotFoundException, RemoteException;

    void setProxyTable(IProxyTable table, int runtimeId);

    void register(VUSKChannel channel) throws RemoteException;

    void revoke(VUSKChannel channel) throws RemoteException;

    void terminate();
}
