// The translation unit that compiles one family's heavy headers once: the
// libraries of the family reuse its precompiled header.
