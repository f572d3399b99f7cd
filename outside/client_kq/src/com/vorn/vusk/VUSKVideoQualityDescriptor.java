package com.vorn.vusk;

import net.jini.id.Uuid;

/** A picture quality: rates, rasters, compression and field order. */
public final class VUSKVideoQualityDescriptor extends QualityDescriptorBase {
    private static final long serialVersionUID = 2L;
    private final int sourceWidth;
    private final int sourceHeight;
    private final int sampledWidth;
    private final int sampledHeight;
    private final double defaultCompression;
    private final int fieldTopness;
    private final Uuid imageFormat;
    private final int compressionId;

    public VUSKVideoQualityDescriptor(VUSKQID qualityId, Rate sampleRate, int sourceWidth, int sourceHeight,
                                      int sampledWidth, int sampledHeight, double defaultCompression,
                                      int fieldTopness, Uuid imageFormat, int compressionId, int flags) {
        super(qualityId, sampleRate, MEDIA_TYPE_VIDEO, flags);
        this.sourceWidth = sourceWidth;
        this.sourceHeight = sourceHeight;
        this.sampledWidth = sampledWidth;
        this.sampledHeight = sampledHeight;
        this.defaultCompression = defaultCompression;
        this.fieldTopness = fieldTopness;
        this.imageFormat = imageFormat;
        this.compressionId = compressionId;
    }

    public int getSourceWidth() {
        return sourceWidth;
    }

    public int getSourceHeight() {
        return sourceHeight;
    }

    public int getSampledWidth() {
        return sampledWidth;
    }

    public int getSampledHeight() {
        return sampledHeight;
    }

    public double getDefaultCompression() {
        return defaultCompression;
    }

    public int getFieldTopness() {
        return fieldTopness;
    }

    public Uuid getImageFormat() {
        return imageFormat;
    }

    public int getCompressionId() {
        return compressionId;
    }
}
