package com.vorn.vusk;

import com.vorn.workgroup.remoting.DiscoveryConfiguration;
import com.vorn.workgroup.setup.WorkgroupProcessSetup;

/** Joins this process to a workgroup, once: the client cannot leave it again. */
public final class Global {
    private Global() {}

    public static synchronized String initialize(String application, String version, String workgroup) {
        if (workgroup == null || workgroup.isEmpty())
            throw new IllegalArgumentException("workgroup");
        WorkgroupProcessSetup setup = WorkgroupProcessSetup.getInstance();
        if (setup.isInstalled()) {
            String installed = DiscoveryConfiguration.getGroups()[0];
            if (!installed.equals(workgroup))
                throw new IllegalStateException("installed in " + installed);
            return installed;
        }
        DiscoveryConfiguration.setGroups(new String[] {workgroup});
        setup.install(application + " " + version);
        return workgroup;
    }
}
