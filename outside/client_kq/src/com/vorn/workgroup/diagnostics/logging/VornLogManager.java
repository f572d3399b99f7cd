package com.vorn.workgroup.diagnostics.logging;

import java.util.logging.LogManager;

/** The client's log manager: the platform's, configured from the state folder's logging file. */
public class VornLogManager extends LogManager {
    public VornLogManager() {
        super();
    }
}
