// realtime-cat BYTES_PER_SECOND: copies stdin to stdout no faster than the given rate, in 20 ms
// pieces, the way a live source would deliver it.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  size_t piece = std::strtoul(argv[1], nullptr, 10) / 50;
  if (piece == 0) return 2;
  std::vector<char> buffer(piece);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    size_t have = 0;
    while (have < piece) {
      ssize_t n = read(STDIN_FILENO, buffer.data() + have, piece - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    if (have == 0) return 0;
    for (size_t at = 0; at < have;) {
      ssize_t n = write(STDOUT_FILENO, buffer.data() + at, have - at);
      if (n <= 0) return 1;
      at += static_cast<size_t>(n);
    }
    if (have < piece) return 0;
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}
