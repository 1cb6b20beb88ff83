// Included by other libraries' headers (GoogleTest's) on Apple platforms;
// the syntax check needs nothing from it.
#pragma once
