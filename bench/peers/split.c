/*
 * Loads a file into one heap buffer and finds offsets where its text can be cut between entries.
 * Both scans go line by line from an offset that must be a line start, and keep no state, so the
 * caller carries the offset between calls.
 */
#include "split.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

int peer_read_file(const char *path, PeerInput *input) {
    input->data = NULL;
    input->size = 0;
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return -1;
    }
    long size = ftell(f);
    rewind(f);
    if (size < 0) {
        fclose(f);
        return -1;
    }
    /* The extra byte holds the terminator and keeps the request nonzero for an empty file. */
    input->data = malloc((size_t)size + 1);
    if (!input->data) {
        fclose(f);
        return -1;
    }
    input->size = fread(input->data, 1, (size_t)size, f);
    input->data[input->size] = '\0';
    fclose(f);
    return input->size == (size_t)size ? 0 : -1;
}

void peer_free_input(PeerInput *input) {
    free(input->data);
    input->data = NULL;
    input->size = 0;
}

static int line_is(const char *line, size_t left, const char *word) {
    size_t n = strlen(word);
    if (left < n || strncasecmp(line, word, n) != 0) return 0;
    /* The word must fill the line, so END:VCARDS does not match END:VCARD. */
    return left == n || line[n] == '\r' || line[n] == '\n';
}

static size_t line_after(const char *data, size_t size, size_t at) {
    const char *nl = memchr(data + at, '\n', size - at);
    return nl ? (size_t)(nl - data) + 1 : size;
}

size_t peer_next_entry_end(const char *data, size_t size, size_t from) {
    size_t at = from;
    while (at < size) {
        const char *line = data + at;
        size_t left = size - at;
        /* END:VCARD plus CR LF at offset 0 gives 11, a valid start for the next call. */
        size_t next = line_after(data, size, at);
        if ((line[0] == 'E' || line[0] == 'e') &&
            (line_is(line, left, "END:VCARD") || line_is(line, left, "END:VEVENT") || line_is(line, left, "END:VTODO")))
            return next;
        at = next;
    }
    return size;
}

size_t peer_next_entry_begin(const char *data, size_t size, size_t from) {
    size_t at = from;
    while (at < size) {
        const char *line = data + at;
        size_t left = size - at;
        if ((line[0] == 'B' || line[0] == 'b') && (line_is(line, left, "BEGIN:VEVENT") || line_is(line, left, "BEGIN:VTODO")))
            return at;
        /* A match returns its own offset, so calling again from there finds the same entry. */
        at = line_after(data, size, at);
    }
    return size;
}
