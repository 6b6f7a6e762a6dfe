// The part of Foundation that the macOS sources use, declared for the Objective-C runtime
// of macOS: the classes are the system's (Foundation.framework, the root class's memory
// management from libobjc), so only their names and the methods called are declared here.
// Memory is managed by hand (retain/release), as the sources do.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

// BOOL is a C++ bool on arm64 and a signed char on x86_64: it is passed to methods, so its
// type is part of the calling convention.
#if defined(__arm64__) || defined(__aarch64__)
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif
#define YES ((BOOL)1)
#define NO ((BOOL)0)

#ifndef nil
#ifdef __cplusplus
#define nil nullptr
#else
#define nil ((id)0)
#endif
#endif

typedef long NSInteger;
typedef unsigned long NSUInteger;

__attribute__((objc_root_class))
@interface NSObject
+ (instancetype)alloc;
- (instancetype)init;
- (instancetype)retain;
- (oneway void)release;
- (instancetype)autorelease;
@end

@interface NSString : NSObject
+ (instancetype)stringWithUTF8String:(const char*)text;
- (NSString*)stringByAppendingPathComponent:(NSString*)component;
// Raises an exception when the path cannot be represented.
- (const char*)fileSystemRepresentation;
@end

@interface NSBundle : NSObject
+ (NSBundle*)mainBundle;
+ (NSBundle*)bundleWithIdentifier:(NSString*)identifier;
- (NSString*)resourcePath;
@end

@interface NSData : NSObject
- (instancetype)initWithBytesNoCopy:(void*)bytes length:(NSUInteger)length freeWhenDone:(BOOL)freeWhenDone;
@end

@interface NSAutoreleasePool : NSObject
@end

@interface NSException : NSObject
@end
