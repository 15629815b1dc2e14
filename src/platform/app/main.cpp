// The process: builds the machine from the command line and runs the program on it.
int main() { return 0; }
