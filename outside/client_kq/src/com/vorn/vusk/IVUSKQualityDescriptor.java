package com.vorn.vusk;

/** A quality the indexer knows, named by its quality identifier. */
public interface IVUSKQualityDescriptor extends java.io.Serializable {
    int MEDIA_TYPE_VIDEO = 1;
    int MEDIA_TYPE_AUDIO = 2;
    /** The bit of the flag word that marks a quality with alpha. */
    int FLAG_ALPHA = 1 << 16;

    VUSKQID getQualityId();

    int getMediaType();

    int getFlags();
}
