// The program that owns the test programs' shared precompiled header: it only
// exists so that the header is compiled once, with the test programs' settings.
int main() { return 0; }
