// Drops one block of 64 bytes and ends with status 1, as a normal run of a program does: the leak
// check must tell it from a clean run by the report alone.
#include <cstdlib>

int main() {
  void* volatile block = std::malloc(64);
  block = nullptr;
  return block == nullptr ? 1 : 0;
}
