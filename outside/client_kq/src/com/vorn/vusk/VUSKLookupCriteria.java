package com.vorn.vusk;

/** What a lookup asks for: a span, flags, a depth and, optionally, one quality. */
public final class VUSKLookupCriteria implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final double start;
    private final double stop;
    private final int flags;
    private final int depth;
    private VUSKQID qualityId;

    public VUSKLookupCriteria(double start, double stop, int flags, int depth) {
        this.start = start;
        this.stop = stop;
        this.flags = flags;
        this.depth = depth;
    }

    public double getStart() {
        return start;
    }

    public double getStop() {
        return stop;
    }

    public int getFlags() {
        return flags;
    }

    public int getDepth() {
        return depth;
    }

    public VUSKQID getQualityId() {
        return qualityId;
    }

    public void setQualityId(VUSKQID qualityId) {
        this.qualityId = qualityId;
    }
}
