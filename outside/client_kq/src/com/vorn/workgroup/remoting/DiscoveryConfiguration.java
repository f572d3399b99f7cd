package com.vorn.workgroup.remoting;

/** The workgroups whose services this process looks for. */
public final class DiscoveryConfiguration {
    private static String[] groups = new String[0];

    private DiscoveryConfiguration() {}

    public static synchronized String[] getGroups() {
        return groups.clone();
    }

    public static synchronized void setGroups(String[] names) {
        groups = names.clone();
    }
}
