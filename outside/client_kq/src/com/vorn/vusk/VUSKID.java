package com.vorn.vusk;

import net.jini.id.Uuid;

/** The identifier of a clip or source. */
public final class VUSKID implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final Uuid uuid;

    public VUSKID(Uuid uuid) {
        this.uuid = uuid;
    }

    public Uuid getUuid() {
        return uuid;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof VUSKID && ((VUSKID) other).uuid.equals(uuid);
    }

    @Override
    public int hashCode() {
        return uuid.hashCode();
    }
}
