package com.vorn.vusk;

import java.rmi.Remote;
import java.rmi.RemoteException;

/** The indexer's table: the storages it serves. */
public interface IVUSKTable extends Remote {
    VUSKStorageDescriptor[] getStorageDescriptors() throws RemoteException;
}
