// bench-exit: a program that exits at once, linked as duskcfg is, so that a start and quit is
// measured against the cheapest start of the same kind of file (a static one starts without
// the dynamic loader, which /bin/true needs).
int main() {
  return 0;
}
