// Declarations of the Core Foundation symbols the macOS backend uses, written
// from their documented signatures for the backend's syntax check on machines
// without the SDK. Not the SDK: only what the backend calls, exactly typed.
#pragma once

// Supplies the base integer types, opaque object handles and C functions for strings, numbers,
// arrays, run loops and file descriptors that the other framework headers here build on. Objects
// arrive as untyped CFTypeRef values, are identified by comparing CFGetTypeID with a class's own
// type ID, and are then cast and read. Ownership follows function names: results of Create and
// Copy calls are released by the caller, results of Get calls are borrowed. File descriptor events
// reach a callback through a run loop source that is created, added to a loop and then served
// while that loop runs.
typedef unsigned char Boolean;
typedef unsigned char UInt8;
typedef unsigned short UInt16;
typedef unsigned int UInt32;
typedef int SInt32;
typedef UInt16 UniChar;
typedef signed long CFIndex;
typedef unsigned long CFTypeID;
typedef UInt32 CFStringEncoding;
typedef double CFTimeInterval;
typedef int pid_t;

// A handle converts to this type implicitly, but the way back needs a cast, so the type ID has to
// be checked first.
typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef CFStringRef CFRunLoopMode;
typedef unsigned long CFOptionFlags;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef struct __CFFileDescriptor* CFFileDescriptorRef;
typedef int CFFileDescriptorNativeDescriptor;
typedef void (*CFFileDescriptorCallBack)(CFFileDescriptorRef f, CFOptionFlags callBackTypes, void* info);
// The info pointer is passed to the callback; the retain and release hooks let the descriptor
// object hold it for its own lifetime.
typedef struct {
    CFIndex version;
    void* info;
    void* (*retain)(void* info);
    void (*release)(void* info);
    CFStringRef (*copyDescription)(void* info);
} CFFileDescriptorContext;
// Separate bits, so both can be requested together: 1 | 2 gives 3.
enum : CFOptionFlags { kCFFileDescriptorReadCallBack = 1UL << 0, kCFFileDescriptorWriteCallBack = 1UL << 1 };

// For strings, location and length count UTF-16 units, not characters as a reader sees them: a
// character outside the basic plane takes two.
typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

// Tells CFNumberGetValue that its untyped pointer refers to a double, so the buffer must have that
// type.
typedef enum : CFIndex { kCFNumberDoubleType = 13 } CFNumberType;

enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };

// Says why a run ended; a loop with no sources or timers in the mode finishes at once instead of
// waiting out its time.
typedef enum : SInt32 {
    kCFRunLoopRunFinished = 1,
    kCFRunLoopRunStopped = 2,
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4
} CFRunLoopRunResult;

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);
// The array calls these when it takes in and drops values; kCFTypeArrayCallBacks retains and
// releases them as Core Foundation objects.
typedef struct {
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
} CFArrayCallBacks;

extern "C" {

extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
extern const CFRunLoopMode kCFRunLoopDefaultMode;

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CFTypeID CFGetTypeID(CFTypeRef cf);

CFTypeID CFBooleanGetTypeID(void);
Boolean CFBooleanGetValue(CFBooleanRef boolean);

CFTypeID CFNumberGetTypeID(void);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

CFTypeID CFStringGetTypeID(void);
CFIndex CFStringGetLength(CFStringRef theString);
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
// Returns the number of UTF-16 units converted, while the byte count goes to usedBufLen. A null
// buffer measures the space needed, and a lossByte of 0 stops at a unit that can't be converted.
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);

CFTypeID CFNullGetTypeID(void);

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFTypeID CFArrayGetTypeID(void);
CFIndex CFArrayGetCount(CFArrayRef theArray);
// The value is borrowed from the array; retain it if it must outlive the array.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
CFRunLoopRef CFRunLoopGetCurrent(void);
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);

CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef allocator, CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate, CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context);
// Callbacks are one-shot: after a callback has fired, it has to be enabled again before the next
// one can arrive.
void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes);
CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef allocator, CFFileDescriptorRef f, CFIndex order);

}  // extern "C"

// A macro in the SDK as well.
inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
    // The second argument is a length, not an end: CFRangeMake(2, 5) covers indices 2 to 6.
    CFRange range;
    range.location = location;
    range.length = length;
    return range;
}
