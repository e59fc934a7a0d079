/*
 * The sink of the one-call-per-byte floor, in a translation unit of its own
 * so that the caller cannot see through the call.
 */
#ifndef VCF_FLOOR_SINK_H
#define VCF_FLOOR_SINK_H

#include <stdint.h>

typedef void (*SinkFn)(uint32_t code, uint64_t user1, uint64_t user2);

/* Routine table the caller indexes, the way a filter reaches host routines. */
extern SinkFn const sink_table[4];

/* What the sink accumulated (checked by the caller so the work is kept). */
uint64_t sink_total(void);

#endif
