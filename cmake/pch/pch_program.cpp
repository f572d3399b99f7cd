// The program that compiles the corpus replays' heavy headers once: the replay
// programs reuse its precompiled header. It is built, never run.
int main() { return 0; }
