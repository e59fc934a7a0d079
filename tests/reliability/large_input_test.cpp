// Inputs over 4 GiB, generated on the fly (no disk), with events counted and
// hashed instead of kept.  A few cards repeated past the 4 GiB mark: every
// card renders (the section count is right, every card's events equal those
// of its first copy, the last one's included), objects announced on either
// side of the mark read back, and section starts recorded on either side of
// it can be returned to with VwSetData + VwStreamSeek.  Streams without
// usable 64-bit operations end the document at the mark.
//
// Reads ~9 GB: optimised trees only (ctest -L large); skipped when built
// with sanitizers.
#include "hostkit/checking_run.h"
#include "input/reader.h"

#include "tests/support/base64.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace hostkit {
namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

const std::string kPhotoData = "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
const std::vector<uint8_t> kPhotoBytes = [] {
    // The 42 bytes of a 1x1 GIF, decoded from kPhotoData.
    const std::string bytes = testbase64::Decode(kPhotoData);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}();

// Three cards: plain, quoted-printable and UTF-8, and one with a photo.  A
// CHARSET stays in force for the properties after it, into the next card,
// so the last card names a set that selects the default again: every copy of
// a card then starts in the same state as the first.
const std::array<std::string, 3> kCards = {
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nFN:John Doe\r\nTEL;HOME:+1 555 0100\r\n"
    "EMAIL;INTERNET:john@example.com\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8:Jos\xC3\xA9\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0Aline=\r\n two\r\nADR:;;1 Main St;Town;;12345;\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Photo Person\r\nPHOTO;ENCODING=b;TYPE=GIF:" + kPhotoData +
        "\r\nURL:http://example.com/\r\nNOTE;CHARSET=US-ASCII:end\r\nEND:VCARD\r\n",
};

// The content: the cards in turn, over and over.
struct RepeatedCards {
    std::string block;
    std::array<uint64_t, 3> offsets{};   // of each card in the block

    RepeatedCards() {
        for (std::size_t i = 0; i < kCards.size(); ++i) {
            offsets[i] = block.size();
            block += kCards[i];
        }
    }
    uint64_t sectionStart(uint64_t section) const {
        return (section / 3) * block.size() + offsets[section % 3];
    }
    void fill(uint64_t offset, uint8_t *out, uint32_t n) const {
        const uint64_t size = block.size();
        uint64_t at = offset % size;
        while (n > 0) {
            const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, size - at));
            std::memcpy(out, block.data() + at, take);
            out += take;
            n -= take;
            at = 0;
        }
    }
};

// A vCard session with a 64 KiB buffer whose host hashes positions relative
// to each section's start (where the reader stands when it begins).
SessionSetup RelativeSetup() {
    SessionSetup setup;
    setup.fileId = VCF_FILE_ID_VCARD;
    setup.bufferKib = 64;
    setup.readerPosition = &vcf::ReaderPosition;
    return setup;
}

// A host like vcfview reads each object when it is announced: it stops at
// the paragraph that announced one, while the reader is still near it.
void StopAfterObjects(CheckingHost &host) {
    host.setBreakPolicy([&host](uint32_t kind, uint64_t) {
        return kind == VCF_BREAK_PARAGRAPH && host.hasNewAnnouncements() ? 1 : 0;
    });
}

#ifdef VCF_RELIABILITY_SANITIZED
#define SKIP_WHEN_SANITIZED() GTEST_SKIP() << "reads ~9 GB: optimised trees only"
#else
#define SKIP_WHEN_SANITIZED() (void)0
#endif

// What the host remembers of one section it may come back to.
struct Visit {
    uint64_t section = 0;
    uint64_t hash = 0;
    Session::Point point;         // taken between sections, before its VwStreamSection
    std::vector<uint8_t> object;  // the photo, read when it was announced
    bool objectRead = false;
};

TEST(LargeInput, CardsRepeatedPastFourGiB) {
    SKIP_WHEN_SANITIZED();
    const RepeatedCards cards;
    const uint64_t repeats = (k4GiB + (uint64_t{64} << 20)) / cards.block.size() + 1;
    const uint64_t size = repeats * cards.block.size();
    const uint64_t sections = repeats * 3;
    ASSERT_GT(size, k4GiB);
    // The last section that starts below the mark, and the first at or past it.
    uint64_t below = 0;
    while (cards.sectionStart(below + 1) < k4GiB) ++below;
    const uint64_t above = below + 1;
    // Photos (every third card) on either side of the mark.
    const uint64_t photoOffset = kCards[2].find("PHOTO;ENCODING=b;TYPE=GIF:") + std::strlen("PHOTO;ENCODING=b;TYPE=GIF:");
    auto photoStart = [&](uint64_t section) { return cards.sectionStart(section) + photoOffset; };
    uint64_t photoBelow = 2;
    while (photoStart(photoBelow + 3) + 4096 < k4GiB) photoBelow += 3;
    uint64_t photoAbove = photoBelow;
    while (photoStart(photoAbove) < k4GiB) photoAbove += 3;

    hostkit::VirtualStream input(size, [&cards](uint64_t offset, uint8_t *out, uint32_t n) { cards.fill(offset, out, n); });
    CheckingHost host(CheckingHost::Mode::HashOnly);
    StopAfterObjects(host);
    const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    std::array<uint64_t, 3> firstHash{};
    uint64_t done = 0;
    uint64_t mismatches = 0;
    uint64_t firstMismatch = 0;
    uint64_t lastHash = 0;
    Visit visitBelow;
    Visit visitAbove;
    visitBelow.section = below;
    visitAbove.section = above;
    std::vector<uint64_t> objectStarts;
    {
        Session session(entry, input.io(), host, RelativeSetup());
        ASSERT_EQ(session.openResult(), 0);
        RunHooks hooks;
        hooks.maxReadCalls = 2 * sections + 16;
        hooks.afterSection = [&](Session &s, uint32_t) {
            const uint64_t index = done++;
            const uint64_t hash = host.sectionBodyHash();
            if (index < 3) firstHash[index] = hash;
            else if (hash != firstHash[index % 3] && mismatches++ == 0) firstMismatch = index;
            lastHash = hash;
            if (index == below) visitBelow.hash = hash;
            if (index == above) visitAbove.hash = hash;
            // The next section starts where the reader stands: remember the
            // two around the mark.
            if (index + 1 == below) visitBelow.point = s.save();
            if (index + 1 == above) visitAbove.point = s.save();
        };
        hooks.onObject = [&](Session &s, const ObjectAnnouncement &a) {
            const uint64_t section = done;   // the section under way
            if (section != photoBelow && section != photoAbove) return;
            const uint64_t expectStart = photoStart(section);
            objectStarts.push_back(expectStart);
            EXPECT_EQ(a.start, static_cast<uint32_t>(expectStart)) << "section " << section;
            Visit &v = section == photoBelow ? visitBelow : visitAbove;
            v.object = s.readObject(a.start, a.length);
            v.objectRead = true;
        };
        EXPECT_TRUE(RunSession(session, hooks).reachedEnd());
        EXPECT_EQ(host.violation(), "");
        EXPECT_EQ(done, sections);
        EXPECT_EQ(mismatches, 0u) << "first at section " << firstMismatch;
        EXPECT_EQ(lastHash, firstHash[(sections - 1) % 3]) << "the last card renders unlike the first";
        EXPECT_TRUE(visitBelow.objectRead && visitAbove.objectRead);
        EXPECT_EQ(visitBelow.object, kPhotoBytes);
        EXPECT_EQ(visitAbove.object, kPhotoBytes);

        // Back to the section past the mark, then to the one before it, from
        // the end of the input: each renders as it did.
        for (Visit *v : {&visitAbove, &visitBelow}) {
            SCOPED_TRACE(v == &visitAbove ? "section past 4 GiB" : "section before 4 GiB");
            // Below the mark the reader moves with the 32-bit Seek, as it always
            // did; at or above it with Seek64.
            const hostkit::Counters before = input.counters();
            ASSERT_EQ(session.restore(v->point), 0);
            const bool past = v == &visitAbove;
            EXPECT_EQ(input.counters().seek - before.seek, past ? 0u : 1u);
            EXPECT_EQ(input.counters().seek64 - before.seek64, past ? 1u : 0u);
            session.startSection();
            while (host.sectionEnd() == 0) session.read();
            EXPECT_EQ(host.sectionEnd(), VCF_BREAK_SECTION);
            EXPECT_EQ(host.sectionBodyHash(), v->hash);
            EXPECT_EQ(host.violation(), "");
        }
    }
    EXPECT_EQ(input.liveDerived(), 0u);
    ASSERT_EQ(objectStarts.size(), 2u);
    EXPECT_LT(objectStarts[0], k4GiB);
    EXPECT_GE(objectStarts[1], k4GiB);
}

// One card, then filler that the END handler passes over up to past the
// mark, then the same card again: with 64-bit operations both render alike;
// without them (absent, or GetInfo 24 saying no) the document ends at the
// mark with PutBreak 2.
TEST(LargeInput, SecondCardPastTheMarkNeedsSixtyFourBitOperations) {
    SKIP_WHEN_SANITIZED();
    const std::string card = kCards[2];
    constexpr uint64_t second = k4GiB + 4096;
    const uint64_t size = second + card.size();
    // Filler lines of 63 x's; the pattern twice, so that any 64 bytes of it
    // can be copied from one place.
    std::string pattern = std::string(63, 'x') + "\n";
    pattern += pattern;
    auto fill = [&card, &pattern](uint64_t offset, uint8_t *out, uint32_t n) {
        while (n > 0) {
            uint32_t take;
            if (offset < card.size()) {
                take = static_cast<uint32_t>(std::min<uint64_t>(n, card.size() - offset));
                std::memcpy(out, card.data() + offset, take);
            } else if (offset >= second) {
                take = n;   // the stream ends with the card
                std::memcpy(out, card.data() + (offset - second), take);
            } else {
                take = static_cast<uint32_t>(std::min<uint64_t>({n, second - offset, 64}));
                std::memcpy(out, pattern.data() + offset % 64, take);
            }
            out += take;
            offset += take;
            n -= take;
        }
    };
    struct Case {
        const char *what;
        bool with64;
        int32_t info24;
        uint64_t sections;
    };
    for (const Case &c : {Case{"64-bit operations", true, 0, 2}, Case{"no 64-bit operations", false, 0, 1},
                          Case{"GetInfo 24 refuses them", true, -1, 1}}) {
        SCOPED_TRACE(c.what);
        hostkit::StreamOptions options;
        options.with64 = c.with64;
        options.info24 = c.info24;
        hostkit::VirtualStream input(size, fill, options);
        CheckingHost host(CheckingHost::Mode::HashOnly);
        StopAfterObjects(host);
        const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
        std::vector<uint64_t> hashes;
        std::vector<std::vector<uint8_t>> objects;
        {
            Session session(entry, input.io(), host, RelativeSetup());
            ASSERT_EQ(session.openResult(), 0);
            RunHooks hooks;
            hooks.maxReadCalls = 64;
            hooks.afterSection = [&](Session &, uint32_t) { hashes.push_back(host.sectionBodyHash()); };
            hooks.onObject = [&](Session &s, const ObjectAnnouncement &a) { objects.push_back(s.readObject(a.start, a.length)); };
            EXPECT_TRUE(RunSession(session, hooks).reachedEnd());
        }
        EXPECT_EQ(host.violation(), "");
        ASSERT_EQ(hashes.size(), c.sections);
        if (c.sections == 2) {
            EXPECT_EQ(hashes[1], hashes[0]);
            ASSERT_EQ(objects.size(), 2u);
            EXPECT_EQ(objects[1], kPhotoBytes);
        }
        EXPECT_EQ(objects.front(), kPhotoBytes);
    }
}

}  // namespace
}  // namespace hostkit
