/*
 * call_per_byte: the floor of any design that makes one host call per input
 * byte.  Reads the file through a 2 KiB buffer (the filter's default) and
 * makes one indirect call per byte through a routine table defined in another
 * translation unit, with two user words, as the filter calls PutChar.
 * Built without link-time optimisation so that the call stays opaque.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sink.h"

enum { kBuffer = 2048 };

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vcf_floor_call_per_byte FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "vcf_floor_call_per_byte: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    /* The table is read through a volatile pointer per buffer so that the
       compiler cannot resolve the target even if it could see the table. */
    SinkFn const *volatile table = sink_table;
    unsigned char buffer[kBuffer];
    unsigned long long bytes = 0;
    const uint64_t user1 = (uint64_t)(uintptr_t)&bytes, user2 = 7;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fprintf(stderr, "vcf_floor_call_per_byte: read: %s\n", strerror(errno));
            return 1;
        }
        if (n == 0) break;
        SinkFn const *t = table;
        for (ssize_t i = 0; i < n; ++i) t[1](buffer[i], user1, user2);
        bytes += (unsigned long long)n;
    }
    close(fd);
    printf("bytes %llu sink %llu\n", bytes, (unsigned long long)(sink_total() & 0xFFFF));
    return 0;
}
