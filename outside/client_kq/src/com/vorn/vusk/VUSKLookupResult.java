package com.vorn.vusk;

import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;

/** The data sources a lookup found, in order. */
public final class VUSKLookupResult implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final ArrayList<VUSKDataSource> dataSources;

    public VUSKLookupResult(List<VUSKDataSource> dataSources) {
        this.dataSources = new ArrayList<>(dataSources);
    }

    public int getDataSourceCount() {
        return dataSources.size();
    }

    public Iterator<VUSKDataSource> getDataSources() {
        return dataSources.iterator();
    }
}
