/* The sink of the one-call-per-byte floor: an output routine that does the
   least a host routine can do, accumulating into a global. */
#include "sink.h"

static volatile uint64_t accumulated;

static void sink_char(uint32_t code, uint64_t user1, uint64_t user2) {
    accumulated += code + (user1 ^ user2);
}

static void sink_other(uint32_t code, uint64_t user1, uint64_t user2) {
    accumulated ^= code + user1 + user2;
}

SinkFn const sink_table[4] = {sink_other, sink_char, sink_other, sink_other};

uint64_t sink_total(void) { return accumulated; }
