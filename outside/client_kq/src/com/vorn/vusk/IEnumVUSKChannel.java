package com.vorn.vusk;

/** Walks the channels of a table. */
public interface IEnumVUSKChannel {
    /** Null after the last. */
    VUSKChannel next();
}
