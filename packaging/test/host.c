/* A tiny host in plain C, built against an installed vcfilter: it feeds a
 * card from memory to the module and checks the characters it gets back. */
#include <vcfilter.h>

#include <stdio.h>
#include <string.h>

/* Runs one in-memory card through the module and reports the outcome as the exit code: 0 for
   success, a different number for each failed check. Bytes go in through the Mem callbacks.
   Characters and breaks come back through PutChar and PutBreak, which leave them in the static
   text, length and ended that main polls between reads. */
typedef struct {
    StreamIo io;   /* first: the module sees a StreamIo */
    const char *data;
    uint32_t size;
    uint32_t pos;
} MemStream;

static int32_t MemClose(StreamIo *s) { (void)s; return 0; }
static int32_t MemRead(StreamIo *s, uint8_t *buffer, uint32_t size, uint32_t *count) {
    MemStream *m = (MemStream *)s;
    /* pos never exceeds size, so the subtraction cannot wrap. With 53 bytes and pos 50, a request
       for 4096 yields 3; at the end it yields 0, still with success. */
    uint32_t n = m->size - m->pos < size ? m->size - m->pos : size;
    memcpy(buffer, m->data + m->pos, n);
    m->pos += n;
    *count = n;
    return 0;
}
static int32_t MemWrite(StreamIo *s, const uint8_t *b, uint32_t n, uint32_t *c) { (void)s, (void)b, (void)n, (void)c; return -1; }
static int32_t MemSeek(StreamIo *s, int32_t mode, uint32_t position) {
    MemStream *m = (MemStream *)s;
    /* Only mode 0, an absolute position, is accepted; position == size is allowed and makes the
       next read return 0 bytes. */
    if (mode != 0 || position > m->size) return -1;
    m->pos = position;
    return 0;
}
static int32_t MemTell(StreamIo *s, uint32_t *position) { *position = ((MemStream *)s)->pos; return 0; }
static int32_t MemInfo(StreamIo *s, uint32_t code, void *info) { (void)s, (void)code, (void)info; return -1; }
static int32_t MemOpen(StreamIo **out, uint32_t kind, void *params, uint32_t flags) { (void)out, (void)kind, (void)params, (void)flags; return -1; }

static char text[256];
static size_t length;
static int ended;

static void PutChar(uint32_t code, uint64_t u1, uint64_t u2) {
    (void)u1, (void)u2;
    /* Stops at 255 characters, keeping the last byte for the terminator main writes. */
    if (length + 1 < sizeof text && code < 128) text[length++] = (char)code;
}
static int32_t PutBreak(uint32_t kind, uint32_t zero, uint64_t u1, uint64_t u2) {
    (void)zero, (void)u1, (void)u2;
    if (kind == 2 || kind == 3) ended = (int)kind;
    return 0;
}

int main(void) {
    static const char card[] = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ann Example\r\nEND:VCARD\r\n";
    MemStream m = {{MemClose, MemRead, MemWrite, MemSeek, MemTell, MemInfo, MemOpen, NULL, NULL}, card, sizeof card - 1, 0};
    uint16_t ids[2] = {0, 0};
    uint32_t kib = 4;
    ByteReader *handle = NULL;
    FilterInstance *inst;

    if (VwGetInfo(ids, 7) != 1 || ids[0] != VCF_FILE_ID_VCARD || ids[1] != VCF_FILE_ID_VCALENDAR) return 1;
    UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &kib, sizeof kib);
    inst = VwAllocProc();
    if (inst == NULL) return 2;
    VwLocalUp(&m.io, &handle, inst);
    if (handle == NULL) return 3;
    VwSetSoRtn(VCF_RTN_PUT_CHAR, (HostRoutine)PutChar, inst);
    VwSetSoRtn(VCF_RTN_PUT_BREAK, (HostRoutine)PutBreak, inst);
    VwSetUser(0, 0, inst);
    if (VwStreamOpen(handle, VCF_FILE_ID_VCARD, NULL, NULL, inst) != 0) return 4;
    /* Kind 3 ends only the inner loop, so another section follows; kind 2 ends both. */
    while (ended != 2) {
        int reads = 0;
        ended = 0;
        VwStreamSection(handle, inst);
        VwStreamTell(handle, inst);
        while (ended == 0 && reads++ < 100) VwStreamRead(handle, inst);
        /* No break within 100 reads means failure instead of an endless loop. */
        if (ended == 0) return 5;
    }
    StreamIo *back = NULL;
    VwLocalDown(handle, &back);
    VwFreeProc(inst);
    text[length] = '\0';
    if (back != &m.io || strstr(text, "Ann Example") == NULL) return 6;
    printf("host ok: %s\n", text);
    return 0;
}
