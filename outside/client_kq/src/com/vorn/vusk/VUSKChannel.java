package com.vorn.vusk;

/** One channel of a clip: its media type and the clip's identifier. */
public final class VUSKChannel implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final int type;
    private final VUSKID id;

    public VUSKChannel(int type, VUSKID id) {
        this.type = type;
        this.id = id;
    }

    public int getType() {
        return type;
    }

    public VUSKID getId() {
        return id;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof VUSKChannel && ((VUSKChannel) other).type == type && ((VUSKChannel) other).id.equals(id);
    }

    @Override
    public int hashCode() {
        return id.hashCode() * 31 + type;
    }
}
