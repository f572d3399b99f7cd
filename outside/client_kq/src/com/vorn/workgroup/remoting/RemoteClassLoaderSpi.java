package com.vorn.workgroup.remoting;

import java.net.MalformedURLException;
import java.rmi.server.RMIClassLoader;
import java.rmi.server.RMIClassLoaderSpi;

/** Loads remote classes as the platform does; the codebase folder holds none of its own. */
public class RemoteClassLoaderSpi extends RMIClassLoaderSpi {
    private final RMIClassLoaderSpi platform = RMIClassLoader.getDefaultProviderInstance();

    @Override
    public Class<?> loadClass(String codebase, String name, ClassLoader defaultLoader)
        throws MalformedURLException, ClassNotFoundException {
        return platform.loadClass(codebase, name, defaultLoader);
    }

    @Override
    public Class<?> loadProxyClass(String codebase, String[] interfaces, ClassLoader defaultLoader)
        throws MalformedURLException, ClassNotFoundException {
        return platform.loadProxyClass(codebase, interfaces, defaultLoader);
    }

    @Override
    public ClassLoader getClassLoader(String codebase) throws MalformedURLException {
        return platform.getClassLoader(codebase);
    }

    @Override
    public String getClassAnnotation(Class<?> type) {
        return platform.getClassAnnotation(type);
    }
}
