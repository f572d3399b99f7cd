package com.vorn.workgroup.configuration;

/** Makes the configuration pages of a workgroup component. */
public interface IConfigurationFactory {
    String getName();
}
