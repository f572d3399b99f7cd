package com.vorn.vusk;

import net.jini.id.Uuid;

/** The client's name of a quality: equal when their identifiers are. */
public final class VUSKQID implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final Uuid uuid;

    public VUSKQID(Uuid uuid) {
        this.uuid = uuid;
    }

    public Uuid getUuid() {
        return uuid;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof VUSKQID && ((VUSKQID) other).uuid.equals(uuid);
    }

    @Override
    public int hashCode() {
        return uuid.hashCode();
    }
}
