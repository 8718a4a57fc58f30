// What the process holds, read from /proc: how a test tells that the server
// left no thread or descriptor behind.
#pragma once

namespace testkit {

int ThreadCount();      // entries of /proc/self/task; -1 when unreadable
int DescriptorCount();  // entries of /proc/self/fd, less opendir's own; -1 when unreadable
// Raises the soft descriptor limit to the hard one: a thousand clients on
// loopback are two thousand descriptors in one process, both ends being ours.
void RaiseDescriptorLimit();

}  // namespace testkit
