// A program that does nothing: what starting a process costs, measured
// beside kfind (under Wine, Wine's own start).
int main() { return 0; }
