package com.vorn.vusk;

/** A sound quality: sample rate, depth, wave format and the picture rate it goes with. */
public final class VUSKAudioQualityDescriptor implements IVUSKQualityDescriptor {
    private static final long serialVersionUID = 1L;
    private final VUSKQID qualityId;
    private final Rate sampleRate;
    private final int bitDepth;
    private final int waveFormat;
    private final Rate videoFrameRate;
    private final int flags;

    public VUSKAudioQualityDescriptor(VUSKQID qualityId, Rate sampleRate, int bitDepth, int waveFormat,
                                      Rate videoFrameRate, int flags) {
        this.qualityId = qualityId;
        this.sampleRate = sampleRate;
        this.bitDepth = bitDepth;
        this.waveFormat = waveFormat;
        this.videoFrameRate = videoFrameRate;
        this.flags = flags;
    }

    @Override
    public VUSKQID getQualityId() {
        return qualityId;
    }

    @Override
    public int getMediaType() {
        return MEDIA_TYPE_AUDIO;
    }

    @Override
    public int getFlags() {
        return flags;
    }

    public Rate getSampleRate() {
        return sampleRate;
    }

    public int getBitDepth() {
        return bitDepth;
    }

    public int getWaveFormat() {
        return waveFormat;
    }

    public Rate getVideoFrameRate() {
        return videoFrameRate;
    }
}
