#pragma once
// The most heap the code under test holds at once. A test program that links the library
// test_support_heap has operator new and delete count the bytes in use (malloc's usable sizes),
// so a test can hold a reader's memory to the size of its input without timing anything.
// Counting is thread-safe; one THeapPeak is watched at a time. Nothing here raises.
#include <cstdint>

class THeapPeak {
 public:
  // Starts from the bytes in use now.
  THeapPeak();
  // The most bytes in use above the start at any moment since.
  std::int64_t Peak() const;

 private:
  std::int64_t FStart;
};
