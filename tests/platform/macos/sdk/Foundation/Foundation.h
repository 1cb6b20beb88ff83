// Declarations of the Foundation classes the macOS backend uses, from their
// documented interfaces, for its syntax check.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

// Declares enough of the Objective-C object model for message sends, subscripts, literals and
// for-in loops to be type-checked. Array literals need arrayWithObjects:count:, dictionary
// subscripts need objectForKeyedSubscript:, and for-in loops need the fast enumeration protocol.
// For notifications, the token returned when a block observer is added is what removeObserver:
// later takes.
typedef unsigned long NSUInteger;
typedef long NSInteger;
#if defined(__arm64__) || defined(__aarch64__)
// The two forms convert differently: an int of 256 becomes true as a bool, but is cut to 0 as a
// signed char.
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif
#define YES ((BOOL)1)
#define NO ((BOOL)0)
typedef double NSTimeInterval;

#ifndef nil
#define nil nullptr
#endif

#pragma clang assume_nonnull begin

// NSObject has no superclass, which clang accepts without a diagnostic only with this attribute.
__attribute__((objc_root_class))
@interface NSObject {
    Class isa;
}
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end

typedef struct {
    unsigned long state;
    id __unsafe_unretained _Nullable* _Nullable itemsPtr;
    unsigned long* _Nullable mutationsPtr;
    unsigned long extra[5];
} NSFastEnumerationState;

// A for-in loop calls this method repeatedly; a return of zero ends the loop, otherwise it walks
// that many items from itemsPtr.
@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained _Nullable[_Nonnull])buffer
                                    count:(NSUInteger)len;
@end

@interface NSString : NSObject
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
@property(readonly) NSUInteger count;
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects count:(NSUInteger)cnt;
@end

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject
- (nullable ObjectType)objectForKeyedSubscript:(KeyType)key;
@end

@interface NSValue : NSObject
@end

@interface NSNumber : NSValue
@property(readonly) unsigned int unsignedIntValue;
@end

@interface NSUUID : NSObject
+ (instancetype)UUID;
@property(readonly, copy) NSString* UUIDString;
@end

typedef NSString* NSNotificationName;

@interface NSNotification : NSObject
@property(readonly, copy) NSNotificationName name;
// May be nil; subscripting nil then simply gives nil.
@property(nullable, readonly, copy) NSDictionary* userInfo;
@end

@interface NSOperationQueue : NSObject
@end

@interface NSNotificationCenter : NSObject
- (id)addObserverForName:(nullable NSNotificationName)name
                  object:(nullable id)obj
                   queue:(nullable NSOperationQueue*)queue
              usingBlock:(void (^)(NSNotification* notification))block;
- (void)removeObserver:(id)observer;
@end

@interface NSThread : NSObject
+ (void)sleepForTimeInterval:(NSTimeInterval)ti;
@end

#pragma clang assume_nonnull end
