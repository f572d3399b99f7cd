package com.vorn.vusk;

import java.io.File;

/** A storage the indexer serves: its media types, root folder and description. */
public final class VUSKStorageDescriptor implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final int mediaTypes;
    private final File root;
    private final String description;

    public VUSKStorageDescriptor(int mediaTypes, File root, String description) {
        this.mediaTypes = mediaTypes;
        this.root = root;
        this.description = description;
    }

    public int getMediaTypes() {
        return mediaTypes;
    }

    public File getRoot() {
        return root;
    }

    public String getDescription() {
        return description;
    }
}
