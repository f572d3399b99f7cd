package com.vorn.vusk.adapter.server;

import com.vorn.vusk.IVUSKServer;
import com.vorn.vusk.IVUSKServerTableAdapter;
import com.vorn.vusk.IVUSKTable;
import com.vorn.vusk.ServerNotFoundException;
import com.vorn.vusk.VUSKChannel;
import com.vorn.vusk.event.IVUSKChannelEventListener;
import com.vorn.vusk.event.VUSKChannelEvent;
import com.vorn.vusk.kqbridge.IProxyTable;
import java.rmi.NoSuchObjectException;
import java.rmi.NotBoundException;
import java.rmi.RemoteException;
import java.rmi.registry.LocateRegistry;
import java.rmi.registry.Registry;
import java.rmi.server.UnicastRemoteObject;
import java.util.LinkedHashSet;
import java.util.Set;

/**
 * The client's table adapter: finds one media indexer by name in its RMI registry, keeps the
 * channels registered with it (again after it was lost and found), and hands the indexer's channel
 * events to the table it reports to.
 */
public final class VUSKServerTableAdapter implements IVUSKServerTableAdapter {
    /** The name an indexer is bound under in its registry; a group's members under "group/" + name. */
    public static final String BINDING = "MediaIndexer";
    public static final String GROUP_BINDING = "MediaIndexer/group/";
    public static final int DEFAULT_PORT = Registry.REGISTRY_PORT;

    private final Object lock = new Object();
    private final Set<VUSKChannel> channels = new LinkedHashSet<>();
    private String name = "";
    private int mode = MODE_HOST;
    private IVUSKServer server;
    private IProxyTable table;
    private int runtimeId;
    private Listener listener;

    /** The exported object through which the indexer reports events. */
    private final class Listener implements IVUSKChannelEventListener {
        @Override
        public void channelEvent(VUSKChannelEvent event) {
            IProxyTable target;
            synchronized (lock) {
                target = table;
            }
            if (target != null)
                target.channelEvent(event);
        }
    }

    @Override
    public void setServer(String host) throws ServerNotFoundException {
        setServer(host, MODE_HOST);
    }

    @Override
    public void setServer(String name, int mode) throws ServerNotFoundException {
        synchronized (lock) {
            this.name = name == null ? "" : name;
            this.mode = mode;
            server = null;
        }
        // Reach it now so a bad name is told at once; it is looked for again on every later use.
        connect();
    }

    @Override
    public String getServerName() {
        synchronized (lock) {
            return name;
        }
    }

    @Override
    public IVUSKServer getServer() throws ServerNotFoundException, RemoteException {
        return connect();
    }

    @Override
    public IVUSKTable getTable() throws ServerNotFoundException, RemoteException {
        IVUSKServer reached = connect();
        try {
            return reached.getTable();
        } catch (RemoteException e) {
            forget(reached);
            throw e;
        }
    }

    @Override
    public void setProxyTable(IProxyTable table, int runtimeId) {
        synchronized (lock) {
            this.table = table;
            this.runtimeId = runtimeId;
        }
    }

    public int getRuntimeId() {
        synchronized (lock) {
            return runtimeId;
        }
    }

    @Override
    public void register(VUSKChannel channel) throws RemoteException {
        IVUSKServer reached;
        synchronized (lock) {
            if (!channels.add(channel))
                return;
            reached = server;
        }
        if (reached != null) {
            try {
                reached.addChannelListener(channel, exported());
            } catch (RemoteException e) {
                // Registered again when the indexer is found next.
                forget(reached);
            }
        }
    }

    @Override
    public void revoke(VUSKChannel channel) throws RemoteException {
        IVUSKServer reached;
        synchronized (lock) {
            if (!channels.remove(channel))
                return;
            reached = server;
        }
        if (reached != null) {
            try {
                reached.removeChannelListener(channel, exported());
            } catch (RemoteException e) {
                forget(reached);
            }
        }
    }

    @Override
    public void terminate() {
        IVUSKServer reached;
        Listener exportedListener;
        Set<VUSKChannel> registered;
        synchronized (lock) {
            reached = server;
            exportedListener = listener;
            registered = new LinkedHashSet<>(channels);
            server = null;
            listener = null;
            table = null;
            channels.clear();
        }
        if (exportedListener == null)
            return;
        if (reached != null) {
            for (VUSKChannel channel : registered) {
                try {
                    reached.removeChannelListener(channel, exportedListener);
                } catch (RemoteException e) {
                    break;
                }
            }
        }
        try {
            UnicastRemoteObject.unexportObject(exportedListener, true);
        } catch (NoSuchObjectException e) {
            // Not exported any more: nothing to let go.
        }
    }

    private IVUSKChannelEventListener exported() throws RemoteException {
        synchronized (lock) {
            if (listener == null) {
                Listener made = new Listener();
                UnicastRemoteObject.exportObject(made, 0);
                listener = made;
            }
            return listener;
        }
    }

    private void forget(IVUSKServer lost) {
        synchronized (lock) {
            if (server == lost)
                server = null;
        }
    }

    private IVUSKServer connect() throws ServerNotFoundException {
        String wanted;
        int wantedMode;
        synchronized (lock) {
            if (server != null)
                return server;
            wanted = name;
            wantedMode = mode;
        }
        IVUSKServer found = lookup(wanted, wantedMode);
        Set<VUSKChannel> registered;
        synchronized (lock) {
            if (!wanted.equals(name))
                throw new ServerNotFoundException(wanted);
            server = found;
            registered = new LinkedHashSet<>(channels);
        }
        try {
            for (VUSKChannel channel : registered)
                found.addChannelListener(channel, exported());
        } catch (RemoteException e) {
            forget(found);
            throw new ServerNotFoundException(wanted);
        }
        return found;
    }

    // "host[:port]" for a host, "group@host[:port]" for a high-availability group.
    private static IVUSKServer lookup(String name, int mode) throws ServerNotFoundException {
        String where = name;
        String binding = BINDING;
        if (mode == MODE_AUTOMATIC) {
            int at = name.indexOf('@');
            if (at <= 0)
                throw new ServerNotFoundException(name);
            binding = GROUP_BINDING + name.substring(0, at);
            where = name.substring(at + 1);
        }
        String host = where;
        int port = DEFAULT_PORT;
        int colon = where.lastIndexOf(':');
        if (colon >= 0) {
            host = where.substring(0, colon);
            try {
                port = Integer.parseInt(where.substring(colon + 1));
            } catch (NumberFormatException e) {
                throw new ServerNotFoundException(name);
            }
        }
        if (host.isEmpty() || port <= 0 || port > 65535)
            throw new ServerNotFoundException(name);
        try {
            Registry registry = LocateRegistry.getRegistry(host, port);
            return (IVUSKServer) registry.lookup(binding);
        } catch (RemoteException | NotBoundException | ClassCastException e) {
            throw new ServerNotFoundException(name);
        }
    }
}
