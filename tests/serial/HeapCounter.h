#pragma once
// Counts the heap allocations of the whole test process while counting is on,
// so a test can show that a road allocates nothing. Linked into one test
// executable only: it takes over malloc and its kin (or, under
// AddressSanitizer, listens to the sanitizer's allocation hook).
namespace heapcounter {

void start();
// Allocations since start(); counting stops.
unsigned long stop();

} // namespace heapcounter
