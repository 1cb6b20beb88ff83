// The platform conditionals other libraries' headers (GoogleTest's) read on
// Apple platforms, for the syntax check: a Mac.
#pragma once

#define TARGET_OS_MAC 1
#define TARGET_OS_OSX 1
#define TARGET_OS_IPHONE 0
#define TARGET_OS_IOS 0
