/*
 * libvformat_peer: libvformat on the comparison input.  The file is pushed
 * through the library's incremental parser in 64 KiB pieces; then every
 * property of every object (and of the objects nested in them, such as the
 * entries of a calendar) is visited and the length of its decoded value added
 * up; prints the total.  Exits with 3 when the parser refuses the input.
 */
#include <vf_iface.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned long long properties;

static unsigned long long walk(VF_OBJECT_T *object, int depth);

static unsigned long long value_length(VF_PROP_T *prop, int depth) {
    void *value = NULL;
    uint32_t size = 0;
    vf_encoding_t encoding = VF_ENC_UNKNOWN;
    if (!vf_get_prop_value(prop, &value, &size, &encoding)) return 0;
    switch (encoding) {
    case VF_ENC_7BIT:
    case VF_ENC_QUOTEDPRINTABLE: {
        /* An array of `size` strings, one per ';'-separated component. */
        unsigned long long total = 0;
        char **parts = (char **)value;
        for (uint32_t i = 0; parts && i < size; ++i)
            if (parts[i]) total += strlen(parts[i]);
        return total;
    }
    case VF_ENC_8BIT:
    case VF_ENC_BASE64:
        return size;
    case VF_ENC_VOBJECT:
        return depth < 8 ? walk((VF_OBJECT_T *)value, depth + 1) : 0;
    default:
        return 0;
    }
}

static unsigned long long walk(VF_OBJECT_T *object, int depth) {
    unsigned long long total = 0;
    VF_PROP_T *prop = NULL;
    if (!object || !vf_get_property(&prop, object, VFGP_FIND, NULL, "*", NULL)) return 0;
    /* The search list is one per library; gather this level first. */
    size_t count = 0, capacity = 64;
    VF_PROP_T **props = malloc(capacity * sizeof *props);
    if (!props) return 0;
    do {
        if (count == capacity) {
            capacity *= 2;
            VF_PROP_T **grown = realloc(props, capacity * sizeof *props);
            if (!grown) break;
            props = grown;
        }
        props[count++] = prop;
    } while (vf_get_next_property(&prop));
    for (size_t i = 0; i < count; ++i) {
        ++properties;
        total += value_length(props[i], depth);
    }
    free(props);
    return total;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vcf_peer_libvformat FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "vcf_peer_libvformat: cannot open %s\n", argv[1]);
        return 1;
    }
    VF_OBJECT_T *list = NULL;
    VF_PARSER_T *parser = NULL;
    if (!vf_parse_init(&parser, &list)) return 1;
    static char block[1 << 16];
    int ok = 1;
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n <= 0) break;
        if (!vf_parse_text(parser, block, (int)n)) {
            ok = 0;
            break;
        }
    }
    if (!vf_parse_end(parser)) ok = 0;
    close(fd);
    unsigned long long total = 0, objects = 0;
    VF_OBJECT_T *object = list;
    if (object) {
        do {
            ++objects;
            total += walk(object, 0);
        } while (vf_get_next_object(&object));
    }
    if (list) vf_delete_object(list, TRUE);
    printf("total %llu objects %llu properties %llu%s\n", total, objects, properties, ok ? "" : " parse-error");
    return ok ? 0 : 3;
}
