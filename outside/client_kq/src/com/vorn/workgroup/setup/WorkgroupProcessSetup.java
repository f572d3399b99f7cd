package com.vorn.workgroup.setup;

/** Whether this process has joined a workgroup. */
public final class WorkgroupProcessSetup {
    private static final WorkgroupProcessSetup INSTANCE = new WorkgroupProcessSetup();
    private String application;

    private WorkgroupProcessSetup() {}

    public static WorkgroupProcessSetup getInstance() {
        return INSTANCE;
    }

    public synchronized boolean isInstalled() {
        return application != null;
    }

    public synchronized void install(String application) {
        this.application = application;
    }
}
