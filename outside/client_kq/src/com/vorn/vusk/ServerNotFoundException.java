package com.vorn.vusk;

/** No media indexer answers to the name a client table adapter was given. */
public class ServerNotFoundException extends Exception {
    private static final long serialVersionUID = 1L;

    public ServerNotFoundException(String message) {
        super(message);
    }
}
