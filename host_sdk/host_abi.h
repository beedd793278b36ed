/* host_abi.h - the boundary between a modular audio host and a plug-in module.
 *
 * Plain C, no dependencies beyond <stdint.h>/<stddef.h>: the host and the module
 * agree on nothing else. Every opcode and code is written out; every record has
 * a fixed layout.
 *
 * Layout rule.
 *   32-bit builds (the shipped Windows DLL): every field is 32 bits wide,
 *   little-endian, and the offsets are exactly those asserted at the end of this
 *   header (host record 108 bytes, HostEvent 24, DeferredCall 8,
 *   PinDescription 24, ModuleDescription 12).
 *   64-bit builds: the same fields in the same order; every field that holds, or
 *   may hold, an address is pointer-sized (dispatcher, module_object,
 *   process_entry; target, next; call_arg, call_fn; variable, name,
 *   default_text, range_text; the three description texts; and the `pointer`
 *   argument of the dispatcher and of the host callback, which is intptr_t).
 *   All other fields stay 32-bit, with natural C alignment.
 *
 * Calling convention: the exported entry, the two record entries and the host
 * callback are plain C functions in the platform's default convention (cdecl on
 * 32-bit Windows).
 */
#ifndef VELTRANE_HOST_ABI_H
#define VELTRANE_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Dispatcher opcodes: host -> module, through HostRecord.dispatcher ---- */
enum {
    OP_OPEN = 0,            /* open the instance: read clock, build pins, fill tables */
    OP_CLOSE = 1,           /* destroy the instance; the record is gone afterwards */
    OP_SAMPLE_RATE = 2,     /* fvalue: samples per second; takes effect at the next open */
    OP_BLOCK_SIZE = 3,      /* value: frames */
    OP_QUERY_4 = 4,         /* pointer: host-defined; this module answers 0 */
    OP_QUERY_5 = 5,         /* pointer: host-defined; this module answers 0 */
    OP_DESCRIBE_PIN = 6,    /* index: pin; pointer: PinDescription*; answers 1 if the pin exists */
    OP_QUEUE_EVENT = 7,     /* pointer: HostEvent*; the module copies it, the host keeps its own */
    OP_RESUME = 8,          /* re-read the host clock, move overdue events up to it */
    OP_DESCRIBE_MODULE = 9, /* pointer: ModuleDescription*; answers 1 if filled */
    OP_QUEUE_EMPTY = 10     /* answers 1 if no event is queued, else 0 */
};

/* ---- Host-callback opcodes: module -> host, through the HostCallback ---- */
enum {
    HOST_PIN_STATUS = 0,   /* index: pin, value: status code, pointer: module sample clock */
    HOST_PIN_VALUE = 2,    /* index: pin, value: the value of an update to a host-typed pin */
    HOST_SAMPLE_CLOCK = 3, /* answer: the host's sample clock (read as unsigned 32-bit) */
    HOST_SLEEP = 10,       /* the module has nothing to do until an input changes */
    HOST_PIN_COUNT = 14    /* answer: pins the host holds for this instance (signed) */
};

/* ---- Event kinds (HostEvent.kind) ---- */
enum {
    EVENT_PIN_UPDATE = 0,   /* first_word: status, second_word: value, target: pin index */
    EVENT_DATA = 2,         /* first_word: data word, low 16 bits of second_word: tag */
    EVENT_DEFERRED_CALL = 3 /* target: address of a DeferredCall, released after the call */
};

/* ---- Pin data types (PinDescription.data_type) ---- */
enum {
    PIN_TYPE_LIST = 0,  /* 16-bit item index stored at the variable */
    PIN_TYPE_HOST = 1,  /* nothing stored; the update is passed back as HOST_PIN_VALUE */
    PIN_TYPE_FLAG = 4,  /* one byte, 1 if the value is not 0 */
    PIN_TYPE_AUDIO = 5, /* the variable holds the address of a buffer of floats; 1.0 = 10 V.
                         * The host owns each buffer and writes its address through the
                         * pin's variable after open; one float a frame, at least as many
                         * frames as any processing call reaches (buffer_offset +
                         * sampleFrames). The address must stay valid for every processing
                         * call until the host writes another one or closes the instance;
                         * the module keeps no copy of the samples between calls. */
    PIN_TYPE_WORD = 6   /* all 32 bits of the value */
};

/* ---- Pin directions (PinDescription.direction) ---- */
enum {
    PIN_DIR_INPUT = 0,
    PIN_DIR_OUTPUT = 1,
    PIN_DIR_SETTING = 3
};

/* ---- Pin status codes (pin updates and HOST_PIN_STATUS) ---- */
enum {
    STATUS_IDLE = 0,     /* not changing */
    STATUS_ONE_OFF = 1,  /* changed once; falls back to idle once the module was told */
    STATUS_STREAMING = 2 /* changing continuously */
};

/* Magic word at offset 0 of every host record. */
#define HOST_RECORD_MAGIC 0x8B097200u

struct HostRecord;

/* The host's function: the module passes its own record so the host can tell
 * instances apart. Called only from within a dispatcher or process call. */
typedef int32_t (*HostCallback)(struct HostRecord* record, int32_t opcode, int32_t index,
                                int32_t value, intptr_t pointer, float fvalue);

/* Control calls: host -> module. */
typedef int32_t (*DispatcherEntry)(struct HostRecord* record, int32_t opcode, int32_t index,
                                   int32_t value, intptr_t pointer, float fvalue);

/* Audio thread: produce sampleFrames frames starting at buffer_offset in every pin buffer:
 * frames buffer_offset .. buffer_offset + sampleFrames - 1 of every audio pin's buffer
 * are read (inputs) or written (the output), and no other element. */
typedef void (*ProcessEntry)(struct HostRecord* record, int32_t buffer_offset,
                             int32_t sampleFrames);

/* Lives inside the module object, as long as the object; the address `main`
 * returns points here. Written once by the module's constructor, then read-only. */
typedef struct HostRecord {
    uint32_t magic;                /* HOST_RECORD_MAGIC */
    DispatcherEntry dispatcher;    /* control opcodes */
    int32_t reserved_a[6];         /* zero */
    void* module_object;           /* the module object containing this record */
    int32_t reserved_b;            /* zero */
    int32_t fixed_one;             /* always 1 */
    ProcessEntry process_entry;    /* sample processing */
    int32_t reserved_c[15];        /* zero */
} HostRecord;

/* A time-stamped event. The host passes one with OP_QUEUE_EVENT and keeps it;
 * the module queues its own copy and releases that copy after delivery. */
typedef struct HostEvent {
    uint32_t time_stamp;     /* sample clock value at which the event is due (frames) */
    int32_t kind;            /* EVENT_* ; any other value is dropped at its time */
    int32_t first_word;      /* pin update: status; data event: data word */
    int32_t second_word;     /* pin update: value; data event: tag in the low 16 bits */
    intptr_t target;         /* pin update: pin index; deferred call: DeferredCall* */
    struct HostEvent* next;  /* queue link; set only by the module's queue */
} HostEvent;

/* Reached through HostEvent.target of an EVENT_DEFERRED_CALL. Allocated by its
 * creator with malloc; the module calls call_fn(call_arg) at the event's time and
 * then releases the record with free (or releases it uncalled when the instance
 * is destroyed with the event still queued). */
typedef struct DeferredCall {
    intptr_t call_arg;
    void (*call_fn)(intptr_t call_arg);
} DeferredCall;

/* Filled by the module for OP_DESCRIBE_PIN; owned by the caller. The texts are
 * constant storage that lives as long as the library. */
typedef struct PinDescription {
    void* variable;            /* module field bound to the pin (audio: holds the buffer address) */
    int32_t direction;         /* PIN_DIR_* */
    int32_t data_type;         /* PIN_TYPE_* */
    const char* name;
    const char* default_text;  /* default value, in volts */
    const char* range_text;    /* "upper,lower,upper,lower" or item list; not written if none */
} PinDescription;

/* Filled by the module for OP_DESCRIBE_MODULE; owned by the caller. */
typedef struct ModuleDescription {
    const char* display_name;
    const char* id;            /* unique identifier of the module type */
    const char* about;
} ModuleDescription;

/* The exported entry, named `main` in the library's export table. Returns the
 * record of a new instance, or null if none could be created. */
typedef HostRecord* (*ModuleEntry)(HostCallback host_callback);

/* An optional second entry, named `main_channels`, of the native module files
 * of this project (the Windows DLL has none; a file without it is driven one
 * instance a channel). It returns the record of a new instance that filters
 * `channels` channels (1 to 64) with the same controls, each channel bit for
 * bit what a `main` instance gives for it, or null if it cannot make one
 * (a count out of range included). The instance is driven as a `main` one,
 * through the same record; it describes the thirteen pins of a `main`
 * instance ("Input" and "  Output" are the first channel's), then, for each
 * further channel c = 2, 3, ..., an audio input "Input c" and an audio output
 * "  Output c". Pin 0's status stands for every channel's input. A channel's
 * output buffer may be its own input's, no other pin's. */
typedef HostRecord* (*ChannelsEntry)(HostCallback host_callback, int32_t channels);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks ---- */
#ifdef __cplusplus
#define VELTRANE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VELTRANE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
VELTRANE_STATIC_ASSERT(sizeof(HostRecord) == 108, "host record is 108 bytes");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, magic) == 0, "magic at 0");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, dispatcher) == 4, "dispatcher at 4");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, reserved_a) == 8, "reserved at 8");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, module_object) == 32, "module_object at 32");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, reserved_b) == 36, "reserved at 36");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, fixed_one) == 40, "the word 1 at 40");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, process_entry) == 44, "process_entry at 44");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, reserved_c) == 48, "reserved at 48");

VELTRANE_STATIC_ASSERT(sizeof(HostEvent) == 24, "HostEvent is 24 bytes");
VELTRANE_STATIC_ASSERT(offsetof(HostEvent, time_stamp) == 0, "time_stamp at 0");
VELTRANE_STATIC_ASSERT(offsetof(HostEvent, kind) == 4, "kind at 4");
VELTRANE_STATIC_ASSERT(offsetof(HostEvent, first_word) == 8, "first_word at 8");
VELTRANE_STATIC_ASSERT(offsetof(HostEvent, second_word) == 12, "second_word at 12");
VELTRANE_STATIC_ASSERT(offsetof(HostEvent, target) == 16, "target at 16");
VELTRANE_STATIC_ASSERT(offsetof(HostEvent, next) == 20, "next at 20");

VELTRANE_STATIC_ASSERT(sizeof(DeferredCall) == 8, "deferred call is 8 bytes");
VELTRANE_STATIC_ASSERT(offsetof(DeferredCall, call_fn) == 4, "call_fn at 4");

VELTRANE_STATIC_ASSERT(sizeof(PinDescription) == 24, "PinDescription is 24 bytes");
VELTRANE_STATIC_ASSERT(offsetof(PinDescription, direction) == 4, "direction at 4");
VELTRANE_STATIC_ASSERT(offsetof(PinDescription, data_type) == 8, "data_type at 8");
VELTRANE_STATIC_ASSERT(offsetof(PinDescription, name) == 12, "name at 12");
VELTRANE_STATIC_ASSERT(offsetof(PinDescription, default_text) == 16, "default_text at 16");
VELTRANE_STATIC_ASSERT(offsetof(PinDescription, range_text) == 20, "range_text at 20");

VELTRANE_STATIC_ASSERT(sizeof(ModuleDescription) == 12, "ModuleDescription is 12 bytes");
VELTRANE_STATIC_ASSERT(offsetof(ModuleDescription, id) == 4, "id at 4");
VELTRANE_STATIC_ASSERT(offsetof(ModuleDescription, about) == 8, "about at 8");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, dispatcher) == 8, "dispatcher pointer-aligned");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, module_object) == 40, "module_object at 40");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, fixed_one) == 52, "the word 1 at 52");
VELTRANE_STATIC_ASSERT(offsetof(HostRecord, process_entry) == 56, "process_entry at 56");
VELTRANE_STATIC_ASSERT(sizeof(HostRecord) == 128, "host record is 128 bytes");
VELTRANE_STATIC_ASSERT(offsetof(HostEvent, target) == 16, "target at 16");
VELTRANE_STATIC_ASSERT(offsetof(HostEvent, next) == 24, "next at 24");
VELTRANE_STATIC_ASSERT(sizeof(HostEvent) == 32, "HostEvent is 32 bytes");
VELTRANE_STATIC_ASSERT(sizeof(DeferredCall) == 16, "deferred call is 16 bytes");
VELTRANE_STATIC_ASSERT(offsetof(PinDescription, direction) == 8, "direction at 8");
VELTRANE_STATIC_ASSERT(offsetof(PinDescription, name) == 16, "name at 16");
VELTRANE_STATIC_ASSERT(sizeof(PinDescription) == 40, "PinDescription is 40 bytes");
VELTRANE_STATIC_ASSERT(sizeof(ModuleDescription) == 24, "ModuleDescription is 24 bytes");
#endif

#endif /* VELTRANE_HOST_ABI_H */
