package com.vorn.vusk;

import java.rmi.Remote;
import java.rmi.RemoteException;

/** What the indexer's table knows of channels and qualities. */
public interface IVUSKTableInspector extends Remote {
    VUSKLookupResult lookup(VUSKLookupCriteria criteria, VUSKChannel channel) throws RemoteException;

    /** One result per channel, in order. */
    VUSKLookupResult[] lookup(VUSKLookupCriteria criteria, VUSKChannel[] channels) throws RemoteException;

    /** Null for a quality the indexer does not know. */
    IVUSKQualityDescriptor getQualityDescriptor(VUSKQID qualityId) throws RemoteException;
}
