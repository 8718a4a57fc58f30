// What the process holds, read from /proc: how a test tells that the server
// left no thread or descriptor behind.
#pragma once

namespace testkit {

int ThreadCount();      // entries of /proc/self/task; -1 when unreadable
// The thread count once threads that were just joined have left the list:
// the kernel wakes a joiner before it takes the ended thread out of
// /proc/self/task, so a count read right after a join may still include it.
// Waits up to 2 s for the count to come down to `expected`, then returns it.
int SettledThreadCount(int expected);
int DescriptorCount();  // entries of /proc/self/fd, less opendir's own; -1 when unreadable
// Raises the soft descriptor limit to the hard one: a thousand clients on
// loopback are two thousand descriptors in one process, both ends being ours.
void RaiseDescriptorLimit();

}  // namespace testkit
