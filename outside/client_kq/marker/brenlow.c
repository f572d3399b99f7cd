/* Marks the workgroup framework as installed beside media management; it exports nothing. */
