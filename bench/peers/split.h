/*
 * Shared by the C peer drivers: the whole input in memory, and a scan for
 * the lines that end a card or a calendar entry, so that a parser that
 * cannot take a large file in one piece can be fed whole entries in batches.
 */
#ifndef VCF_PEER_SPLIT_H
#define VCF_PEER_SPLIT_H

#include <stddef.h>

typedef struct PeerInput {
    char *data;
    size_t size;
} PeerInput;

/* Reads the whole file; 0 on success. */
int peer_read_file(const char *path, PeerInput *input);
void peer_free_input(PeerInput *input);

/* Returns the offset just past the next line at or after `from` that is
   END:VCARD, END:VEVENT or END:VTODO (any case), or `size` if none. */
size_t peer_next_entry_end(const char *data, size_t size, size_t from);

/* Offset of the first line at or after `from` that is BEGIN:VEVENT or
   BEGIN:VTODO (any case), or `size` if none. */
size_t peer_next_entry_begin(const char *data, size_t size, size_t from);

#endif
