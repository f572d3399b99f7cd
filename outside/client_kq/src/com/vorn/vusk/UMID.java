package com.vorn.vusk;

/** A unique material identifier; media management uses its material number. */
public final class UMID implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final Integer128 materialNumber;

    public UMID(Integer128 materialNumber) {
        this.materialNumber = materialNumber;
    }

    public Integer128 getMaterialNumber() {
        return materialNumber;
    }
}
