// The process's operator new, replaced so that a test can make one
// allocation fail where the server copies a frame. In a file of its own, so
// that no call site sees its body.
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> failIn{0};  // the allocation from now that fails; 0: none
thread_local long freesHere = 0;
}

void FailAnAllocation(int nth) { failIn.store(nth); }
long FreesOnThisThread() { return freesHere; }

void* operator new(std::size_t size) {
    if (failIn.load(std::memory_order_relaxed) > 0 && failIn.fetch_sub(1) == 1) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (p != nullptr) ++freesHere;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    if (p != nullptr) ++freesHere;
    std::free(p);
}
