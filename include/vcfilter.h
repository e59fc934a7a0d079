/*
 * vcfilter.h — the binary interface of the vCard / vCalendar stream filter.
 *
 * The filter is a shared library (libvcfilter.so) that a document-conversion
 * host loads and drives through the plain C entry points below.  The host
 * gives it a readable byte stream (StreamIo) and a set of output routines,
 * registered by ID; the filter turns the contact or calendar file into calls
 * of those routines.  This header compiles as C99 and as C++.
 *
 * Calling order for one input:
 *   VwGetRtns (once per load), VwAllocProc, VwLocalUp, VwSetSoRtn (per
 *   routine), VwSetUser, VwStreamOpen, then per section VwStreamSection,
 *   VwStreamTell and VwStreamRead until the section ends (PutBreak 3 or 2);
 *   VwDoSpecial at any time for an announced object; VwLocalDown, VwFreeProc.
 *
 * All integers are little-endian; pointers are 64 bits (x86-64, System V).
 */
#ifndef VCFILTER_H
#define VCFILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Host stream objects                                                       */
/* ------------------------------------------------------------------------ */

/*
 * A readable byte stream owned by the host.  Only the first nine members are
 * part of the contract; a host may append its own state after them.  Every
 * operation returns 0 on success.  Every operation but Open takes the object
 * itself first; Open stores a new object through `out` and finds its base
 * object inside `params`.
 *
 *   Close   releases an object obtained through Open.
 *   Read    delivers up to `size` bytes, the number delivered in *count.
 *   Write   never called by the filter on the input; forwarded only.
 *   Seek    mode 0 positions from the start of the stream.
 *   Tell    the current position from the start.
 *   GetInfo code 24 answering 0 means Seek64/Tell64 may be used.
 *   Open    kind 8: a byte range of the input (VcfRangeParams);
 *           kind 19: a base64-decoding view over a kind-8 object
 *           (VcfDecodeParams).  The filter passes 9 as `flags`.
 *   Seek64, Tell64   64-bit forms; either may be NULL.
 */
typedef struct StreamIo StreamIo;
struct StreamIo {
    int32_t (*Close)(StreamIo *self);
    int32_t (*Read)(StreamIo *self, uint8_t *buffer, uint32_t size, uint32_t *count);
    int32_t (*Write)(StreamIo *self, const uint8_t *buffer, uint32_t size, uint32_t *count);
    int32_t (*Seek)(StreamIo *self, int32_t mode, uint32_t position);
    int32_t (*Tell)(StreamIo *self, uint32_t *position);
    int32_t (*GetInfo)(StreamIo *self, uint32_t code, void *info);
    int32_t (*Open)(StreamIo **out, uint32_t kind, void *params, uint32_t flags);
    int32_t (*Seek64)(StreamIo *self, int32_t mode, uint64_t position);
    int32_t (*Tell64)(StreamIo *self, uint64_t *position);
};

#define VCF_OPEN_RANGE   8u   /* Open kind: byte range of the input */
#define VCF_OPEN_BASE64 19u   /* Open kind: base64-decoding view */
#define VCF_OPEN_FLAGS   9u   /* fourth argument of every Open the filter makes */
#define VCF_INFO_64BIT  24u   /* GetInfo code: 0 = 64-bit operations usable */

/* Parameter record of Open kind 8, 24 bytes. */
typedef struct VcfRangeParams {
    StreamIo *input;   /* the input stream */
    uint64_t start;    /* offset of the first byte of the range */
    uint64_t length;   /* bytes in the range */
} VcfRangeParams;

/* Parameter record of Open kind 19, 40 bytes. */
typedef struct VcfDecodeParams {
    StreamIo *range;   /* the kind-8 object to decode */
    uint32_t zero;     /* 0 */
    uint32_t form;     /* 2: base64 */
    uint8_t reserved[24];
} VcfDecodeParams;

/* ------------------------------------------------------------------------ */
/* Records passed to output routines                                         */
/* ------------------------------------------------------------------------ */

/* SetTabStop (4): one tab stop of the paragraph style being defined. */
typedef struct TabStopRecord {
    uint32_t kind;       /* 1 or 2 */
    uint32_t zero1;
    uint32_t zero2;
    uint32_t position;
} TabStopRecord;

/* BeginTag (49) with tag code VCF_TAG_STYLE: the style being defined. */
typedef struct StyleDefinition {
    uint32_t size;       /* 28 */
    uint32_t styleId;
    uint32_t kind;       /* 0 character style, 1 paragraph style */
    uint32_t zero;
    uint32_t allOnes1;   /* 0xFFFFFFFF */
    uint32_t allOnes2;   /* 0xFFFFFFFF */
    uint32_t zero2;
} StyleDefinition;

/* BeginTag (49) with tag code VCF_TAG_OBJECT: an attachment. */
typedef struct ObjectTagRecord {
    uint32_t zero1;
    uint32_t objectId;   /* from NewObjectId */
    uint32_t zero2;
} ObjectTagRecord;

/* PutGraphic (45): 49 words; word 40 (byte 160) is the object id. */
typedef struct GraphicRecord {
    uint32_t words[49];
} GraphicRecord;

#define VCF_GRAPHIC_ID_WORD 40

/* ------------------------------------------------------------------------ */
/* Host output routines                                                      */
/* ------------------------------------------------------------------------ */

/*
 * Output routines are registered by ID with VwSetSoRtn.  Every routine is
 * called with its own arguments followed by the two user words of VwSetUser.
 * Only PutBreak returns a value: low 16 bits 1 ask the filter to stop.
 */
typedef void (*HostRoutine)(void);   /* stored as given; called with its real type */

typedef void    (*VcfPutCharFn)(uint32_t code, uint64_t user1, uint64_t user2);
typedef void    (*VcfPutSpecialCharFn)(uint32_t code, uint64_t user1, uint64_t user2);
typedef void    (*VcfSetCharHeightFn)(uint32_t height, uint64_t user1, uint64_t user2);
typedef void    (*VcfSetTabStopFn)(const TabStopRecord *stop, uint64_t user1, uint64_t user2);
typedef int32_t (*VcfPutBreakFn)(uint32_t kind, uint32_t zero, uint64_t user1, uint64_t user2);
typedef void    (*VcfStartSectionFn)(uint32_t a, uint32_t b, uint32_t c, uint64_t user1, uint64_t user2);
typedef void    (*VcfPutGraphicFn)(const GraphicRecord *record, uint64_t user1, uint64_t user2);
typedef void    (*VcfBeginTagFn)(uint32_t code, uint32_t number, const void *record,
                                 uint64_t user1, uint64_t user2);
typedef void    (*VcfEndTagFn)(uint32_t code, uint32_t number, uint64_t user1, uint64_t user2);
typedef void    (*VcfSetTextOptionFn)(uint32_t a, uint32_t b, uint64_t user1, uint64_t user2);
typedef void    (*VcfSetCharSetFn)(uint32_t code, uint64_t user1, uint64_t user2);
typedef void    (*VcfNewObjectIdFn)(uint32_t *id, uint64_t user1, uint64_t user2);
typedef void    (*VcfPutStringByIdFn)(uint32_t id, uint64_t user1, uint64_t user2);
typedef void    (*VcfSetObjectInfoFn)(uint32_t item, uint32_t kind, uint32_t a, uint32_t b,
                                      uint64_t user1, uint64_t user2);
typedef void    (*VcfSetStyleFn)(uint32_t styleId, uint64_t user1, uint64_t user2);
typedef void    (*VcfSetFormatAttributeFn)(uint32_t group, uint32_t item, uint32_t value,
                                           uint32_t zero, uint64_t user1, uint64_t user2);

/* Routine IDs the filter calls. */
#define VCF_RTN_PUT_CHAR              1
#define VCF_RTN_PUT_SPECIAL_CHAR      2
#define VCF_RTN_SET_CHAR_HEIGHT       3
#define VCF_RTN_SET_TAB_STOP          4
#define VCF_RTN_PUT_BREAK             5
#define VCF_RTN_START_SECTION        18
#define VCF_RTN_PUT_GRAPHIC          45
#define VCF_RTN_BEGIN_TAG            49
#define VCF_RTN_END_TAG              50
#define VCF_RTN_SET_TEXT_OPTION_A    88
#define VCF_RTN_SET_TEXT_OPTION_B    89
#define VCF_RTN_SET_CHAR_SET         90
#define VCF_RTN_NEW_OBJECT_ID        96
#define VCF_RTN_PUT_STRING_BY_ID     97
#define VCF_RTN_SET_OBJECT_INFO      99
#define VCF_RTN_SET_TAB_STOP_ALIAS  121   /* also stored in the slot of 4 */
#define VCF_RTN_SET_STYLE           138
#define VCF_RTN_SET_FORMAT_ATTRIBUTE 141

/* PutSpecialChar codes. */
#define VCF_SPECIAL_TAB        1
#define VCF_SPECIAL_LINE_BREAK 5
#define VCF_SPECIAL_SEPARATOR  6   /* after type labels and between name parts */

/* PutBreak kinds. */
#define VCF_BREAK_PARAGRAPH 1
#define VCF_BREAK_END_INPUT 2
#define VCF_BREAK_SECTION   3

/* BeginTag / EndTag codes. */
#define VCF_TAG_STYLE  0xA008001Cu
#define VCF_TAG_OBJECT 0x8003000Cu

/* SetObjectInfo items and kinds. */
#define VCF_OBJINFO_FACT       193
#define VCF_OBJINFO_END        194
#define VCF_OBJINFO_RANGE        8      /* a = start, b = length */
#define VCF_OBJINFO_FORM      8192      /* a = form number (2) */
#define VCF_OBJINFO_ATTACHMENT 256      /* a = start, b = end */
/*
 * a = start, b = length: the input bytes of the object's media type as
 * written ("image/jpeg"), when the object came as a data: URI that names
 * one, or as an iCalendar attachment whose FMTTYPE parameter names one
 * (there: only when the parameter's text stands in the input as read, not
 * folded).  Announced after the range and form facts, before 194.  The range
 * holds the text as it stands in the input: a line folded inside it keeps
 * its line break and the blank after it there, which the host drops.
 */
#define VCF_OBJINFO_MEDIA_TYPE 16384

/* SetCharSet codes. */
#define VCF_CHARSET_UTF8         0x14B00000u   /* PutChar codes are UTF-16 units */
#define VCF_CHARSET_WINDOWS1251  0x14E30100u   /* PutChar codes are windows-1251 bytes */
#define VCF_CHARSET_DEFAULT      0x00030100u   /* the host's default set */

/*
 * Further SetCharSet codes, one per set a CHARSET parameter can name.  Under
 * each of them PutChar codes are the value's bytes, 0 to 255, as written.
 * The names beside each code are those the filter accepts for it, compared
 * with ASCII letters folded to lower case; any other name selects the
 * default set.
 */
#define VCF_CHARSET_SHIFT_JIS     0x13A40100u   /* shift_jis sjis x-sjis shift-jis ms_kanji windows-31j cp932 */
#define VCF_CHARSET_GBK           0x13A80100u   /* gbk gb2312 cp936 euc-cn x-gbk */
#define VCF_CHARSET_EUC_KR        0x13B50100u   /* euc-kr ks_c_5601-1987 ks_c_5601 cp949 */
#define VCF_CHARSET_BIG5          0x13B60100u   /* big5 cp950 x-x-big5 */
#define VCF_CHARSET_IBM866        0x13620100u   /* ibm866 cp866 */
#define VCF_CHARSET_WINDOWS_1250  0x14E20100u   /* windows-1250 cp1250 */
#define VCF_CHARSET_WINDOWS_1252  0x14E40100u   /* windows-1252 cp1252 */
#define VCF_CHARSET_WINDOWS_1253  0x14E50100u   /* windows-1253 cp1253 */
#define VCF_CHARSET_WINDOWS_1254  0x14E60100u   /* windows-1254 cp1254 */
#define VCF_CHARSET_WINDOWS_1255  0x14E70100u   /* windows-1255 cp1255 */
#define VCF_CHARSET_WINDOWS_1256  0x14E80100u   /* windows-1256 cp1256 */
#define VCF_CHARSET_WINDOWS_1257  0x14E90100u   /* windows-1257 cp1257 */
#define VCF_CHARSET_WINDOWS_1258  0x14EA0100u   /* windows-1258 cp1258 */
/* ISO_8859_n: iso-8859-n iso8859-n iso_8859-n (n = 1 to 16, no 12) */
#define VCF_CHARSET_ISO_8859_1    0x20000001u   /* ... latin1 l1 */
#define VCF_CHARSET_ISO_8859_2    0x20000002u   /* ... latin2 */
#define VCF_CHARSET_ISO_8859_3    0x20000003u
#define VCF_CHARSET_ISO_8859_4    0x20000004u
#define VCF_CHARSET_ISO_8859_5    0x20000005u
#define VCF_CHARSET_ISO_8859_6    0x20000006u
#define VCF_CHARSET_ISO_8859_7    0x20000007u
#define VCF_CHARSET_ISO_8859_8    0x20000008u
#define VCF_CHARSET_ISO_8859_9    0x20000009u
#define VCF_CHARSET_ISO_8859_10   0x2000000Au
#define VCF_CHARSET_ISO_8859_11   0x2000000Bu
#define VCF_CHARSET_ISO_8859_13   0x2000000Du
#define VCF_CHARSET_ISO_8859_14   0x2000000Eu
#define VCF_CHARSET_ISO_8859_15   0x2000000Fu   /* ... latin9 */
#define VCF_CHARSET_ISO_8859_16   0x20000010u
#define VCF_CHARSET_KOI8_R        0x20000011u   /* koi8-r */
#define VCF_CHARSET_KOI8_U        0x20000012u   /* koi8-u */
#define VCF_CHARSET_EUC_JP        0x20000013u   /* euc-jp */
#define VCF_CHARSET_GB18030       0x20000014u   /* gb18030 */

/* Style ids, defined once per open in this order. */
#define VCF_STYLE_LABEL            0
#define VCF_STYLE_VALUE            1
#define VCF_STYLE_COMPONENT_LABEL  2
#define VCF_STYLE_SUMMARY_A        3   /* name, height 44 */
#define VCF_STYLE_SUMMARY_B        4   /* title and calendar entries, height 32 */
#define VCF_STYLE_SUMMARY_C        5   /* organisation, height 28 */
#define VCF_STYLE_SUMMARY_D        6   /* address, phones, e-mail, URLs, height 24 */
#define VCF_STYLE_STRUCTURED_PARA  7
#define VCF_STYLE_PROPERTY_PARA    8

/* File IDs. */
#define VCF_FILE_ID_VCARD     1141
#define VCF_FILE_ID_VCALENDAR 1196

/* Results. */
#define VCF_OPEN_NOT_RECOGNISED 9    /* VwStreamOpen: no vCard/vCalendar BEGIN line */
#define VCF_NO_OBJECT         (-4)   /* Do...VCRD given a null object */

/* Host option: input buffer size in KiB (default 2). */
#define VCF_OPTION_BUFFER_KIB 112

/* Sizes reported by VwGetInfo codes 1 and 2. */
#define VCF_SAVE_AREA_SIZE 7200
#define VCF_WORKING_SIZE   12744

/* ------------------------------------------------------------------------ */
/* Host string IDs passed to PutStringById (the texts are the host's)        */
/* ------------------------------------------------------------------------ */

/* Property labels. */
#define VCF_LABEL_ATTENDEE_STATUS 85564   /* STATUS property and parameter */
#define VCF_LABEL_CATEGORIES      85562
#define VCF_LABEL_AALARM      79362
#define VCF_LABEL_ADR         79388
#define VCF_LABEL_ATTACH      79361
#define VCF_LABEL_ATTENDEE    79360
#define VCF_LABEL_BDAY        79391
#define VCF_LABEL_COMPLETED   79365
#define VCF_LABEL_DALARM      79367
#define VCF_LABEL_DCREATED    79364
#define VCF_LABEL_DESCRIPTION 79366
#define VCF_LABEL_DTEND       79369
#define VCF_LABEL_DTSTART     79382
#define VCF_LABEL_DUE         79368
#define VCF_LABEL_EMAIL       79392
#define VCF_LABEL_EXDATE      79370
#define VCF_LABEL_EXRULE      79371
#define VCF_LABEL_FN          79393
#define VCF_LABEL_GEO         79394
#define VCF_LABEL_KEY         79395
#define VCF_LABEL_LABEL       79397
#define VCF_LABEL_LAST_MODIFIED 79372
#define VCF_LABEL_LOCATION    79373
#define VCF_LABEL_LOGO        79396
#define VCF_LABEL_MAILER      79398
#define VCF_LABEL_MALARM      79374   /* MALARM and M-ALARM */
#define VCF_LABEL_N           79399
#define VCF_LABEL_NOTE        79400
#define VCF_LABEL_ORG         79401
#define VCF_LABEL_PALARM      79376
#define VCF_LABEL_PHOTO       79402
#define VCF_LABEL_PRIORITY    79543
#define VCF_LABEL_RDATE       79378
#define VCF_LABEL_RELATED_TO  79377
#define VCF_LABEL_RESOURCES   79380
#define VCF_LABEL_REV         79403
#define VCF_LABEL_RNUM        79375
#define VCF_LABEL_ROLE        79404   /* ROLE property and parameter */
#define VCF_LABEL_RRULE       79379
#define VCF_LABEL_SEQUENCE    79381
#define VCF_LABEL_SOUND       79405
#define VCF_LABEL_SUMMARY     79609
#define VCF_LABEL_TEL         79406
#define VCF_LABEL_TITLE       79407
#define VCF_LABEL_TRANSP      79383
#define VCF_LABEL_TZ          79408
#define VCF_LABEL_UID         79409
#define VCF_LABEL_URL         79410
#define VCF_LABEL_VERSION     79411
/* Component sub-labels: N 79412..79416, ADR 79417..79423. */
#define VCF_LABEL_N_FAMILY     79412
#define VCF_LABEL_N_GIVEN      79413
#define VCF_LABEL_N_ADDITIONAL 79414
#define VCF_LABEL_N_PREFIX     79415
#define VCF_LABEL_N_SUFFIX     79416
#define VCF_LABEL_ADR_POBOX    79417
#define VCF_LABEL_ADR_EXTENDED 79418
#define VCF_LABEL_ADR_STREET   79419
#define VCF_LABEL_ADR_LOCALITY 79420
#define VCF_LABEL_ADR_REGION   79421
#define VCF_LABEL_ADR_POSTCODE 79422
#define VCF_LABEL_ADR_COUNTRY  79423
/* Alarm sub-labels. */
#define VCF_LABEL_ALARM_RUN_TIME    79355
#define VCF_LABEL_ALARM_SNOOZE_TIME 79356
#define VCF_LABEL_ALARM_REPEAT      79357
#define VCF_LABEL_ALARM_AUDIO       79358
#define VCF_LABEL_ALARM_TEXT        79359   /* display string, procedure, note */
#define VCF_LABEL_ALARM_EMAIL       79745
/* Attendee parameter sub-labels (ROLE and STATUS above). */
#define VCF_LABEL_ATTENDEE_RSVP   79385
#define VCF_LABEL_ATTENDEE_EXPECT 79384
/* References and attachments. */
#define VCF_LABEL_REF_URL        79386
#define VCF_LABEL_REF_CONTENT_ID 79387
#define VCF_LABEL_UNNAMED_ATTACHMENT 79493
/* TYPE labels: 79424 ("dom") to 79452 ("x400") follow the order of the
   TYPE keywords dom, intl, postal, parcel, home, work, pref, voice, fax,
   msg, cell, pager, bbs, modem, car, isdn, video, aol, applelink, attmail,
   cis, eworld, internet, ibmmail, mcimail, powershare, prodigy, tlx, x400;
   then 79453 "x509" and 79454 "pgp". */
#define VCF_LABEL_TYPE_FIRST 79424
#define VCF_LABEL_TYPE_LAST  79454

/*
 * Labels of the extensions: one block from 90000 to 90399, far from the
 * IDs above.  90000 to 90099 belong to vCard 4.0, 90100 to 90199 to
 * iCalendar, 90200 to 90299 to the properties of every version that have a
 * label of their own since, and 90300 to 90399 to the words those use (TYPE
 * values, kinds, sub-labels).  A host that does not know one of these IDs
 * (one built for the IDs above only) loses that label's text and nothing
 * else: the paragraph, its value and every other label come out as before.
 */
#define VCF_LABEL_EXTENSION_FIRST 90000
#define VCF_LABEL_EXTENSION_LAST  90399

/* vCard 4.0 property labels (in 4.0 cards only; older cards show these
   names as they are written, as for any name the filter does not know).
   IMPP is labelled in every card, and so are the other forms of an
   instant messaging address (X-AIM, X-JABBER, ...); the
   anniversaries of other address books take ANNIVERSARY in every card. */
#define VCF_LABEL_KIND          90000
#define VCF_LABEL_GENDER        90001
#define VCF_LABEL_ANNIVERSARY   90002
#define VCF_LABEL_LANG          90003
#define VCF_LABEL_IMPP          90004   /* instant messaging address */
#define VCF_LABEL_RELATED       90005
#define VCF_LABEL_MEMBER        90006
#define VCF_LABEL_CLIENTPIDMAP  90007
#define VCF_LABEL_SOURCE        90008
#define VCF_LABEL_FBURL         90009   /* free/busy URL */
#define VCF_LABEL_CALURI        90010   /* calendar URL */
#define VCF_LABEL_CALADRURI     90011   /* calendar request address */
#define VCF_LABEL_XML           90012
/* GENDER's two components. */
#define VCF_LABEL_GENDER_SEX      90020
#define VCF_LABEL_GENDER_IDENTITY 90021
/* TYPE labels that only vCard 4.0 gives (in type lists after the others). */
#define VCF_LABEL_TYPE_TEXT       90030
#define VCF_LABEL_TYPE_TEXTPHONE  90031

/* iCalendar labels (in VERSION 2.0 calendars only). */
/* The kind of each entry, a paragraph of its own where its BEGIN stands. */
#define VCF_LABEL_EVENT          90100
#define VCF_LABEL_TODO           90101
#define VCF_LABEL_JOURNAL        90102
#define VCF_LABEL_FREEBUSY_ENTRY 90103
#define VCF_LABEL_TIMEZONE_ENTRY 90104
/* Components nested in an entry (any other name is shown as written). */
#define VCF_LABEL_ALARM          90105
#define VCF_LABEL_STANDARD_TIME  90106
#define VCF_LABEL_DAYLIGHT_TIME  90107
/* Properties.  CREATED shares VCF_LABEL_DCREATED. */
#define VCF_LABEL_DTSTAMP          90110
#define VCF_LABEL_ACTION           90111
#define VCF_LABEL_TRIGGER          90112
#define VCF_LABEL_REPEAT           90113
#define VCF_LABEL_DURATION         90114
#define VCF_LABEL_ORGANIZER        90115
#define VCF_LABEL_CONTACT          90116
#define VCF_LABEL_COMMENT          90117
#define VCF_LABEL_RECURRENCE_ID    90118
#define VCF_LABEL_TZID             90119
#define VCF_LABEL_TZNAME           90120
#define VCF_LABEL_TZOFFSETFROM     90121
#define VCF_LABEL_TZOFFSETTO       90122
#define VCF_LABEL_TZURL            90123
#define VCF_LABEL_PERCENT_COMPLETE 90124
#define VCF_LABEL_FREEBUSY         90125
#define VCF_LABEL_METHOD           90126
#define VCF_LABEL_CALSCALE         90127
#define VCF_LABEL_REQUEST_STATUS   90128
#define VCF_LABEL_COLOR            90129
#define VCF_LABEL_CONFERENCE       90130
#define VCF_LABEL_IMAGE            90131
/* Attendee and organizer parameters (ROLE and RSVP have theirs above). */
#define VCF_LABEL_PARAM_CN             90140
#define VCF_LABEL_PARAM_PARTSTAT       90141
#define VCF_LABEL_PARAM_DELEGATED_TO   90142
#define VCF_LABEL_PARAM_DELEGATED_FROM 90143
#define VCF_LABEL_PARAM_SENT_BY        90144

/* Properties of every version that have a label of their own (90200 to
   90299). */
#define VCF_LABEL_CLASS 90200   /* the classification: PUBLIC, PRIVATE, CONFIDENTIAL */
/* Properties of vCards as address books write them (in cards only; a
   calendar shows these names as written).  NICKNAME also labels Android's
   nickname rows (X-ANDROID-CUSTOM), CATEGORIES of a card takes
   VCF_LABEL_CATEGORIES, the anniversaries of Evolution and KDE take
   VCF_LABEL_ANNIVERSARY, and instant messaging in every form takes
   VCF_LABEL_IMPP, with its service in the type list. */
#define VCF_LABEL_NICKNAME             90201
#define VCF_LABEL_PRODID               90202   /* the program that made the card */
#define VCF_LABEL_SORT_STRING          90203   /* "sort as" */
#define VCF_LABEL_PHONETIC_FIRST_NAME  90204   /* X-PHONETIC-FIRST-NAME */
#define VCF_LABEL_PHONETIC_MIDDLE_NAME 90205   /* X-PHONETIC-MIDDLE-NAME */
#define VCF_LABEL_PHONETIC_LAST_NAME   90206   /* X-PHONETIC-LAST-NAME */
#define VCF_LABEL_MAIDEN_NAME          90207   /* X-MAIDENNAME */
#define VCF_LABEL_DATE                 90208   /* X-ABDATE and Android's event rows */
#define VCF_LABEL_RELATED_NAME         90209   /* X-ABRELATEDNAMES and Android's relation rows */
#define VCF_LABEL_SPOUSE               90210   /* X-EVOLUTION-SPOUSE, X-KADDRESSBOOK-X-SpousesName */
#define VCF_LABEL_MANAGER              90211   /* X-EVOLUTION-MANAGER, X-KADDRESSBOOK-X-ManagersName */
#define VCF_LABEL_ASSISTANT            90212   /* X-EVOLUTION-ASSISTANT, X-KADDRESSBOOK-X-AssistantsName */
#define VCF_LABEL_PROFESSION           90213   /* X-KADDRESSBOOK-X-Profession */
#define VCF_LABEL_DEPARTMENT           90214   /* X-KADDRESSBOOK-X-Department */
#define VCF_LABEL_OFFICE               90215   /* X-KADDRESSBOOK-X-Office */
#define VCF_LABEL_BLOG                 90216   /* X-EVOLUTION-BLOG-URL */
#define VCF_LABEL_VIDEO_CHAT           90217   /* X-EVOLUTION-VIDEO-URL */
#define VCF_LABEL_FILE_AS              90218   /* X-EVOLUTION-FILE-AS */

/* Label words of vCard and vCalendar alike (90300 to 90399). */
/* The heading of a card written inside a card. */
#define VCF_LABEL_CARD                 90300
/* The words of the labels address books give an item group (Apple's
   _$!<HomePage>!$_ and the like, in the type list of each property of the
   group) and of Android's kinds of relation and event.  Home, Work and
   Pager take the TYPE labels, Anniversary VCF_LABEL_ANNIVERSARY and
   Birthday VCF_LABEL_BDAY. */
#define VCF_LABEL_WORD_HOME_PAGE        90301
#define VCF_LABEL_WORD_OTHER            90302
#define VCF_LABEL_WORD_MOBILE           90303
#define VCF_LABEL_WORD_MAIN             90304
#define VCF_LABEL_WORD_HOME_FAX         90305
#define VCF_LABEL_WORD_WORK_FAX         90306
#define VCF_LABEL_WORD_OTHER_FAX        90307
#define VCF_LABEL_WORD_IPHONE           90308
#define VCF_LABEL_WORD_SPOUSE           90309
#define VCF_LABEL_WORD_CHILD            90310
#define VCF_LABEL_WORD_MOTHER           90311
#define VCF_LABEL_WORD_FATHER           90312
#define VCF_LABEL_WORD_PARENT           90313
#define VCF_LABEL_WORD_BROTHER          90314
#define VCF_LABEL_WORD_SISTER           90315
#define VCF_LABEL_WORD_FRIEND           90316
#define VCF_LABEL_WORD_RELATIVE         90317
#define VCF_LABEL_WORD_PARTNER          90318
#define VCF_LABEL_WORD_ASSISTANT        90319
#define VCF_LABEL_WORD_ASSISTANT_PHONE  90320   /* "Assistant's phone" */
#define VCF_LABEL_WORD_MANAGER          90321
#define VCF_LABEL_WORD_SCHOOL           90322
#define VCF_LABEL_WORD_DOMESTIC_PARTNER 90323
#define VCF_LABEL_WORD_REFERRED_BY      90324
/* Instant messaging services, in the type list of VCF_LABEL_IMPP (a
   service the filter does not know is shown as written). */
#define VCF_LABEL_SERVICE_FIRST       90340
#define VCF_LABEL_SERVICE_AIM         90340
#define VCF_LABEL_SERVICE_ICQ         90341
#define VCF_LABEL_SERVICE_JABBER      90342
#define VCF_LABEL_SERVICE_MSN         90343
#define VCF_LABEL_SERVICE_YAHOO       90344
#define VCF_LABEL_SERVICE_SKYPE       90345
#define VCF_LABEL_SERVICE_GOOGLE_TALK 90346
#define VCF_LABEL_SERVICE_QQ          90347
#define VCF_LABEL_SERVICE_GADU_GADU   90348
#define VCF_LABEL_SERVICE_GROUPWISE   90349
#define VCF_LABEL_SERVICE_SIP         90350
#define VCF_LABEL_SERVICE_LAST        90350

/* ------------------------------------------------------------------------ */
/* Entry points                                                              */
/* ------------------------------------------------------------------------ */

typedef struct FilterInstance FilterInstance;   /* opaque to hosts */
typedef struct ByteReader ByteReader;           /* opaque to hosts */

/* Fills the host's 36-slot routine table according to its version. */
void            VwGetRtns(void **table, uint16_t version);
/* Answers information codes 1 to 13 (returns 1); 0 for any other code. */
int32_t         VwGetInfo(void *buffer, uint16_t code);
FilterInstance *VwAllocProc(void);
void            VwFreeProc(FilterInstance *instance);
/* Creates the reader over `stream` (NULL handle when out of memory) and
   resets every output routine slot; register routines after it. */
void            VwLocalUp(StreamIo *stream, ByteReader **handleOut, FilterInstance *instance);
void            VwLocalDown(ByteReader *handle, StreamIo **streamOut);
void            VwSetUser(uint64_t word1, uint64_t word2, FilterInstance *instance);
/* Copy the 7200-byte save area out of and into the instance. */
int32_t         VwGetData(void *buffer, FilterInstance *instance);
int32_t         VwSetData(const void *buffer, FilterInstance *instance);
void            VwSetSoRtn(int16_t id, HostRoutine routine, FilterInstance *instance);
/* 0 accepted, 9 not a vCard/vCalendar stream, -1 unknown file ID or NULL handle. */
int32_t         VwStreamOpen(ByteReader *handle, uint16_t fileId, void *reserved,
                             void *streamInfo, FilterInstance *instance);
int32_t         VwStreamSection(ByteReader *handle, FilterInstance *instance);
int32_t         VwStreamRead(ByteReader *handle, FilterInstance *instance);
int32_t         VwStreamTell(ByteReader *handle, FilterInstance *instance);
int32_t         VwStreamSeek(ByteReader *handle, FilterInstance *instance);
/* Opens a decoding stream over an announced object (kind 2). */
int32_t         VwDoSpecial(ByteReader *handle, uint32_t offset, StreamIo **objectOut,
                            uint32_t length, void *reserved, uint32_t kind);

/* Operations of the stream VwDoSpecial hands out (StreamIo signatures). */
int32_t DoCloseVCRD(StreamIo *object);
int32_t DoReadVCRD(StreamIo *object, uint8_t *buffer, uint32_t size, uint32_t *count);
int32_t DoWriteVCRD(StreamIo *object, const uint8_t *buffer, uint32_t size, uint32_t *count);
int32_t DoSeekVCRD(StreamIo *object, int32_t mode, uint32_t position);
int32_t DoTellVCRD(StreamIo *object, uint32_t *position);
int32_t DoGetInfoVCRD(StreamIo *object, uint32_t code, void *info);
int32_t DoSeek64VCRD(StreamIo *object, int32_t mode, uint64_t position);
int32_t DoTell64VCRD(StreamIo *object, uint64_t *position);

/* The no-op routine: returns 0.  Also exported as VwStreamClose,
   VwStreamReadRecord, VwGetSectionDataFunc and VwSetSectionDataFunc. */
int32_t SODummy(void);
int32_t VwStreamClose(void);
int32_t VwStreamReadRecord(void);
int32_t VwGetSectionDataFunc(void);
int32_t VwSetSectionDataFunc(void);

/* Routine table slots filled by VwGetRtns. */
#define VCF_RTN_TABLE_SLOTS 36

/* ------------------------------------------------------------------------ */
/* Option store (libkelut.so)                                                */
/* ------------------------------------------------------------------------ */

/* `size`: capacity of `value` in, bytes written out.  0 when the option was
   set and fits; non-zero (nothing written) otherwise. */
int32_t UTGetGlobalOption(uint32_t option, void *value, uint32_t *size);
int32_t UTSetGlobalOption(uint32_t option, const void *value, uint32_t size);
int32_t UTClearGlobalOption(uint32_t option);

#ifdef __cplusplus
}
#endif

#endif /* VCFILTER_H */
