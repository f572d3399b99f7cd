// The translation unit that compiles GoogleTest's headers once for every test
// program: the programs reuse its precompiled header.
