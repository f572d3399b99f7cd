package com.vorn.vusk;

/** A rate as a fraction. */
public final class Rate implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final int numerator;
    private final int denominator;

    public Rate(int numerator, int denominator) {
        this.numerator = numerator;
        this.denominator = denominator;
    }

    public int getNumerator() {
        return numerator;
    }

    public int getDenominator() {
        return denominator;
    }

    public double doubleValue() {
        return denominator == 0 ? 0.0 : (double) numerator / denominator;
    }
}
