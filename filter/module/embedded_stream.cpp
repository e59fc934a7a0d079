// Streams over embedded objects.  VwDoSpecial asks the host, through the
// input's own StreamIo, for an object over the byte range of the data (kind
// 8) and for a base64-decoding view over that (kind 19); the EmbeddedStream
// forwards every operation to the view and owns both objects.
#include "host/stream.h"
#include "input/reader.h"
#include "module/export.h"
#include "module/memory.h"

#include <cstddef>
#include <cstring>

using namespace vcf;

namespace {

// io must stay the first member: the host holds only &io, and Target and DoCloseVCRD cast that
// pointer back to the whole record.
struct EmbeddedStream {
    StreamIo io;                  // what the host sees
    uint64_t reserved[3];
    StreamIo *rangeObject;        // kind 8, the data's bytes in the input
    StreamIo *decodedObject;      // kind 19, the decoded bytes
};
// Nine pointers of 8 bytes make the 72 of StreamIo; three reserved words bring that to 96, where
// rangeObject starts, then 104 and a total of 112.
static_assert(sizeof(StreamIo) == 72);
static_assert(sizeof(EmbeddedStream) == 112);
static_assert(offsetof(EmbeddedStream, rangeObject) == 96 && offsetof(EmbeddedStream, decodedObject) == 104);

struct RangeRecord {   // kind 8, 24 bytes
    StreamIo *input;
    uint64_t start;
    uint64_t length;
};
// The range object goes in as the source, so it has to be open before this record can be filled. 8
// + 4 + 4 + 24 gives the 40 bytes.
struct DecodeRecord {  // kind 19, 40 bytes
    StreamIo *range;
    uint32_t zero;
    uint32_t form;
    uint8_t reserved[24];
};
static_assert(sizeof(RangeRecord) == 24 && sizeof(DecodeRecord) == 40);

// Serves twice: as the one kind VwDoSpecial accepts from its caller, and as the form written into
// the decode record.
constexpr uint32_t kDecodedForm = 2;

// Valid only for a non-null pointer that VwDoSpecial handed out, so each wrapper tests for null
// before calling it.
StreamIo *Target(StreamIo *object) { return reinterpret_cast<EmbeddedStream *>(object)->decodedObject; }

}  // namespace

VCF_EXPORT int32_t DoCloseVCRD(StreamIo *object);
VCF_EXPORT int32_t DoReadVCRD(StreamIo *object, uint8_t *buffer, uint32_t size, uint32_t *count);
VCF_EXPORT int32_t DoWriteVCRD(StreamIo *object, const uint8_t *buffer, uint32_t size, uint32_t *count);
VCF_EXPORT int32_t DoSeekVCRD(StreamIo *object, int32_t mode, uint32_t position);
VCF_EXPORT int32_t DoTellVCRD(StreamIo *object, uint32_t *position);
VCF_EXPORT int32_t DoGetInfoVCRD(StreamIo *object, uint32_t code, void *info);
VCF_EXPORT int32_t DoSeek64VCRD(StreamIo *object, int32_t mode, uint64_t position);
VCF_EXPORT int32_t DoTell64VCRD(StreamIo *object, uint64_t *position);

// Builds the chain from the inside out: input, range over the input, decoding view over the range.
// Refused arguments and a failed allocation leave *objectOut untouched, while a failed open sets
// it to null. On success the caller owns the result and gives it up through its Close entry.
VCF_EXPORT int32_t VwDoSpecial(ByteReader *handle, uint32_t offset, StreamIo **objectOut, uint32_t length, void *,
                               uint32_t kind) {
    if (handle == nullptr || objectOut == nullptr) return -1;
    if (offset == 0 || length == 0 || kind != kDecodedForm) return -1;
    StreamIo *input = handle->stream;
    // Both objects are opened through the input, so an input without Open is turned away before
    // anything is allocated.
    if (input == nullptr || input->Open == nullptr) return -1;
    auto *object = static_cast<EmbeddedStream *>(Allocate(sizeof(EmbeddedStream)));
    if (object == nullptr) return -1;
    // Zeroing makes both object pointers null, which lets the tests after each StreamOpen notice
    // an open that answers 0 but stores nothing.
    std::memset(object, 0, sizeof(EmbeddedStream));
    *objectOut = &object->io;

    // The start field is 64 bits wide and offset only 32, so the position comes from
    // ResolvePosition. The length counts encoded bytes: 400 base64 characters with no padding or
    // line breaks decode to 300 bytes.
    RangeRecord range = {input, ResolvePosition(handle, offset), length};
    if (StreamOpen(input, &object->rangeObject, VCF_OPEN_RANGE, &range) != 0 || object->rangeObject == nullptr) {
        Release(object);
        *objectOut = nullptr;
        return -1;
    }
    DecodeRecord decode = {object->rangeObject, 0, kDecodedForm, {}};
    if (StreamOpen(input, &object->decodedObject, VCF_OPEN_BASE64, &decode) != 0 ||
        object->decodedObject == nullptr) {
        // The range object is already open here and its only owner is about to be released, so it
        // is closed first.
        StreamClose(object->rangeObject);
        Release(object);
        *objectOut = nullptr;
        return -1;
    }
    object->io.Close = DoCloseVCRD;
    object->io.Read = DoReadVCRD;
    object->io.Write = DoWriteVCRD;
    object->io.Seek = DoSeekVCRD;
    object->io.Tell = DoTellVCRD;
    object->io.GetInfo = DoGetInfoVCRD;
    // Open is copied from the view, not wrapped like the other eight entries, so it is null when
    // the view has none.
    object->io.Open = object->decodedObject->Open;
    object->io.Seek64 = DoSeek64VCRD;
    object->io.Tell64 = DoTell64VCRD;
    return 0;
}

// The view is closed before the range it reads from, and the record that holds both pointers goes
// last. The object pointer is dead afterwards. The input stream is not closed here.
VCF_EXPORT int32_t DoCloseVCRD(StreamIo *object) {
    if (object == nullptr) return VCF_NO_OBJECT;
    auto *stream = reinterpret_cast<EmbeddedStream *>(object);
    if (stream->decodedObject != nullptr) StreamClose(stream->decodedObject);
    if (stream->rangeObject != nullptr) StreamClose(stream->rangeObject);
    Release(stream);
    return 0;
}

// Each wrapper forwards to the same operation of the decoding view, and
// answers -1 for an operation the view does not have.
VCF_EXPORT int32_t DoReadVCRD(StreamIo *object, uint8_t *buffer, uint32_t size, uint32_t *count) {
    if (object == nullptr) return VCF_NO_OBJECT;
    StreamIo *t = Target(object);
    // The view gets its own pointer t, not object, because its functions expect their own
    // StreamIo. The result and *count are whatever the view gives.
    return t->Read ? t->Read(t, buffer, size, count) : kMissingOperation;
}
VCF_EXPORT int32_t DoWriteVCRD(StreamIo *object, const uint8_t *buffer, uint32_t size, uint32_t *count) {
    if (object == nullptr) return VCF_NO_OBJECT;
    StreamIo *t = Target(object);
    return t->Write ? t->Write(t, buffer, size, count) : kMissingOperation;
}
VCF_EXPORT int32_t DoSeekVCRD(StreamIo *object, int32_t mode, uint32_t position) {
    if (object == nullptr) return VCF_NO_OBJECT;
    StreamIo *t = Target(object);
    // Positions count decoded bytes, not bytes of the input, and mode is passed on unchanged.
    return t->Seek ? t->Seek(t, mode, position) : kMissingOperation;
}
VCF_EXPORT int32_t DoTellVCRD(StreamIo *object, uint32_t *position) {
    if (object == nullptr) return VCF_NO_OBJECT;
    StreamIo *t = Target(object);
    return t->Tell ? t->Tell(t, position) : kMissingOperation;
}
VCF_EXPORT int32_t DoGetInfoVCRD(StreamIo *object, uint32_t code, void *info) {
    if (object == nullptr) return VCF_NO_OBJECT;
    StreamIo *t = Target(object);
    return t->GetInfo ? t->GetInfo(t, code, info) : kMissingOperation;
}
VCF_EXPORT int32_t DoSeek64VCRD(StreamIo *object, int32_t mode, uint64_t position) {
    if (object == nullptr) return VCF_NO_OBJECT;
    StreamIo *t = Target(object);
    // The wrapper's entry is filled in even if the view lacks a 64-bit seek, so the host learns of
    // that from the -1 and not from a null entry.
    return t->Seek64 ? t->Seek64(t, mode, position) : kMissingOperation;
}
VCF_EXPORT int32_t DoTell64VCRD(StreamIo *object, uint64_t *position) {
    if (object == nullptr) return VCF_NO_OBJECT;
    StreamIo *t = Target(object);
    return t->Tell64 ? t->Tell64(t, position) : kMissingOperation;
}
