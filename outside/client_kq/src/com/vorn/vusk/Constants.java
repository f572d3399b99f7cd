package com.vorn.vusk;

/** Commands a client table adapter sends to its table. */
public final class Constants {
    public static final int CMD_GET_UUID = 1;
    public static final int CMD_IS_SAVING = 2;
    public static final int CMD_ADAPTER_CHANGES_ALLOWED = 3;

    private Constants() {}
}
