package com.vorn.vusk;

/** What every quality holds: its identifier, its sample rate, its media type and its flag word. */
public abstract class QualityDescriptorBase implements IVUSKQualityDescriptor {
    private static final long serialVersionUID = 1L;
    private final VUSKQID qualityId;
    private final Rate sampleRate;
    private final int mediaType;
    private final int flags;

    protected QualityDescriptorBase(VUSKQID qualityId, Rate sampleRate, int mediaType, int flags) {
        this.qualityId = qualityId;
        this.sampleRate = sampleRate;
        this.mediaType = mediaType;
        this.flags = flags;
    }

    @Override
    public final VUSKQID getQualityId() {
        return qualityId;
    }

    @Override
    public final int getMediaType() {
        return mediaType;
    }

    @Override
    public final int getFlags() {
        return flags;
    }

    public final Rate getSampleRate() {
        return sampleRate;
    }
}
