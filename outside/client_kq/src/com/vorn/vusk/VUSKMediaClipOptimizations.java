package com.vorn.vusk;

/** What a reader of a media file may skip: where its media starts. */
public final class VUSKMediaClipOptimizations implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final int start;

    public VUSKMediaClipOptimizations(int start) {
        this.start = start;
    }

    public int getStart() {
        return start;
    }
}
