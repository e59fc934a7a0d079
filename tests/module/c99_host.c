/*
 * A host written in C99 against vcfilter.h alone: it loads the module with
 * dlopen, takes the entry points from the routine table, brings up a reader
 * over its own StreamIo, opens and reads a small card, copies the save area
 * out and in, and tears everything down.  Exit status 0 on success.
 *
 * Usage: c99_host path/to/libvcfilter.so
 */
#define _POSIX_C_SOURCE 200809L

#include "vcfilter.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Failed checks add up here and decide the exit status at the end of main. */
static int failures = 0;

/* A failed check is reported and counted, but the program goes on, so one run shows all failures.
   Where later code needs the checked pointer, main adds its own return. The do/while wrapper makes
   the macro a single statement, usable after an if without braces. */
#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* ---- the host's stream: a card in memory ------------------------------ */

typedef struct MemoryStream {
    StreamIo io; /* first: the module sees a StreamIo */
    const char *data;
    uint32_t size;
    /* Stays at or below size, because MsRead advances by no more than what is left and MsSeek
       refuses anything larger. The subtraction in MsRead therefore cannot wrap. */
    uint32_t position;
    unsigned reads;
    /* Lets main prove that the module hands the stream back without closing it. */
    unsigned closes;
} MemoryStream;

/* The cast holds because io is the first member and so shares the address of its MemoryStream. It
   must not be given a StreamIo that stands alone. */
static MemoryStream *Self(StreamIo *io) { return (MemoryStream *)io; }

static int32_t MsClose(StreamIo *io) {
    ++Self(io)->closes;
    return 0;
}

/* A request larger than the remainder is cut short: with 5 bytes left and 16 asked for, 5 are
   copied and counted. At the end the call still succeeds with a count of 0, which is how the end
   of the data is told. */
static int32_t MsRead(StreamIo *io, uint8_t *buffer, uint32_t size, uint32_t *count) {
    MemoryStream *s = Self(io);
    uint32_t n = s->size - s->position;
    if (n > size) n = size;
    memcpy(buffer, s->data + s->position, n);
    s->position += n;
    *count = n;
    ++s->reads;
    return 0;
}

static int32_t MsWrite(StreamIo *io, const uint8_t *buffer, uint32_t size, uint32_t *count) {
    (void)io;
    (void)buffer;
    (void)size;
    *count = 0;
    return -1;
}

static int32_t MsSeek(StreamIo *io, int32_t mode, uint32_t position) {
    MemoryStream *s = Self(io);
    /* Only absolute positions are supported. A position equal to size is allowed and makes the
       next read return 0 bytes; a refused seek leaves the position as it was. */
    if (mode != 0 || position > s->size) return -1;
    s->position = position;
    return 0;
}

static int32_t MsTell(StreamIo *io, uint32_t *position) {
    *position = Self(io)->position;
    return 0;
}

static int32_t MsGetInfo(StreamIo *io, uint32_t code, void *info) {
    (void)io;
    (void)code;
    (void)info;
    return -1; /* no 64-bit operations */
}

static int32_t MsOpen(StreamIo **out, uint32_t kind, void *params, uint32_t flags) {
    (void)out;
    (void)kind;
    (void)params;
    (void)flags;
    return -1;
}

/* ---- output routines ---------------------------------------------------- */

#define USER1 UINT64_C(0x1122334455667788)
/* The two words differ from each other and in each of their halves, so swapping them or cutting
   them to 32 bits is noticed by CheckWords. */
#define USER2 UINT64_C(0x99AABBCCDDEEFF00)

static unsigned chars = 0;
static unsigned breaks[4] = {0, 0, 0, 0};
/* Counts wrong user words and also a non-zero second argument of PutBreak. The callbacks only
   count; main checks the total after the read. */
static unsigned badWords = 0;
static uint32_t lastBreak = 0;

static void CheckWords(uint64_t user1, uint64_t user2) {
    if (user1 != USER1 || user2 != USER2) ++badWords;
}

static void PutChar(uint32_t code, uint64_t user1, uint64_t user2) {
    (void)code;
    CheckWords(user1, user2);
    ++chars;
}

static int32_t PutBreak(uint32_t kind, uint32_t zero, uint64_t user1, uint64_t user2) {
    CheckWords(user1, user2);
    if (zero != 0) ++badWords;
    /* Kinds past the end of the array are not counted, but lastBreak still records them. */
    if (kind < 4) ++breaks[kind];
    lastBreak = kind;
    /* Returning 0 lets the read go on, so a single streamRead call is expected to reach the end of
       the input. */
    return 0;
}

/* ---- loading ------------------------------------------------------------ */

typedef void (*GetRtnsFn)(void **table, uint16_t version);

int main(int argc, char **argv) {
    static const char card[] =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nFN:John Doe\r\nTEL;HOME:555\r\nEND:VCARD\r\n";
    void *library;
    void *symbol;
    GetRtnsFn getRtns;
    void *table[VCF_RTN_TABLE_SLOTS];
    MemoryStream stream;
    FilterInstance *instance;
    ByteReader *handle = NULL;
    StreamIo *back = NULL;
    uint8_t info[64];
    uint16_t saveSize = 0;
    uint8_t *area;
    uint8_t *again;
    int i;

    /* The entry points as the table hands them out. */
    FilterInstance *(*allocProc)(void);
    void (*freeProc)(FilterInstance *);
    void (*localUp)(StreamIo *, ByteReader **, FilterInstance *);
    void (*localDown)(ByteReader *, StreamIo **);
    void (*setUser)(uint64_t, uint64_t, FilterInstance *);
    void (*setSoRtn)(int16_t, HostRoutine, FilterInstance *);
    int32_t (*getInfo)(void *, uint16_t);
    int32_t (*getData)(void *, FilterInstance *);
    int32_t (*setData)(const void *, FilterInstance *);
    int32_t (*streamOpen)(ByteReader *, uint16_t, void *, void *, FilterInstance *);
    int32_t (*streamSection)(ByteReader *, FilterInstance *);
    int32_t (*streamRead)(ByteReader *, FilterInstance *);
    int32_t (*streamTell)(ByteReader *, FilterInstance *);

    if (argc != 2) {
        fprintf(stderr, "usage: %s libvcfilter.so\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves the module's symbols at once, so an unresolved one fails here and not at a
       later call. RTLD_LOCAL keeps its names out of the global scope. */
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    symbol = dlsym(library, "VwGetRtns");
    if (symbol == NULL) {
        fprintf(stderr, "dlsym: VwGetRtns missing\n");
        return 1;
    }
    /* ISO C defines no conversion from an object pointer to a function pointer, so the pointer's
       bytes are copied instead. The table entries below are taken over in the same way. */
    memcpy(&getRtns, &symbol, sizeof getRtns);

    /* Each slot starts with its own address, a non-null value that is no routine. A NULL found
       afterwards must then have been written by the module. */
    for (i = 0; i < VCF_RTN_TABLE_SLOTS; ++i) table[i] = &table[i];
    getRtns(table, 30);
    CHECK(table[15] == NULL && table[16] == NULL && table[34] == NULL && table[35] == NULL);
    CHECK(table[18] == dlsym(library, "VwDoSpecial"));
    memcpy(&streamOpen, &table[0], sizeof(void *));
    memcpy(&streamSection, &table[1], sizeof(void *));
    memcpy(&streamRead, &table[2], sizeof(void *));
    memcpy(&streamTell, &table[3], sizeof(void *));
    memcpy(&getInfo, &table[5], sizeof(void *));
    memcpy(&getData, &table[6], sizeof(void *));
    memcpy(&setData, &table[7], sizeof(void *));
    memcpy(&localUp, &table[8], sizeof(void *));
    memcpy(&localDown, &table[9], sizeof(void *));
    memcpy(&allocProc, &table[10], sizeof(void *));
    memcpy(&freeProc, &table[11], sizeof(void *));
    memcpy(&setUser, &table[12], sizeof(void *));
    memcpy(&setSoRtn, &table[13], sizeof(void *));
    CHECK(table[0] == dlsym(library, "VwStreamOpen"));
    CHECK(table[14] == dlsym(library, "SODummy") && table[17] == table[14]);

    CHECK(getInfo(&saveSize, 1) == 1);
    /* The header's constant sizes both buffers further down, so it has to agree with the size the
       module reports. */
    CHECK(saveSize == VCF_SAVE_AREA_SIZE);

    /* Instance and reader. */
    memset(&stream, 0, sizeof stream);
    stream.io.Close = MsClose;
    stream.io.Read = MsRead;
    stream.io.Write = MsWrite;
    stream.io.Seek = MsSeek;
    stream.io.Tell = MsTell;
    stream.io.GetInfo = MsGetInfo;
    stream.io.Open = MsOpen;
    stream.io.Seek64 = NULL;
    stream.io.Tell64 = NULL;
    stream.data = card;
    /* The terminating NUL of the literal is not part of the card and is left out. */
    stream.size = (uint32_t)(sizeof card - 1);

    instance = allocProc();
    CHECK(instance != NULL);
    if (instance == NULL) return 1;
    localUp(&stream.io, &handle, instance);
    CHECK(handle != NULL);
    if (handle == NULL) return 1;
    /* The output routines and user words are set before the first read, since the counts checked
       below come from these callbacks. */
    setSoRtn(VCF_RTN_PUT_CHAR, (HostRoutine)PutChar, instance);
    setSoRtn(VCF_RTN_PUT_BREAK, (HostRoutine)PutBreak, instance);
    setUser(USER1, USER2, instance);

    /* Open and read the card. */
    memset(info, 0xAA, sizeof info);
    CHECK(streamOpen(handle, VCF_FILE_ID_VCARD, NULL, info, instance) == 0);
    CHECK(info[0] == 120 && info[1] == 0 && info[2] == 0 && info[3] == 0);
    CHECK(strcmp((const char *)info + 24, "vCard") == 0);
    CHECK(streamSection(handle, instance) == 0);
    CHECK(streamTell(handle, instance) == 0);
    CHECK(streamRead(handle, instance) == 0);
    CHECK(lastBreak == VCF_BREAK_END_INPUT);
    /* The input holds a single card, so it closes with one end-of-input break and no section
       break. */
    CHECK(breaks[VCF_BREAK_END_INPUT] == 1 && breaks[VCF_BREAK_SECTION] == 0);
    CHECK(breaks[VCF_BREAK_PARAGRAPH] > 0);
    CHECK(chars > 0);
    CHECK(badWords == 0);
    CHECK(stream.reads > 0);

    /* The save area out and in. */
    area = (uint8_t *)malloc(VCF_SAVE_AREA_SIZE);
    again = (uint8_t *)malloc(VCF_SAVE_AREA_SIZE);
    CHECK(area != NULL && again != NULL);
    if (area == NULL || again == NULL) return 1;
    CHECK(getData(area, instance) == 0);
    CHECK(setData(area, instance) == 0);
    /* Clearing the second buffer ensures that a match comes from what getData writes and not from
       old heap contents. */
    memset(again, 0, VCF_SAVE_AREA_SIZE);
    CHECK(getData(again, instance) == 0);
    CHECK(memcmp(area, again, VCF_SAVE_AREA_SIZE) == 0);
    free(area);
    free(again);

    /* Tear down: the stream comes back unclosed. */
    localDown(handle, &back);
    CHECK(back == &stream.io);
    CHECK(stream.closes == 0);
    freeProc(instance);
    CHECK(dlclose(library) == 0);

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
