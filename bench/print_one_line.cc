// The smallest C++ program worth comparing a run against: it prints one line.
#include <iostream>

int main() {
  std::cout << "one line\n";
  return 0;
}
