package com.vorn.vusk.indexer;

import com.vorn.vusk.IVUSKQualityDescriptor;
import com.vorn.vusk.IVUSKServer;
import com.vorn.vusk.IVUSKTable;
import com.vorn.vusk.IVUSKTableInspector;
import com.vorn.vusk.VUSKChannel;
import com.vorn.vusk.VUSKDataSource;
import com.vorn.vusk.VUSKLookupCriteria;
import com.vorn.vusk.VUSKLookupResult;
import com.vorn.vusk.VUSKQID;
import com.vorn.vusk.VUSKStorageDescriptor;
import com.vorn.vusk.adapter.server.VUSKServerTableAdapter;
import com.vorn.vusk.event.IVUSKChannelEventListener;
import com.vorn.vusk.event.VUSKChannelEvent;
import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.file.ClosedWatchServiceException;
import java.nio.file.FileSystems;
import java.nio.file.Path;
import java.nio.file.StandardWatchEventKinds;
import java.nio.file.WatchEvent;
import java.nio.file.WatchKey;
import java.nio.file.WatchService;
import java.rmi.NoSuchObjectException;
import java.rmi.RemoteException;
import java.rmi.registry.LocateRegistry;
import java.rmi.registry.Registry;
import java.rmi.server.RMIServerSocketFactory;
import java.rmi.server.UnicastRemoteObject;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;

/**
 * A small media indexer: serves the storages, qualities and data sources of an index file over Java
 * RMI from a registry of its own on the loopback interface, and tells the listeners of a channel
 * when a new version of the file changes that channel.
 *
 * <p>As a program: {@code MediaIndexer indexFile [group]} prints the name clients reach it by
 * ("127.0.0.1:port", or "group@127.0.0.1:port") and serves until it is stopped.
 */
public final class MediaIndexer implements AutoCloseable {
    private final Path file;
    private final String group;
    private final Registry registry;
    private final int port;
    private final Table table = new Table();
    private final Server server = new Server();
    private final WatchService watcher;
    private final Thread watching;
    private final Map<VUSKChannel, Set<IVUSKChannelEventListener>> listeners = new LinkedHashMap<>();
    private volatile IndexFile index;
    private volatile boolean healthy = true;

    public static void main(String[] args) throws Exception {
        if (args.length < 1 || args.length > 2) {
            System.err.println("usage: MediaIndexer indexFile [group]");
            System.exit(2);
        }
        MediaIndexer indexer = new MediaIndexer(args[0], args.length > 1 ? args[1] : null);
        System.out.println(indexer.getName());
        System.out.flush();
        Thread.currentThread().join();
    }

    /** Reads the file (an unreadable one fails here) and starts serving it. */
    public MediaIndexer(String indexFile, String group) throws IOException {
        // Stubs must name the address the registry listens on.
        if (System.getProperty("java.rmi.server.hostname") == null)
            System.setProperty("java.rmi.server.hostname", "127.0.0.1");
        this.file = Path.of(indexFile).toAbsolutePath();
        this.group = group == null || group.isEmpty() ? null : group;
        this.index = IndexFile.read(file);
        LoopbackSockets sockets = new LoopbackSockets();
        this.registry = LocateRegistry.createRegistry(0, null, sockets);
        this.port = sockets.port;
        UnicastRemoteObject.exportObject(table, 0);
        UnicastRemoteObject.exportObject(server, 0);
        registry.rebind(VUSKServerTableAdapter.BINDING, server);
        if (this.group != null)
            registry.rebind(VUSKServerTableAdapter.GROUP_BINDING + this.group, server);
        watcher = FileSystems.getDefault().newWatchService();
        file.getParent().register(watcher, StandardWatchEventKinds.ENTRY_CREATE, StandardWatchEventKinds.ENTRY_MODIFY,
                StandardWatchEventKinds.ENTRY_DELETE);
        watching = new Thread(this::watch, "media indexer " + port);
        watching.setDaemon(true);
        watching.start();
    }

    /** The name its clients give to find it. */
    public String getName() {
        String where = "127.0.0.1:" + port;
        return group == null ? where : group + "@" + where;
    }

    public void setHealthy(boolean healthy) {
        this.healthy = healthy;
    }

    /** Stops serving: its clients no longer reach it. */
    @Override
    public void close() {
        try {
            watcher.close();
        } catch (IOException e) {
            // Nothing more is watched either way.
        }
        try {
            watching.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        for (java.rmi.Remote exported : new java.rmi.Remote[] {server, table, registry}) {
            try {
                UnicastRemoteObject.unexportObject(exported, true);
            } catch (NoSuchObjectException e) {
                // Already gone.
            }
        }
    }

    private void watch() {
        Path name = file.getFileName();
        try {
            while (true) {
                WatchKey key = watcher.take();
                boolean ours = false;
                for (WatchEvent<?> event : key.pollEvents())
                    ours |= name.equals(event.context());
                key.reset();
                if (ours)
                    reload();
            }
        } catch (ClosedWatchServiceException | InterruptedException e) {
            // Stopped.
        }
    }

    private void reload() {
        IndexFile fresh;
        try {
            fresh = IndexFile.read(file);
        } catch (IOException e) {
            // Missing or partly written: keep serving what was read last.
            return;
        }
        IndexFile old = index;
        index = fresh;
        List<Map.Entry<VUSKChannel, IVUSKChannelEventListener>> told = new ArrayList<>();
        synchronized (listeners) {
            for (Map.Entry<VUSKChannel, Set<IVUSKChannelEventListener>> entry : listeners.entrySet()) {
                VUSKChannel channel = entry.getKey();
                if (Objects.equals(old.channelLines.get(channel), fresh.channelLines.get(channel)))
                    continue;
                for (IVUSKChannelEventListener listener : entry.getValue())
                    told.add(Map.entry(channel, listener));
            }
        }
        for (Map.Entry<VUSKChannel, IVUSKChannelEventListener> each : told) {
            try {
                each.getValue().channelEvent(resetOf(fresh, each.getKey()));
            } catch (RemoteException e) {
                // A listener that went away is dropped.
                synchronized (listeners) {
                    Set<IVUSKChannelEventListener> set = listeners.get(each.getKey());
                    if (set != null)
                        set.remove(each.getValue());
                }
            }
        }
    }

    // The channel's whole new state: what it held is replaced.
    private static VUSKChannelEvent resetOf(IndexFile index, VUSKChannel channel) {
        List<VUSKDataSource> sources = index.channels.getOrDefault(channel, List.of());
        Set<IVUSKQualityDescriptor> qualities = new LinkedHashSet<>();
        for (VUSKDataSource source : sources) {
            IVUSKQualityDescriptor quality = index.qualities.get(source.getQualityId());
            if (quality != null)
                qualities.add(quality);
        }
        return new VUSKChannelEvent(VUSKChannelEvent.TYPE_RESET, channel, sources, new ArrayList<>(qualities));
    }

    private static final class LoopbackSockets implements RMIServerSocketFactory {
        volatile int port;

        @Override
        public ServerSocket createServerSocket(int wanted) throws IOException {
            ServerSocket socket = new ServerSocket(wanted, 50, InetAddress.getLoopbackAddress());
            port = socket.getLocalPort();
            return socket;
        }

        @Override
        public boolean equals(Object other) {
            return other == this;
        }

        @Override
        public int hashCode() {
            return System.identityHashCode(this);
        }
    }

    private final class Server implements IVUSKServer {
        @Override
        public boolean isHealthy() {
            return healthy;
        }

        @Override
        public IVUSKTable getTable() {
            return table;
        }

        @Override
        public void addChannelListener(VUSKChannel channel, IVUSKChannelEventListener listener) {
            synchronized (listeners) {
                listeners.computeIfAbsent(channel, c -> new LinkedHashSet<>()).add(listener);
            }
        }

        @Override
        public void removeChannelListener(VUSKChannel channel, IVUSKChannelEventListener listener) {
            synchronized (listeners) {
                Set<IVUSKChannelEventListener> set = listeners.get(channel);
                if (set != null && set.remove(listener) && set.isEmpty())
                    listeners.remove(channel);
            }
        }
    }

    private final class Table implements IVUSKTable, IVUSKTableInspector {
        @Override
        public VUSKStorageDescriptor[] getStorageDescriptors() {
            return index.storages.toArray(new VUSKStorageDescriptor[0]);
        }

        @Override
        public VUSKLookupResult lookup(VUSKLookupCriteria criteria, VUSKChannel channel) {
            IndexFile now = index;
            List<VUSKDataSource> found = new ArrayList<>();
            for (VUSKDataSource source : now.channels.getOrDefault(channel, List.of())) {
                if (criteria.getQualityId() != null && !criteria.getQualityId().equals(source.getQualityId()))
                    continue;
                // A span of no length asks for everything.
                if (criteria.getStop() > criteria.getStart()
                        && (source.getStart() >= criteria.getStop()
                                || source.getStart() + source.getDuration() <= criteria.getStart()))
                    continue;
                found.add(source);
            }
            return new VUSKLookupResult(found);
        }

        @Override
        public VUSKLookupResult[] lookup(VUSKLookupCriteria criteria, VUSKChannel[] channels) {
            VUSKLookupResult[] results = new VUSKLookupResult[channels.length];
            for (int i = 0; i < channels.length; ++i)
                results[i] = lookup(criteria, channels[i]);
            return results;
        }

        @Override
        public IVUSKQualityDescriptor getQualityDescriptor(VUSKQID qualityId) {
            return index.qualities.get(qualityId);
        }
    }
}
