/*
 * memchr_scan: the memory-bandwidth floor.  Reads the file in 1 MiB blocks
 * and counts line feeds with memchr; prints the bytes and lines seen.
 * No tool that looks at every line can be faster than this.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20 };

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vcf_floor_memchr FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "vcf_floor_memchr: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    char *block = malloc(kBlock);
    if (!block) return 1;
    unsigned long long bytes = 0, lines = 0;
    for (;;) {
        ssize_t n = read(fd, block, kBlock);
        if (n < 0) {
            if (errno == EINTR) continue;
            fprintf(stderr, "vcf_floor_memchr: read: %s\n", strerror(errno));
            return 1;
        }
        if (n == 0) break;
        bytes += (unsigned long long)n;
        const char *p = block, *end = block + n;
        while ((p = memchr(p, '\n', (size_t)(end - p))) != NULL) {
            ++lines;
            ++p;
        }
    }
    close(fd);
    free(block);
    printf("bytes %llu lines %llu\n", bytes, lines);
    return 0;
}
