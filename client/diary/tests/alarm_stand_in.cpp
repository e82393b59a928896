// Plays the alarm program in the diary's tests: it only has to be a running process at the
// alarm program's path, so it waits until it is ended.
#include <unistd.h>

int main() {
  for (;;) ::pause();
}
