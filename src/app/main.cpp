// Program entry of KR615; the Qt platform fills this in.
int main() { return 0; }
