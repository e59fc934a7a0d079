// The transport: every call reaches the host behind the relay as the
// module made it, on a thread of its own or replayed on the module's; the
// relay answers the module (stops, object ids) and tells the host what each
// placement placed; a mark on one thread speaks of the host's side too.
#include "hostkit/recorder.h"
#include "hostkit/relay.h"
#include "hostkit/routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hostkit {
namespace {

// A host's routines, called the way the filter calls them.
class Module {
public:
    // The host's type is used only here, to pick its user words and routine lookup. After that
    // every Module has the same type, so EveryCall can drive a Recorder directly or through a
    // relay.
    template <typename H>
    explicit Module(H &host) : words_(UserWordsOf(host)), routine_(&RoutineFor<H>) {}
    // The cast is unchecked: Fn must be the signature that belongs to id, or the call is
    // undefined. The two user words go last, after the routine's own arguments.
    template <typename Fn, typename... A>
    auto call(uint16_t id, A... args) const {
        return reinterpret_cast<Fn>(routine_(id))(args..., words_.first, words_.second);
    }
    // Going through uint8_t first keeps a byte above 127 from being sign-extended where char is
    // signed: 0xE9 stays 0xE9 and does not become 0xFFFFFFE9.
    void text(const std::string &s) const {
        for (const char c : s) call<VcfPutCharFn>(VCF_RTN_PUT_CHAR, static_cast<uint32_t>(static_cast<uint8_t>(c)));
    }
    // The END call closes the group of facts. A fact sent just before announce(), such as the
    // media type in the placement test, belongs to the same group.
    void announce(uint32_t fact, uint32_t a, uint32_t b) const {
        call<VcfSetObjectInfoFn>(VCF_RTN_SET_OBJECT_INFO, VCF_OBJINFO_FACT, fact, a, b);
        call<VcfSetObjectInfoFn>(VCF_RTN_SET_OBJECT_INFO, VCF_OBJINFO_END, 0u, 0u, 0u);
    }

private:
    std::pair<uint64_t, uint64_t> words_;
    HostRoutine (*routine_)(uint16_t);
};

// Every routine with every shape of argument, and text that fills several
// buffers; the answers the module got.
std::vector<int32_t> EveryCall(const Module &m) {
    // These records are locals, and the test calls finish() only after this function has returned,
    // so a replay cannot rely on their addresses.
    TabStopRecord stop{2, 0, 0, 2160};
    StyleDefinition style{28, 3, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    ObjectTagRecord tag{0, 1, 0};
    GraphicRecord graphic{};
    // A fixed id, not one from NEW_OBJECT_ID, keeps the record equal in the direct and relayed
    // runs, whatever ids each side hands out.
    graphic.words[VCF_GRAPHIC_ID_WORD] = 7;
    // The test reads this by position: 40000 answers from the loop, then the last break's answer,
    // then the two object ids, 40003 in all.
    std::vector<int32_t> answers;
    uint32_t ids[2] = {};
    m.call<VcfStartSectionFn>(VCF_RTN_START_SECTION, 0u, 0u, 0u);
    m.call<VcfBeginTagFn>(VCF_RTN_BEGIN_TAG, VCF_TAG_STYLE, 3u, static_cast<const void *>(&style));
    m.call<VcfSetFormatAttributeFn>(VCF_RTN_SET_FORMAT_ATTRIBUTE, 8u, 2u, 1u, 0u);
    m.call<VcfSetCharHeightFn>(VCF_RTN_SET_CHAR_HEIGHT, 44u);
    m.call<VcfSetTabStopFn>(VCF_RTN_SET_TAB_STOP, static_cast<const TabStopRecord *>(&stop));
    // A null record follows a real one through the same routine, so both shapes cross the relay.
    // The graphic and tag calls below do likewise.
    m.call<VcfSetTabStopFn>(VCF_RTN_SET_TAB_STOP, static_cast<const TabStopRecord *>(nullptr));
    m.call<VcfEndTagFn>(VCF_RTN_END_TAG, VCF_TAG_STYLE, 3u);
    m.call<VcfSetTextOptionFn>(VCF_RTN_SET_TEXT_OPTION_A, 1u, 0u);
    m.call<VcfSetTextOptionFn>(VCF_RTN_SET_TEXT_OPTION_B, 1u, 0u);
    // Each round makes 17 calls, nine of them from text(), so the loop makes 680000.
    for (int i = 0; i < 40000; ++i) {
        m.call<VcfSetStyleFn>(VCF_RTN_SET_STYLE, static_cast<uint32_t>(i % 9));
        m.call<VcfPutStringByIdFn>(VCF_RTN_PUT_STRING_BY_ID, VCF_LABEL_NOTE);
        m.call<VcfSetCharSetFn>(VCF_RTN_SET_CHAR_SET, VCF_CHARSET_UTF8);
        m.text("a \"line\"\t");
        // Climbs from 0xE9 to 0x9D28, so most of these characters need more than one byte and a
        // relay that cut them short would show up.
        m.call<VcfPutCharFn>(VCF_RTN_PUT_CHAR, 0xE9u + static_cast<uint32_t>(i));
        m.call<VcfPutCharFn>(VCF_RTN_PUT_CHAR, 0x0Au);
        m.call<VcfPutSpecialCharFn>(VCF_RTN_PUT_SPECIAL_CHAR, 5u);
        m.call<VcfSetCharSetFn>(VCF_RTN_SET_CHAR_SET, VCF_CHARSET_DEFAULT);
        answers.push_back(m.call<VcfPutBreakFn>(VCF_RTN_PUT_BREAK, 1u, 0u));
    }
    m.call<VcfNewObjectIdFn>(VCF_RTN_NEW_OBJECT_ID, &ids[0]);
    m.call<VcfPutGraphicFn>(VCF_RTN_PUT_GRAPHIC, static_cast<const GraphicRecord *>(&graphic));
    m.call<VcfPutGraphicFn>(VCF_RTN_PUT_GRAPHIC, static_cast<const GraphicRecord *>(nullptr));
    m.call<VcfBeginTagFn>(VCF_RTN_BEGIN_TAG, VCF_TAG_OBJECT, 1u, static_cast<const void *>(&tag));
    m.call<VcfBeginTagFn>(VCF_RTN_BEGIN_TAG, 0x12345678u, 2u, static_cast<const void *>(&tag));
    m.call<VcfBeginTagFn>(VCF_RTN_BEGIN_TAG, VCF_TAG_STYLE, 4u, static_cast<const void *>(nullptr));
    m.call<VcfEndTagFn>(VCF_RTN_END_TAG, VCF_TAG_OBJECT, 1u);
    m.call<VcfNewObjectIdFn>(VCF_RTN_NEW_OBJECT_ID, &ids[1]);
    answers.push_back(m.call<VcfPutBreakFn>(VCF_RTN_PUT_BREAK, 2u, 0u));
    answers.push_back(static_cast<int32_t>(ids[0]));
    answers.push_back(static_cast<int32_t>(ids[1]));
    return answers;
}

TEST(Relay, TheHostGetsEveryCallAsTheModuleMadeIt) {
    // The same calls made straight into a recording host.
    Recorder direct;
    // The answers are dropped here: only the events serve as the reference, since stops and ids
    // are the relay's own business.
    EveryCall(Module(direct));
    RelaySettings settings;
    settings.stopEvery = 3;
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "on a thread of its own" : "on the module's thread");
        Recorder replayed;
        Transport<Recorder> transport(replayed, settings, threaded);
        EXPECT_EQ(transport.threaded(), threaded);
        const std::vector<int32_t> answers = EveryCall(Module(transport.relay()));
        // Must come before events() is read: until then calls may still wait in a buffer, or the
        // host's thread may still be recording.
        transport.finish();
        EXPECT_TRUE(replayed.events() == direct.events());
        // Guards the test itself: a loop made too short to outgrow a buffer would fail here.
        EXPECT_GT(replayed.events().size(), std::size_t{RelayChannel::kBufferSize});
        EXPECT_EQ(FormatEvents(replayed.events()), FormatEvents(direct.events()));
        // A stop at every third paragraph break; the ids counted by the relay.
        ASSERT_EQ(answers.size(), 40003u);
        // Breaks are counted from 1 and i from 0, so i = 2, the third break, is the first to
        // answer 1. ASSERT ends the test at the first mismatch, not after thousands of messages.
        for (std::size_t i = 0; i < 40000; ++i) ASSERT_EQ(answers[i], i % 3 == 2 ? 1 : 0) << i;
        // This would be break 40001, which is no multiple of three.
        EXPECT_EQ(answers[40000], 0);
        EXPECT_EQ(answers[40001], 1);
        EXPECT_EQ(answers[40002], 2);
        EXPECT_EQ(transport.relay().sectionEnd(), uint32_t{VCF_BREAK_END_INPUT});
    }
}

// Objects of a pattern of bytes, delivered in two pieces.
class PatternObjects final : public ObjectSource {
public:
    // The text spells out its arguments, so "type@2+9" in the results proves that the media type
    // fact's two numbers arrived here unchanged.
    std::string mediaType(uint32_t start, uint32_t length) override {
        return "type@" + std::to_string(start) + "+" + std::to_string(length);
    }
    // Byte i is start + i modulo 256, which Pattern() below computes as well. Change both
    // together.
    ObjectRead read(uint32_t start, uint32_t length, const OnObjectBytes &onBytes) override {
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(start + i);
        const uint32_t half = length / 2;
        onBytes(bytes.data(), half);
        onBytes(bytes.data() + half, length - half);
        ObjectRead r;
        r.special = 0;
        r.usable = true;
        r.status = 0;
        r.size = length;
        return r;
    }
};

// What a host behind the relay learns of each placement.
struct PlacementProbe {
    struct Seen {
        bool announced;
        uint32_t start, length;
        std::string mediaType;
        std::string bytes;
        uint64_t size;
        // Compares all six fields, so an expected row must state the size as well as the bytes.
        bool operator==(const Seen &) const = default;
    };
    // Has to be set before the first placement, since take() follows it unchecked. It cannot be
    // set earlier than the transport, which owns the objects and itself needs the probe.
    PlacedObjects *objects = nullptr;
    std::vector<Seen> seen;

    void putGraphic(const GraphicRecord *) { take(); }
    // Attachments are looked at when their tag ends, because their range is announced inside the
    // tag.
    void endTag(uint32_t code, uint32_t) {
        if (code == VCF_TAG_OBJECT) take();
    }
    // Without an announcement nothing is read, leaving the bytes empty and the size 0.
    void take() {
        const PlacedObject &p = objects->placed();
        Seen s{p.announced, p.start, p.length, p.mediaType, {}, 0};
        if (p.announced) {
            const ObjectRead r = objects->read([&s](const uint8_t *data, std::size_t n) {
                s.bytes.append(reinterpret_cast<const char *>(data), n);
                return true;
            });
            // Taken from the read's result and not from the bytes collected: with Bytes::Head the
            // size is still the whole length although only kSniffBytes bytes arrive.
            s.size = r.size;
        }
        seen.push_back(std::move(s));
    }
};

std::string Pattern(uint32_t start, uint32_t length) {
    std::string s;
    for (uint32_t i = 0; i < length; ++i) s += static_cast<char>(start + i);
    return s;
}

TEST(Relay, APlacementShowsTheObjectItPlaced) {
    using Bytes = RelaySettings::ObjectBytes;
    const uint32_t big = 3 * RelayChannel::kBufferSize / 2;   // bytes over two buffers
    struct Case {
        Bytes bytes;
        std::vector<PlacementProbe::Seen> expected;
    };
    const std::vector<Case> cases = {
        {Bytes::All,
         {{true, 10, big, "type@2+9", Pattern(10, big), big},
          {false, 0, 0, "", "", 0},
          {true, 40, 30, "", Pattern(40, 30), 30},
          {false, 0, 0, "", "", 0}}},
        {Bytes::Head,
         {{true, 10, big, "type@2+9", Pattern(10, kSniffBytes), big},
          {false, 0, 0, "", "", 0},
          {true, 40, 30, "", Pattern(40, kSniffBytes), 30},
          {false, 0, 0, "", "", 0}}},
        // Nothing read: the placement is still told, without media type.
        {Bytes::None,
         {{true, 10, big, "", "", 0},
          {false, 0, 0, "", "", 0},
          {true, 40, 30, "", "", 0},
          {false, 0, 0, "", "", 0}}},
    };
    for (const Case &c : cases) {
        for (const bool threaded : {true, false}) {
            SCOPED_TRACE(std::string(threaded ? "threaded" : "inline") + " " +
                         std::to_string(static_cast<int>(c.bytes)));
            PlacementProbe probe;
            RelaySettings settings;
            settings.objectBytes = c.bytes;
            Transport<PlacementProbe> transport(probe, settings, threaded);
            probe.objects = &transport.objects();
            PatternObjects source;
            // The source is declared after the transport and so destroyed before it; finish()
            // below ends its use in time.
            transport.relay().attach(source);
            const Module m(transport.relay());
            GraphicRecord g{};
            ObjectTagRecord tag{0, 1, 0};
            // A graphic with its range and media type; one never announced;
            // an attachment inside its tag; an attachment whose end stands
            // before its start.
            m.call<VcfSetObjectInfoFn>(VCF_RTN_SET_OBJECT_INFO, VCF_OBJINFO_FACT, VCF_OBJINFO_MEDIA_TYPE, 2u, 9u);
            m.announce(VCF_OBJINFO_RANGE, 10, big);
            m.call<VcfPutGraphicFn>(VCF_RTN_PUT_GRAPHIC, static_cast<const GraphicRecord *>(&g));
            // No new facts precede this one. The first placement used up the range, so the same
            // record now shows as unannounced.
            m.call<VcfPutGraphicFn>(VCF_RTN_PUT_GRAPHIC, static_cast<const GraphicRecord *>(&g));
            // An attachment fact carries start and end, where the range fact above carries start
            // and length. 40 to 70 becomes length 30; 90 to 80 must show as unannounced, not as a
            // huge wrapped length.
            for (const auto &[start, end] : {std::pair{40u, 70u}, std::pair{90u, 80u}}) {
                m.call<VcfBeginTagFn>(VCF_RTN_BEGIN_TAG, VCF_TAG_OBJECT, 1u, static_cast<const void *>(&tag));
                m.announce(VCF_OBJINFO_ATTACHMENT, start, end);
                m.call<VcfEndTagFn>(VCF_RTN_END_TAG, VCF_TAG_OBJECT, 1u);
            }
            transport.finish();
            EXPECT_TRUE(probe.seen == c.expected);
        }
    }
}

// A host whose mark is the characters it has seen.
struct Counter {
    struct Mark : Host::Mark {
        std::size_t chars = 0;
    };
    std::size_t chars = 0;
    void putChar(uint32_t) { ++chars; }
    std::shared_ptr<const Host::Mark> hostMark() const {
        auto m = std::make_shared<Mark>();
        m->chars = chars;
        return m;
    }
    // The reference cast throws std::bad_cast if handed a mark of another kind of host.
    void rollbackTo(const Host::Mark &mark) { chars = dynamic_cast<const Mark &>(mark).chars; }
};

TEST(Relay, AMarkOnTheModulesThreadTakesTheHostsSideAlong) {
    Counter counter;
    // Not threaded, so the counter can be read between calls without a race.
    Transport<Counter> transport(counter, RelaySettings{}, false);
    RelayHost &relay = transport.relay();
    const Module m(relay);
    uint32_t id = 0;
    m.text("abc");
    // Taken before the mark, so that the mark holds a relay counter already at 1.
    m.call<VcfNewObjectIdFn>(VCF_RTN_NEW_OBJECT_ID, &id);
    // The mark replays what was written first.
    const std::shared_ptr<const Host::Mark> mark = relay.hostMark();
    EXPECT_EQ(counter.chars, 3u);
    m.text("defg");
    m.call<VcfNewObjectIdFn>(VCF_RTN_NEW_OBJECT_ID, &id);
    EXPECT_EQ(id, 2u);
    relay.rollbackTo(*mark);
    // Whether or not "defg" had reached the counter by now, it must read 3 and not 7.
    EXPECT_EQ(counter.chars, 3u);
    m.call<VcfNewObjectIdFn>(VCF_RTN_NEW_OBJECT_ID, &id);
    EXPECT_EQ(id, 2u);   // the relay's own counter went back too
    transport.finish();
}

}  // namespace
}  // namespace hostkit
