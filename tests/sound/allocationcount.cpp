// The sound tests fail allocations with the same replaced global operators as the model tests.
#include "model/allocationcount.cpp"
