// Plain TCP throughput of the weak link: what any application gets through it, the yardstick the
// streams' goodput is measured against.
#pragma once

#include <atomic>
#include <string>

class WeakLinkNetwork;

// Pushes bytes from a socket in the server namespace to one in the client namespace for `seconds`
// and returns what the receiver got after the first half second, in Mbit/s; negative with error
// set on failure. Ends early when stop becomes true.
double plainTcpMbit(const WeakLinkNetwork& network, double seconds, const std::atomic<bool>& stop,
                    std::string& error);
