// The largest single allocation a reader asks for, so that the corpus replay
// holds every harness to the same malloc budget as libFuzzer's
// -malloc_limit_mb does in run_fuzz.sh: a request over the budget is a
// finding even when the reader would cope with its failure.
//
// Requests through malloc, calloc and realloc (and so operator new) are
// seen, from every thread, while a meter exists. In the sanitizer build the
// address sanitizer's allocation hooks report them; otherwise this
// program's own malloc, calloc and realloc pass each request on to the C
// library's allocator after noting its size.
#ifndef QV_FUZZ_ALLOC_METER_H
#define QV_FUZZ_ALLOC_METER_H

#include <stddef.h>

#include <string>

namespace qvfuzz {

class AllocationMeter {
public:
    AllocationMeter();  // starts from 0
    ~AllocationMeter(); // stops noting
    AllocationMeter(const AllocationMeter &) = delete;
    AllocationMeter &operator=(const AllocationMeter &) = delete;
    // The largest request seen so far, in bytes.
    size_t largest() const;
};

// The malloc budget of a harness in bytes, from tests/fuzz/budgets.txt (the
// table run_fuzz.sh reads); 0 when the harness has none.
size_t budgetBytes(const std::string &harness);

} // namespace qvfuzz

#endif
