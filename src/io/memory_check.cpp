#include "io/memory_check.hpp"

#include <cstddef>
#include <cstdlib>

namespace axb {

bool memoryToStart() {
    // Above the runtime's reserve (about 73 KiB) and above malloc's mmap
    // threshold, so the request meets the address-space limit itself.
    constexpr std::size_t probe = 128 * 1024;
    // Through a volatile pointer, so the compiler cannot drop the pair.
    void* volatile block = std::malloc(probe);
    const bool room = block != nullptr;
    std::free(block);
    return room;
}

}  // namespace axb
