package net.jini.id;

/** A 128-bit identifier: two 64-bit halves, compared by value. */
public final class Uuid implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final long most;
    private final long least;

    public Uuid(long mostSignificantBits, long leastSignificantBits) {
        most = mostSignificantBits;
        least = leastSignificantBits;
    }

    public long getMostSignificantBits() {
        return most;
    }

    public long getLeastSignificantBits() {
        return least;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Uuid && ((Uuid) other).most == most && ((Uuid) other).least == least;
    }

    @Override
    public int hashCode() {
        return (int) ((most >> 32) ^ most ^ (least >> 32) ^ least);
    }

    @Override
    public String toString() {
        return String.format("%016x%016x", most, least);
    }
}
