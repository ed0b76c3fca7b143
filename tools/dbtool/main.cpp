#include <cstdio>

int main() {
  std::fprintf(stderr, "dbtool: no commands yet\n");
  return 2;
}
