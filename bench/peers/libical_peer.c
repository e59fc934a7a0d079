/*
 * libical_peer: the vCard / vCalendar 1.0 parser of libical (libicalvcal)
 * on the comparison input.  Its parser cannot take a large file in one piece
 * (the parse stack grows with the number of entries), so the input is cut at
 * the lines that end a card or entry and parsed in batches with Parse_MIME;
 * for a calendar every batch is given the calendar's header lines and its
 * END line.  Every property of every object is visited with the property
 * iterator and the length of its decoded value added up; prints the total.
 */
#include <libical/vcc.h>
#include <libical/vobject.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "split.h"

enum { kEntriesPerBatch = 64 };

static unsigned long long errors;

static int verbose;

/* The parser reports "pop on empty Object Stack" once at the end of every
   input, however well formed; that one is not counted. */
static void on_error(char *message) {
    if (verbose) fprintf(stderr, "libical: %s\n", message);
    if (!message || !strstr(message, "pop on empty Object Stack")) ++errors;
}

static int is_component(const char *name) {
    return name && (!strcasecmp(name, VCCardProp) || !strcasecmp(name, VCEventProp) || !strcasecmp(name, VCTodoProp) ||
                    !strcasecmp(name, VCCalProp));
}

static unsigned long long value_length(VObject *prop) {
    switch (vObjectValueType(prop)) {
    case VCVT_STRINGZ: {
        const char *s = vObjectStringZValue(prop);
        return s ? strlen(s) : 0;
    }
    case VCVT_USTRINGZ: {
        const wchar_t *u = vObjectUStringZValue(prop);
        return u ? (unsigned long long)uStrLen(u) : 0;
    }
    case VCVT_RAW: {
        VObject *size = isAPropertyOf(prop, VCDataSizeProp);
        return size ? vObjectLongValue(size) : 0;
    }
    case VCVT_UINT:
    case VCVT_ULONG:
        return 1;
    default:
        return 0;
    }
}

static unsigned long long properties;

/* Visits the properties of a card, an entry or the calendar; the
   parameters of a property are its own sub-properties and are not counted. */
static unsigned long long walk(VObject *object) {
    unsigned long long total = 0;
    VObjectIterator it;
    initPropIterator(&it, object);
    while (moreIteration(&it)) {
        VObject *prop = nextVObject(&it);
        if (is_component(vObjectName(prop))) {
            total += walk(prop);
            continue;
        }
        ++properties;
        if (vObjectValueType(prop) == VCVT_VOBJECT)
            total += walk(vObjectVObjectValue(prop));
        else
            total += value_length(prop);
    }
    return total;
}

static unsigned long long parse_batch(const char *text, size_t size, unsigned long long *objects) {
    unsigned long long total = 0;
    VObject *list = Parse_MIME(text, (unsigned long)size);
    for (VObject *o = list; o; o = nextVObjectInList(o)) {
        ++*objects;
        total += walk(o);
    }
    if (list) cleanVObjects(list);
    return total;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vcf_peer_libical FILE\n");
        return 2;
    }
    PeerInput in;
    if (peer_read_file(argv[1], &in) != 0) {
        fprintf(stderr, "vcf_peer_libical: cannot read %s\n", argv[1]);
        return 1;
    }
    verbose = getenv("VCF_PEER_VERBOSE") != NULL;
    registerMimeErrorHandler(on_error);
    unsigned long long total = 0, objects = 0;
    const int calendar = in.size >= 15 && !strncasecmp(in.data, "BEGIN:VCALENDAR", 15);
    if (!calendar) {
        size_t at = 0;
        while (at < in.size) {
            size_t end = at;
            for (int k = 0; k < kEntriesPerBatch && end < in.size; ++k) end = peer_next_entry_end(in.data, in.size, end);
            total += parse_batch(in.data + at, end - at, &objects);
            at = end;
        }
    } else {
        static const char trailer[] = "END:VCALENDAR\r\n";
        const size_t first = peer_next_entry_begin(in.data, in.size, 0);
        const size_t header = first;
        char *batch = malloc(in.size + sizeof trailer);
        if (!batch) return 1;
        memcpy(batch, in.data, header);
        size_t at = first;
        for (;;) {
            size_t end = at;
            int k = 0;
            /* Whole entries only: what follows the last one is the
               calendar's END line, which the trailer stands for. */
            while (k < kEntriesPerBatch && peer_next_entry_begin(in.data, in.size, end) < in.size) {
                end = peer_next_entry_end(in.data, in.size, end);
                ++k;
            }
            if (k == 0) break;
            const size_t body = end - at;
            memcpy(batch + header, in.data + at, body);
            memcpy(batch + header + body, trailer, sizeof trailer - 1);
            total += parse_batch(batch, header + body + sizeof trailer - 1, &objects);
            at = end;
        }
        free(batch);
    }
    cleanStrTbl();
    peer_free_input(&in);
    printf("total %llu objects %llu properties %llu errors %llu\n", total, objects, properties, errors);
    return 0;
}
