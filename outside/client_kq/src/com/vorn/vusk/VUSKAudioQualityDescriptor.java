package com.vorn.vusk;

/** A sound quality: sample rate, depth, wave format and the picture rate it goes with. */
public final class VUSKAudioQualityDescriptor extends QualityDescriptorBase {
    private static final long serialVersionUID = 2L;
    private final int bitDepth;
    private final int waveFormat;
    private final Rate videoFrameRate;

    public VUSKAudioQualityDescriptor(VUSKQID qualityId, Rate sampleRate, int bitDepth, int waveFormat,
                                      Rate videoFrameRate, int flags) {
        super(qualityId, sampleRate, MEDIA_TYPE_AUDIO, flags);
        this.bitDepth = bitDepth;
        this.waveFormat = waveFormat;
        this.videoFrameRate = videoFrameRate;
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
