package com.vorn.vusk.event;

import com.vorn.vusk.IVUSKQualityDescriptor;
import com.vorn.vusk.VUSKChannel;
import com.vorn.vusk.VUSKDataSource;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;

/** What changed on one channel: its data sources and the qualities they name. */
public final class VUSKChannelEvent implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    public static final int TYPE_ADDED = 0;
    public static final int TYPE_REMOVED = 1;
    public static final int TYPE_UPDATED = 2;
    public static final int TYPE_RESET = 3;

    private final int type;
    private final VUSKChannel channel;
    private final ArrayList<VUSKDataSource> dataSources;
    private final ArrayList<IVUSKQualityDescriptor> qualities;

    public VUSKChannelEvent(int type, VUSKChannel channel, List<VUSKDataSource> dataSources,
                            List<IVUSKQualityDescriptor> qualities) {
        this.type = type;
        this.channel = channel;
        this.dataSources = new ArrayList<>(dataSources);
        this.qualities = new ArrayList<>(qualities);
    }

    public int getType() {
        return type;
    }

    public VUSKChannel getChannel() {
        return channel;
    }

    public int getDataSourceCount() {
        return dataSources.size();
    }

    public Iterator<VUSKDataSource> getDataSources() {
        return dataSources.iterator();
    }

    public int getQualityCount() {
        return qualities.size();
    }

    public Iterator<IVUSKQualityDescriptor> getQualities() {
        return qualities.iterator();
    }
}
