// Must not compile: proves that the syntax check sees the declarations. A
// real call with one argument too few and one of the wrong type.
#include <ApplicationServices/ApplicationServices.h>

AXError probe(AXUIElementRef element, CFStringRef name) {
    AXUIElementSetMessagingTimeout(element, name);
    return AXUIElementCopyAttributeValue(element, name);
}
