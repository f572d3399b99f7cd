package com.vorn.vusk;

/** One media file of a channel as the indexer knows it. */
public final class VUSKDataSource implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final int mediaType;
    private final String name;
    private final VUSKQID qualityId;
    private final long offset;
    private final long start;
    private final long duration;
    private final long clipSize;
    private final long createTime;
    private final VUSKMediaClipOptimizations optimizations;
    private final UMID umid;
    private final int flags;
    private final String owner;

    public VUSKDataSource(int mediaType, String name, VUSKQID qualityId, long offset, long start, long duration,
                          long clipSize, long createTime, VUSKMediaClipOptimizations optimizations, UMID umid,
                          int flags, String owner) {
        this.mediaType = mediaType;
        this.name = name;
        this.qualityId = qualityId;
        this.offset = offset;
        this.start = start;
        this.duration = duration;
        this.clipSize = clipSize;
        this.createTime = createTime;
        this.optimizations = optimizations;
        this.umid = umid;
        this.flags = flags;
        this.owner = owner;
    }

    public int getMediaType() {
        return mediaType;
    }

    public String getName() {
        return name;
    }

    public VUSKQID getQualityId() {
        return qualityId;
    }

    public long getOffset() {
        return offset;
    }

    public long getStart() {
        return start;
    }

    public long getDuration() {
        return duration;
    }

    public long getClipSize() {
        return clipSize;
    }

    /** Milliseconds since 1970-01-01. */
    public long getCreateTime() {
        return createTime;
    }

    public VUSKMediaClipOptimizations getMediaClipOptimizations() {
        return optimizations;
    }

    /** Null when the file has none. */
    public UMID getUMID() {
        return umid;
    }

    public int getFlags() {
        return flags;
    }

    /** Null when the indexer knows no owner text. */
    public String getOwner() {
        return owner;
    }
}
