package com.vorn.vusk.event;

import java.rmi.Remote;
import java.rmi.RemoteException;

/** Hears what changes on the channels it registered for. */
public interface IVUSKChannelEventListener extends Remote {
    void channelEvent(VUSKChannelEvent event) throws RemoteException;
}
