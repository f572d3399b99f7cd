package com.vorn.vusk;

/** A 128-bit number in two 64-bit halves. */
public final class Integer128 implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final long most;
    private final long least;

    public Integer128(long mostSignificantBits, long leastSignificantBits) {
        most = mostSignificantBits;
        least = leastSignificantBits;
    }

    public long getMostSignificantBits() {
        return most;
    }

    public long getLeastSignificantBits() {
        return least;
    }
}
